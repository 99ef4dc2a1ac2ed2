/* Caller-visible records of the tools functions. */
#ifndef TELMA_TOOLS_H
#define TELMA_TOOLS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
