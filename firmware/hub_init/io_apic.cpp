// Interrupt-controller step: which 4 KiB page of the I/O APIC range the hub's I/O APIC decodes
// at, its identifier, and on series 2 the entry-mode bit.
#include "firmware/hub_init/hub_access.h"
#include "firmware/hub_init/hub_steps.h"
#include "firmware/platform/registers/legacy.h"

namespace hub_init {
namespace {

using reg::Mem;
namespace legacy = regs::legacy;
// Identifiers are four bits wide; larger values would wrap onto another APIC's.
inline constexpr std::uint8_t kIdLimit = 16;

}  // namespace

EFI_STATUS IoApicStep(PeiServicesPtr, const HubPolicyPpi* policy) {
  if (policy->IoApicConfig == nullptr) return EFI_SUCCESS;
  const HubIoApicConfig& config = *policy->IoApicConfig;
  const std::uint32_t control = Mem::At(policy->Rcba, rcba::kIoApicControl);
  const regs::Field16 range = rcba::kIoApicRangeSelect;

  // Moving the range: off first, so the APIC never decodes at a page on the way.
  if (config.RangeSelect != Mem::ReadField(control, range)) {
    Mem::And16(control, static_cast<std::uint16_t>(~rcba::kIoApicRangeEnable));
    Mem::WriteField(control, range, config.RangeSelect);
  }
  Mem::Or16(control, rcba::kIoApicRangeEnable);
  const std::uint32_t select = Mem::ReadField(control, range);

  const std::uint32_t apic = legacy::kIoApicBase | select << 12;
  Mem::Write(apic, legacy::kIoApicIndex, legacy::kIoApicIdRegister);
  const std::uint32_t current = Mem::Read(apic, legacy::kIoApicData) >> 24;
  if (config.IoApicId != current && config.IoApicId < kIdLimit) {
    Mem::Write(apic, legacy::kIoApicIndex, legacy::kIoApicIdRegister);
    Mem::Write(apic, legacy::kIoApicData, static_cast<std::uint32_t>(config.IoApicId) << 24);
  }

  if (Series() == fwlib::HubSeries9C && config.EntryMode == 0) Mem::Or16(control, rcba::kIoApicEntryMode);
  return EFI_SUCCESS;
}

}  // namespace hub_init
