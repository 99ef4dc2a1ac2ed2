/* Declarations of every exported API function, expanded from telma_api.def.
   Included by telma.h; may also be included on its own. */
#ifndef TELMA_API_H
#define TELMA_API_H

#include "telma.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TELMA_OPENER_ROW(name, exp, params) TELMA_API short TELMA_CALL name params;
#define TELMA_ROW(name, exp, frame, labels, params, types, args) \
    TELMA_FRONT_##exp(TELMA_API short TELMA_CALL name params;)
#include "telma_rows.h"

#ifdef __cplusplus
}
#endif

#endif /* TELMA_API_H */
