/* Caller-visible records of the ncdata functions. */
#ifndef TELMA_NCDATA_H
#define TELMA_NCDATA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
