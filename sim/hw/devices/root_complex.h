// The hub's root-complex register block at the base the LPC bridge holds in RCBA (0:31.0 + 0xF0).
// Interrupt pins and routes, interrupt and chipset configuration and the function-disable
// register are storage. The flash interface shows the descriptor through an observability pair:
// the section and dword selected in FDOC (+ 0x38B0, bits 14:12 section, bits 11:2 dword) are what
// FDOD (+ 0x38B4) reads; the descriptor's content and its valid bit (HSFS + 0x3804 bit 14) come
// from the board.
#pragma once
#include <map>
#include <utility>

#include "sim/hw/device.h"
#include "sim/hw/devices/lpc_bridge.h"
#include "sim/hw/machine.h"

namespace sim::hw {

namespace rcba {
// The I/O APIC control (+ 0x31FE), the general control (+ 0x3410) and the function disables
// (+ 0x3418) sit in this block too; the devices that model them own them.
inline constexpr std::uint32_t kHsfs = 0x3804, kFdoc = 0x38B0, kFdod = 0x38B4;
inline constexpr std::uint16_t kHsfsDescriptorValid = 1u << 14;
}  // namespace rcba

class RootComplexBlock : public RegisterBlockDevice {
 public:
  RootComplexBlock();

  // Descriptor content: dword `index` of section `section`. Dwords not given read as erased flash.
  void SetDescriptorDword(unsigned section, unsigned index, std::uint32_t value) { descriptor_[{section, index}] = value; }
  void SetDescriptorValid(bool valid);
  std::uint32_t SelectedDescriptorDword() const;

 private:
  std::map<std::pair<unsigned, unsigned>, std::uint32_t> descriptor_;
};

// Board section "hub"/"flash_descriptor": valid (bool), dwords ("section:dword" -> value).
struct FlashDescriptorSettings {
  bool valid = true;
  std::map<std::pair<unsigned, unsigned>, std::uint32_t> dwords;  // (section, dword) -> value
};
RootComplexBlock& AddRootComplexBlock(Machine& m, const FlashDescriptorSettings& descriptor);

}  // namespace sim::hw
