#pragma once
// Hot numerical loops are built twice, for any x86-64 and for processors with AVX2 and FMA;
// the loader picks the one the processor runs.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__linux__)
#define QFV_HOT __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define QFV_HOT
#endif
