// The hub's LPC bridge, 0:31.0: identifiers from the board and the decode registers that place
// the hub's blocks: ACPI I/O at PMBASE (0x40, enabled by 0x44 bit 7), GPIO I/O at GPIOBASE (0x48,
// enabled by 0x4C bit 4) and the root-complex block at RCBA (0xF0, enabled by bit 0). Also the
// LPC I/O decode enables (0x82), the power-management configuration of the resume and RTC wells
// (0xA0-0xA4, 0xAC) and the BIOS control register (0xDC).
#pragma once
#include "sim/hw/address_map.h"
#include "sim/hw/devices/hub_family.h"
#include "sim/hw/machine.h"
#include "sim/hw/pci.h"

namespace sim::hw {

namespace lpc {
inline constexpr std::uint32_t kPmBase = 0x40, kAcpiCntl = 0x44, kGpioBase = 0x48, kGpioCntl = 0x4C,
                               kLpcEn = 0x82, kGenPmCon1 = 0xA0, kGenPmCon2 = 0xA2, kGenPmCon3 = 0xA4,
                               kPmConfig = 0xAC, kBiosCntl = 0xDC, kRcba = 0xF0;
inline constexpr std::uint32_t kRcbaSize = 0x4000;
// 0x82 bit 11: I/O ports 0x62 and 0x66 (the embedded controller) go to the LPC bus.
inline constexpr std::uint16_t kLpcEnMicrocontroller = 1u << 11;
// GEN_PMCON_3: bit 1 power failure and bit 9 clear by writing one; bit 2 (RTC power was lost) by
// writing zero, like the rest of the register.
inline constexpr std::uint16_t kGenPmCon3RtcPowerLost = 1u << 2;
}  // namespace lpc

class LpcBridge : public PciFunction {
 public:
  explicit LpcBridge(const PciIdentity& id);

  HubFamily Family() const { return HubFamilyOf(std::uint16_t(Config().Get(pcicfg::kDeviceId, 2))); }
  // The ACPI block is 128 bytes on series 1 and other hubs, 256 on series 2.
  std::uint32_t AcpiSize() const { return Family() == HubFamily::Series2 ? 0x100 : 0x80; }
  Range AcpiRange() const;
  Range GpioRange(std::uint32_t size) const;
  Range RcbaRange() const;
};

// Names of the decoders the bridge declares, for the blocks that attach there.
namespace decoder {
inline constexpr const char* kRcba = "Rcba";      // memory, 16 KiB
inline constexpr const char* kPmBase = "PmBase";  // I/O, the ACPI block
inline constexpr const char* kGpioBase = "GpioBase";  // I/O, the GPIO block
}  // namespace decoder

// Board section "hub": vendor_id, device_id, revision_id.
// `id` carries the board's identifiers; the class and header type are the bridge's own.
LpcBridge& AddLpcBridge(Machine& m, PciIdentity id);

}  // namespace sim::hw
