#pragma once
// Hot numerical loops are built three times: for any x86-64, for processors with AVX2 and FMA,
// and for those with AVX-512 (twice the lanes for the loops the compiler vectorises, twice the
// registers for the hand-written tiles); the loader picks the one the processor runs. The
// explicit vectors are eight lanes wide in every build, and both vector builds fuse the same
// multiply-adds, so the two give the same numbers.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__linux__)
#define QFV_HOT __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define QFV_HOT
#endif
