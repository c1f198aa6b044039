// The hub's PCI Express root ports 0:28.0 to 0:28.7 (six on a series-2 hub; eight on a
// hub of neither known series, which the firmware does not touch). Each is a bridge:
// configuration requests for its secondary bus reach the device the board puts behind it. Link
// control (+ 0x50: bit 4 link disable, bit 5 retrain, which reads 0), link status (+ 0x52,
// read-only: the speed the link trained to, width 1 and data-link-layer active while a device is
// there and the link is not disabled), target link speed (+ 0x70, bits 3:0). + 0xF4 and + 0x338
// are plain storage with the reset values the firmware changes; + 0x410 of port 0 is a read-only
// strap byte. A port the board marks absent is not there at all: it reads all ones.
#pragma once
#include <vector>

#include "sim/board/board_node.h"
#include "sim/hw/devices/lpc_bridge.h"
#include "sim/hw/machine.h"
#include "sim/hw/pci.h"

namespace sim::hw {

namespace rootport {
inline constexpr unsigned kDevice = 28;
inline constexpr std::uint32_t kLinkControl = 0x50, kLinkStatus = 0x52, kLinkControl2 = 0x70, kConfigF4 = 0xF4,
                               kLaneSelect = 0xFC, kConfig338 = 0x338, kStrapByte = 0x410;
inline constexpr std::uint16_t kLinkDisable = 1u << 4, kRetrain = 1u << 5, kLinkActive = 1u << 13;
}  // namespace rootport

class HubRootPort : public PciFunction {
 public:
  HubRootPort(unsigned index, const PciIdentity& id, std::uint8_t targetSpeed);
  // The endpoint behind the port trains up to this speed (0: no device).
  void SetDeviceSpeed(std::uint8_t maxSpeed) { deviceSpeed_ = maxSpeed; }

 protected:
  void OnConfigRead(std::uint32_t reg, unsigned width, std::uint32_t& value) override;
  void OnConfigWrite(std::uint32_t reg, unsigned width, std::uint32_t written, std::uint32_t before) override;

 private:
  std::uint16_t LinkStatus() const;
  std::uint8_t deviceSpeed_ = 0;
};

// Board array "hub"/"root_ports": objects { "port": i, "present": true, "target_speed": 2,
// "device": { vendor_id, device_id, class_code, max_speed } }; ports not listed are present with
// nothing behind them.
std::vector<HubRootPort*> AddHubRootPorts(Machine& m, const LpcBridge& lpc, const board::BoardNode& hub);

}  // namespace sim::hw
