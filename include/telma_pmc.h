/* Caller-visible records of the pmc functions. */
#ifndef TELMA_PMC_H
#define TELMA_PMC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
