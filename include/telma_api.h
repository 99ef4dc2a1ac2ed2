/* Declarations of every exported API function, expanded from telma_api.def.
   Included by telma.h; may also be included on its own. */
#ifndef TELMA_API_H
#define TELMA_API_H

#include "telma.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TELMA_OPENER(name, net, params) TELMA_API short TELMA_CALL name params;
#define TELMA_E0(name, net, labels) TELMA_API short TELMA_CALL name(unsigned short handle);
#define TELMA_E1(name, net, labels, t1) TELMA_API short TELMA_CALL name(unsigned short handle, t1);
#define TELMA_E2(name, net, labels, t1, t2) TELMA_API short TELMA_CALL name(unsigned short handle, t1, t2);
#define TELMA_E3(name, net, labels, t1, t2, t3) \
    TELMA_API short TELMA_CALL name(unsigned short handle, t1, t2, t3);
#define TELMA_E4(name, net, labels, t1, t2, t3, t4) \
    TELMA_API short TELMA_CALL name(unsigned short handle, t1, t2, t3, t4);
#define TELMA_E5(name, net, labels, t1, t2, t3, t4, t5) \
    TELMA_API short TELMA_CALL name(unsigned short handle, t1, t2, t3, t4, t5);
#define TELMA_E6(name, net, labels, t1, t2, t3, t4, t5, t6) \
    TELMA_API short TELMA_CALL name(unsigned short handle, t1, t2, t3, t4, t5, t6);
#include "telma_api.def"
#undef TELMA_OPENER
#undef TELMA_E0
#undef TELMA_E1
#undef TELMA_E2
#undef TELMA_E3
#undef TELMA_E4
#undef TELMA_E5
#undef TELMA_E6

#ifdef __cplusplus
}
#endif

#endif /* TELMA_API_H */
