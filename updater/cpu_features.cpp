// CPUID and XGETBV queries behind cpu_features().
#include "updater/cpu_features.h"

#include <stdint.h>

namespace {

struct CpuidWords {
    uint32_t eax, ebx, ecx, edx;
};

// ECX is loaded as well because leaf 7 selects its subleaf by it; left unset, it would hold
// whatever was there before.
CpuidWords cpuid(uint32_t leaf, uint32_t subleaf) {
    CpuidWords r;
    __asm__("cpuid" : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx) : "a"(leaf), "c"(subleaf));
    return r;
}

// XCR0, the register states the OS saves; only valid when CPUID reports OSXSAVE.
uint64_t xgetbv0() {
    uint32_t low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return uint64_t(high) << 32 | low;
}

constexpr uint32_t leaf1_ecx_ssse3 = 1u << 9;
constexpr uint32_t leaf1_ecx_sse41 = 1u << 19;
constexpr uint32_t leaf1_ecx_osxsave = 1u << 27;
constexpr uint32_t leaf1_ecx_avx = 1u << 28;
constexpr uint32_t leaf7_ebx_avx2 = 1u << 5;
constexpr uint32_t leaf7_ebx_bmi2 = 1u << 8;
constexpr uint32_t leaf7_ebx_sha = 1u << 29;
constexpr uint64_t xcr0_sse_and_avx_state = 0x6;

CpuFeatures ask_cpu() {
    CpuFeatures features{false, false};
    // Leaf 0 returns the highest basic leaf in EAX. Below 7 the feature bits of leaf 7 can't be
    // relied on, so both features stay false.
    if (cpuid(0, 0).eax < 7) return features;
    const uint32_t ecx1 = cpuid(1, 0).ecx, ebx7 = cpuid(7, 0).ebx;
    const uint32_t shuffles = leaf1_ecx_ssse3 | leaf1_ecx_sse41;
    // Comparing with the whole mask demands both shuffle bits; a test for non-zero would pass with
    // one.
    features.sha_ni = (ecx1 & shuffles) == shuffles && (ebx7 & leaf7_ebx_sha) != 0;
    const uint32_t avx = leaf1_ecx_osxsave | leaf1_ecx_avx;
    const uint32_t avx2_bmi2 = leaf7_ebx_avx2 | leaf7_ebx_bmi2;
    // The order matters: xgetbv raises an invalid-opcode fault unless OSXSAVE is set, so the mask
    // holding that bit must be tested before it runs.
    features.avx2_bmi2 = (ecx1 & avx) == avx && (ebx7 & avx2_bmi2) == avx2_bmi2 &&
                         (xgetbv0() & xcr0_sse_and_avx_state) == xcr0_sse_and_avx_state;
    return features;
}

// CPUID is slow under a hypervisor, so it is asked once; constant-initialised, no threads.
CpuFeatures known_features{false, false};
// A separate flag is needed because two false features are also a valid answer.
bool features_known = false;

} // namespace

const CpuFeatures& cpu_features() {
    if (!features_known) {
        known_features = ask_cpu();
        features_known = true;
    }
    return known_features;
}
