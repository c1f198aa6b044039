// Interrupt-controller step: which 4 KiB page of the I/O APIC range the hub's I/O APIC decodes
// at, its identifier, and on series 2 the entry-mode bit.
#include "firmware/hub_init/hub_access.h"
#include "firmware/hub_init/hub_steps.h"

namespace hub_init {
namespace {

using reg::Mem;

// Rcba + 0x31FE (16-bit): bits 7:0 range select, bit 8 range enable, bit 11 entry mode.
inline constexpr std::uint32_t kIoApicControl = 0x31FE;
inline constexpr std::uint16_t kRangeEnable = 1u << 8;
inline constexpr std::uint16_t kEntryMode = 1u << 11;

inline constexpr std::uint32_t kIoApicBase = 0xFEC00000;
inline constexpr std::uint32_t kIndexOffset = 0x00;  // 8-bit
inline constexpr std::uint32_t kDataOffset = 0x10;   // 32-bit
inline constexpr std::uint8_t kIdRegister = 0x00;    // identifier in bits 31:24
// Identifiers are four bits wide; larger values would wrap onto another APIC's.
inline constexpr std::uint8_t kIdLimit = 16;

}  // namespace

EFI_STATUS IoApicStep(PeiServicesPtr, const HubPolicyPpi* policy) {
  if (policy->IoApicConfig == nullptr) return EFI_SUCCESS;
  const HubIoApicConfig& config = *policy->IoApicConfig;
  const std::uint32_t control = policy->Rcba + kIoApicControl;

  // Moving the range: off first, so the APIC never decodes at a page on the way.
  if (config.RangeSelect != (Mem::Read16(control) & 0xFF)) {
    Mem::And16(control, static_cast<std::uint16_t>(~kRangeEnable));
    Mem::AndThenOr16(control, 0xFF00, config.RangeSelect);
  }
  Mem::Or16(control, kRangeEnable);
  const std::uint32_t select = Mem::Read16(control) & 0xFF;

  const std::uint32_t index = kIoApicBase | select << 12 | kIndexOffset;
  const std::uint32_t data = kIoApicBase | select << 12 | kDataOffset;
  Mem::Write8(index, kIdRegister);
  const std::uint32_t current = Mem::Read32(data) >> 24;
  if (config.IoApicId != current && config.IoApicId < kIdLimit) {
    Mem::Write8(index, kIdRegister);
    Mem::Write32(data, static_cast<std::uint32_t>(config.IoApicId) << 24);
  }

  if (Series() == fwlib::HubSeries9C && config.EntryMode == 0) Mem::Or16(control, kEntryMode);
  return EFI_SUCCESS;
}

}  // namespace hub_init
