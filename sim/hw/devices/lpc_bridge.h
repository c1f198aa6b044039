// The hub's LPC bridge, 0:31.0: identifiers from the board and the decode registers that place
// the hub's blocks: ACPI I/O at PMBASE (0x40, enabled by 0x44 bit 7), GPIO I/O at GPIOBASE (0x48,
// enabled by 0x4C bit 4) and the root-complex block at RCBA (0xF0, enabled by bit 0).
#pragma once
#include "sim/board/board_node.h"
#include "sim/hw/address_map.h"
#include "sim/hw/machine.h"
#include "sim/hw/pci.h"

namespace sim::hw {

namespace lpc {
inline constexpr std::uint32_t kPmBase = 0x40, kAcpiCntl = 0x44, kGpioBase = 0x48, kGpioCntl = 0x4C,
                               kGenPmCon1 = 0xA0, kGenPmCon2 = 0xA2, kGenPmCon3 = 0xA4, kRcba = 0xF0;
inline constexpr std::uint32_t kAcpiSize = 0x80, kRcbaSize = 0x4000;
}  // namespace lpc

class LpcBridge : public PciFunction {
 public:
  explicit LpcBridge(const PciIdentity& id);

  Range AcpiRange() const;
  Range GpioRange(std::uint32_t size) const;
  Range RcbaRange() const;
};

// Board section "hub": vendor_id, device_id, revision_id.
LpcBridge& AddLpcBridge(Machine& m, const board::BoardNode& node);

}  // namespace sim::hw
