/* Compile-time checks of the public record layouts, in C and in C++ alike. */
#ifndef TELMA_RECORD_ASSERT_H
#define TELMA_RECORD_ASSERT_H

#if defined(__cplusplus)
#define TELMA_RECORD_ASSERT(name, cond) static_assert(cond, #name)
#else
#define TELMA_RECORD_ASSERT(name, cond) typedef char telma_record_assert_##name[(cond) ? 1 : -1]
#endif

#endif
