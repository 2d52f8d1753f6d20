// What the processor offers the Ogg checksum and the Base64 check, asked through cpuid once,
// at the first use: the compiler's own check (__builtin_cpu_supports) brings a routine that
// asks at every start of the program, where a daemon's each download pays for it (and a
// virtual machine traps each question).
#pragma once

#if defined(__x86_64__)

#include <cpuid.h>

namespace shelver::metadata {

struct CpuFeatures {
    bool pclmul = false;
    bool ssse3 = false;
    bool avx2 = false;
    bool vpclmulqdq = false;
};

inline CpuFeatures askCpu() {
    CpuFeatures f;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return f;
    f.pclmul = (c & bit_PCLMUL) != 0;
    f.ssse3 = (c & bit_SSSE3) != 0;
    // 256-bit registers only where the system saves them across a switch too.
    if ((c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return f;
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    if ((low & 6u) != 6u) return f;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return f;
    f.avx2 = (b & bit_AVX2) != 0;
    f.vpclmulqdq = (c & bit_VPCLMULQDQ) != 0;
    return f;
}

inline const CpuFeatures& cpuFeatures() {
    static const CpuFeatures features = askCpu();
    return features;
}

}  // namespace shelver::metadata

#endif
