// The processor features that the digest code chooses its block functions by, asked of the
// CPUID instruction itself (no OS help, so the Halvex build does the same) and kept after
// the first question.
#pragma once

struct CpuFeatures {
    // SHA extensions with the SSSE3 and SSE4.1 shuffles around them.
    bool sha_ni;
    // AVX2 with its register state enabled by the OS (XCR0), plus BMI2.
    bool avx2_bmi2;
};

const CpuFeatures& cpu_features();
