/*
 * Wraps the CPUID and MSR primitives, splitting or joining register values for callers.
 */
#include "firmware/platform/processor.h"

#include "firmware/platform/cpu_primitives.h"

namespace fwlib {

std::uint32_t CpuidLeaf(std::uint32_t leaf, std::uint32_t* eax, std::uint32_t* ebx, std::uint32_t* ecx,
                        std::uint32_t* edx) {
  const cpu::CpuidResult r = cpu::Cpuid(leaf);
  if (eax) *eax = r.eax;
  if (ebx) *ebx = r.ebx;
  if (ecx) *ecx = r.ecx;
  if (edx) *edx = r.edx;
  return leaf;
}

std::uint64_t MsrRead64(std::uint32_t index) { return cpu::MsrRead(index); }

void MsrWrite64(std::uint32_t index, std::uint32_t low, std::uint32_t high) {
  // high is widened before the shift, so its bits land in 63:32: high 1, low 2 writes 0x100000002.
  cpu::MsrWrite(index, static_cast<std::uint64_t>(high) << 32 | low);
}

// EAX 0x000306C3 gives class 0x000306C0 and stepping 3.
std::uint32_t ProcessorClass() { return cpu::Cpuid(1).eax & kProcessorClassMask; }
std::uint32_t ProcessorStepping() { return cpu::Cpuid(1).eax & kProcessorSteppingMask; }

}  // namespace fwlib
