/* Caller-visible records of the state functions. */
#ifndef TELMA_STATE_H
#define TELMA_STATE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
