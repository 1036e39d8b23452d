#pragma once
// Processor features some code paths use when the machine has them, asked of
// the processor itself (cpuid): the compilers' own feature tests do not agree
// on the feature names they take. False on anything but x86-64.

namespace oska {

// F16C (half-float conversions), with the system saving the vector state
// its VEX-encoded instructions use.
bool cpuHasF16C();
// CLFLUSHOPT (cache-line flush that other flushes do not wait on).
bool cpuHasClflushopt();

}  // namespace oska
