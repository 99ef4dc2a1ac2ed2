/* Caller-visible records of the programs functions. */
#ifndef TELMA_PROGRAMS_H
#define TELMA_PROGRAMS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
