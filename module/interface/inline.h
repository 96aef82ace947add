// Inlining that the fast paths depend on.
//
// A reader that holds the stream's cursor in locals keeps them in
// registers only while every function it hands them to is inlined: one
// call that is not would take their address and put them back in memory.
#pragma once

#define SSF_ALWAYS_INLINE inline __attribute__((always_inline))
#define SSF_LIKELY(x) __builtin_expect(!!(x), 1)
#define SSF_UNLIKELY(x) __builtin_expect(!!(x), 0)
