/*
 * Answers whether the processor offers two optional instruction sets, asking it once and keeping
 * the reply; builds for other targets or compilers answer false.
 */
#include "engine/core/oska_cpu_features.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#define OSKA_CPUID 1
#endif

namespace oska {

#ifdef OSKA_CPUID

namespace {

struct Features {
    bool f16c = false;
    bool clflushopt = false;
};

Features detect() {
    Features found;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        // VEX-encoded instructions need the system to save the SSE and AVX
        // state (XCR0 bits 1 and 2), which OSXSAVE lets us read.
        bool vexState = false;
        // Executing xgetbv without OSXSAVE raises an invalid-instruction fault, so this test must
        // come first. A low word of 7 passes the mask, while 3 lacks the AVX state and fails.
        if (ecx & bit_OSXSAVE) {
            unsigned low = 0, high = 0;
            __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
            vexState = (low & 0x6u) == 0x6u;
        }
        found.f16c = vexState && (ecx & bit_AVX) && (ecx & bit_F16C);
    }
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) found.clflushopt = (ebx & bit_CLFLUSHOPT) != 0;
    return found;
}

// The local static runs detect() on the first call only, and the language makes that safe across
// threads.
const Features& features() {
    static const Features found = detect();
    return found;
}

}  // namespace

bool cpuHasF16C() { return features().f16c; }
bool cpuHasClflushopt() { return features().clflushopt; }

#else

bool cpuHasF16C() { return false; }
bool cpuHasClflushopt() { return false; }

#endif

}  // namespace oska
