// The hub's two SATA controllers, 0:31.2 and 0:31.5, as far as legacy ATA access goes: the
// programming interface's native-mode bits (0 and 2) are writable, the four legacy I/O BARs
// (command and control block of each channel) size like real BARs, and the per-channel ATA
// decode (+ 0x40, + 0x42 bit 15), the port map (+ 0x90) and the port control (+ 0x92, enables in
// bits 5:0) are storage.
#pragma once
#include "sim/hw/devices/lpc_bridge.h"
#include "sim/hw/machine.h"
#include "sim/hw/pci.h"

namespace sim::hw {

namespace sata {
inline constexpr std::uint32_t kIdeTimPrimary = 0x40, kIdeTimSecondary = 0x42, kMap = 0x90, kPcs = 0x92;
// Rcba + 0x3418 bit 25 disables the second controller: it no longer answers.
inline constexpr unsigned kSecondDisableBit = 25;
}

class SataController : public PciFunction {
 public:
  SataController(std::string name, const PciIdentity& id);
};

void AddSataControllers(Machine& m, const LpcBridge& lpc);

}  // namespace sim::hw
