// Device-control registers of the hub's root-complex block: I/O APIC range (Rcba + 0x31FE),
// memory-throttling pins (+ 0x33C8, + 0x33D4), HPET decode (+ 0x3404), the LAN-disable bit
// (+ 0x3414), function disables (+ 0x3418), reset request and control (+ 0x3420 to + 0x342B),
// and the flash descriptor as the hub presents it: status (+ 0x3804), the LAN region (+ 0x3860)
// and the observability pair (+ 0x38B0, + 0x38B4) that returns the descriptor dword the select
// register names. Only these windows are mapped; the rest of the block belongs to other models.
//
// The LAN-disable byte (+ 0x3414) lives in the RTC well: every reset keeps it.
#pragma once
#include <map>

#include "sim/board/board_node.h"
#include "sim/hw/device.h"
#include "sim/hw/devices/lpc_bridge.h"
#include "sim/hw/machine.h"

namespace sim::hw {

namespace rcba {
inline constexpr std::uint32_t kBlockOffset = 0x3000;  // device offset 0 is Rcba + 0x3000
inline constexpr std::uint32_t kIoApicControl = 0x31FE, kThrottlePinsHigh = 0x33C8, kThrottlePins = 0x33D4,
                               kHpetControl = 0x3404, kLanControl = 0x3414,
                               kFunctionDisable = 0x3418, kResetPending = 0x3420, kResetControl = 0x3428,
                               kFlashStatus = 0x3804, kLanRegion = 0x3860, kDescriptorSelect = 0x38B0,
                               kDescriptorData = 0x38B4;
inline constexpr std::uint8_t kLanDisabled = 0x20;
inline constexpr std::uint32_t kDisableXhci = 1u << 27, kDisableEhci0 = 1u << 15, kDisableEhci1 = 1u << 13;
}  // namespace rcba

class RcbaControl : public RegisterBlockDevice {
 public:
  RcbaControl();

  // Rcba offset (0x3000..0x3FFF) views for the devices whose decode these registers steer.
  std::uint32_t Reg(std::uint32_t rcbaOffset, unsigned width) const {
    return Regs().Get(rcbaOffset - rcba::kBlockOffset, width);
  }
  bool FunctionDisabled(std::uint32_t bit) const { return (Reg(rcba::kFunctionDisable, 4) & bit) != 0; }

  // Flash-descriptor dwords by section (0..7) and index (0..1023); unset ones read 0xFFFFFFFF,
  // like erased flash.
  void SetDescriptorDword(unsigned section, unsigned index, std::uint32_t value) { descriptor_[Key(section, index)] = value; }

  void PlatformReset(bool cold) override;

 protected:
  void OnRead(std::uint32_t offset, unsigned width, std::uint32_t& value) override;
  std::uint32_t PeekValue(std::uint32_t offset, unsigned width) const override;

 private:
  static unsigned Key(unsigned section, unsigned index) { return (section & 7) << 10 | (index & 0x3FF); }
  std::uint32_t Overlay(std::uint32_t offset, unsigned width, std::uint32_t stored) const;
  std::map<unsigned, std::uint32_t> descriptor_;
};

// Board sections "flash_descriptor" (valid, dwords, lan_region) and "rcba" (init: offset/width
// -> value, the block's content before the first boot).
RcbaControl& AddRcbaControl(Machine& m, const LpcBridge& lpc, const board::BoardNode& descriptor,
                            const board::BoardNode& rcbaNode);

}  // namespace sim::hw
