/* Expands the API table (telma_api.def) for one consumer. Define, before including this file:
     TELMA_ROW(name, exp, frame, labels, params, types, args)
         params: (unsigned short h, t1 a1, ..., tn an)
         types:  (, t1, ..., tn)    args: (, a1, ..., an)   (empty: ())
     TELMA_OPENER_ROW(name, exp, params)   optional; openers are skipped without it.
   The file may be included several times; it undefines what it defines, TELMA_ROW and
   TELMA_OPENER_ROW included. The selectors below pick code by a row's columns:
     TELMA_FRONT_##exp(code)   code for the names telma32 exports;
     TELMA_HIDDEN_##exp(code)  code for the names no library exports;
     TELMA_BUILT_##frame(code) code for the functions the network backend has. */
#ifndef TELMA_ROW_SELECTORS
#define TELMA_ROW_SELECTORS
#define TELMA_STRIP(...) __VA_ARGS__
#define TELMA_FRONT_NET(...) __VA_ARGS__
#define TELMA_FRONT_NODE(...) __VA_ARGS__
#define TELMA_FRONT_HIDE(...)
#define TELMA_HIDDEN_NET(...)
#define TELMA_HIDDEN_NODE(...)
#define TELMA_HIDDEN_HIDE(...) __VA_ARGS__
#define TELMA_BUILT_NO(...)
#define TELMA_BUILT_STD(...) __VA_ARGS__
#define TELMA_BUILT_SOCK1(...) __VA_ARGS__
#define TELMA_BUILT_BARE(...) __VA_ARGS__
#define TELMA_BUILT_CACHED(...) __VA_ARGS__
#define TELMA_BUILT_OWN(...) __VA_ARGS__
#endif

#ifndef TELMA_ROW
#error "define TELMA_ROW before including telma_rows.h"
#endif
#ifdef TELMA_OPENER_ROW
#define TELMA_OPENER(n, x, p) TELMA_OPENER_ROW(n, x, p)
#else
#define TELMA_OPENER(n, x, p)
#endif
#define TELMA_E0(n, x, f, l) TELMA_ROW(n, x, f, l, (unsigned short h), (), ())
#define TELMA_E1(n, x, f, l, t1) TELMA_ROW(n, x, f, l, (unsigned short h, t1 a1), (, t1), (, a1))
#define TELMA_E2(n, x, f, l, t1, t2) \
    TELMA_ROW(n, x, f, l, (unsigned short h, t1 a1, t2 a2), (, t1, t2), (, a1, a2))
#define TELMA_E3(n, x, f, l, t1, t2, t3) \
    TELMA_ROW(n, x, f, l, (unsigned short h, t1 a1, t2 a2, t3 a3), (, t1, t2, t3), (, a1, a2, a3))
#define TELMA_E4(n, x, f, l, t1, t2, t3, t4)                                                  \
    TELMA_ROW(n, x, f, l, (unsigned short h, t1 a1, t2 a2, t3 a3, t4 a4), (, t1, t2, t3, t4), \
              (, a1, a2, a3, a4))
#define TELMA_E5(n, x, f, l, t1, t2, t3, t4, t5)                                                         \
    TELMA_ROW(n, x, f, l, (unsigned short h, t1 a1, t2 a2, t3 a3, t4 a4, t5 a5), (, t1, t2, t3, t4, t5), \
              (, a1, a2, a3, a4, a5))
#define TELMA_E6(n, x, f, l, t1, t2, t3, t4, t5, t6)                                    \
    TELMA_ROW(n, x, f, l, (unsigned short h, t1 a1, t2 a2, t3 a3, t4 a4, t5 a5, t6 a6), \
              (, t1, t2, t3, t4, t5, t6), (, a1, a2, a3, a4, a5, a6))
#define TELMA_E7(n, x, f, l, t1, t2, t3, t4, t5, t6, t7)                                       \
    TELMA_ROW(n, x, f, l, (unsigned short h, t1 a1, t2 a2, t3 a3, t4 a4, t5 a5, t6 a6, t7 a7), \
              (, t1, t2, t3, t4, t5, t6, t7), (, a1, a2, a3, a4, a5, a6, a7))
#define TELMA_E8(n, x, f, l, t1, t2, t3, t4, t5, t6, t7, t8)                                          \
    TELMA_ROW(n, x, f, l, (unsigned short h, t1 a1, t2 a2, t3 a3, t4 a4, t5 a5, t6 a6, t7 a7, t8 a8), \
              (, t1, t2, t3, t4, t5, t6, t7, t8), (, a1, a2, a3, a4, a5, a6, a7, a8))
#include "telma_api.def"
#undef TELMA_OPENER
#undef TELMA_E0
#undef TELMA_E1
#undef TELMA_E2
#undef TELMA_E3
#undef TELMA_E4
#undef TELMA_E5
#undef TELMA_E6
#undef TELMA_E7
#undef TELMA_E8
#undef TELMA_ROW
#ifdef TELMA_OPENER_ROW
#undef TELMA_OPENER_ROW
#endif
