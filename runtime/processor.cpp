// The processor's features, from CPUID where the compiler gives access to
// it. Asked when first needed, not at start-up: in a virtual machine each
// question costs the host a round trip.
#include "runtime/processor.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>

bool ProcessorHasAvx2()
{
    static const bool has = [] {
        unsigned a, b, c, d;
        if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
        const bool popcount = (c & bit_POPCNT) != 0;
        if ((c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return false;
        unsigned low, high;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        if ((low & 6) != 6) return false;  // the wide registers' state is saved
        if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
        const bool avx2 = (b & bit_AVX2) != 0 && (b & bit_BMI) != 0;
        if (!__get_cpuid(0x80000001, &a, &b, &c, &d)) return false;
        return avx2 && popcount && (c & bit_LZCNT) != 0;
    }();
    return has;
}
#else
bool ProcessorHasAvx2() { return false; }
#endif
