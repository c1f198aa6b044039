// The hub's PCI Express root ports 0:28.x (8 on series 1, 6 on series 2): bridges that route
// configuration requests by their secondary and subordinate bus numbers, with the link registers
// the firmware uses: link control (+ 0x50: bit 4 link disable, bit 5 retrain, which reads 0),
// link status (+ 0x52: current speed, training, link active) and link control 2 (+ 0x70: target
// link speed in bits 3:0, 2 after reset unless the board says otherwise). + 0xF4 (reset 0x60) and
// + 0x338 (reset 0x04000000) are plain storage that the hub module's fixed settings change.
//
// A board puts a device behind a port and says when its link comes up:
//   up                  always (unless disabled)
//   after_retrain       only once the port has been retrained
//   gen1_only           only while the port's target link speed is the first generation
//   gen1_after_retrain  only after a retrain done at the first generation
//   down                never
// A retrain takes `train_ms` of virtual time; the link is down meanwhile. While the link is down
// the port forwards nothing and the device reads all ones. `reset_gpio` wires the slot's reset
// to a hub GPIO output: while the pin is low (high with `reset_active_high`) the slot is held in
// reset and the link is down; when it is released the link trains for `train_ms`.
#pragma once
#include <string>
#include <vector>

#include "sim/hw/devices/lpc_bridge.h"
#include "sim/hw/devices/pci_device_tree.h"
#include "sim/hw/machine.h"
#include "sim/hw/pci.h"

namespace sim::hw {

namespace rootport {
inline constexpr std::uint32_t kPcieCap = 0x40, kLinkCap = 0x4C, kLinkControl = 0x50, kLinkStatus = 0x52,
                               kLinkControl2 = 0x70, kConfigF4 = 0xF4, kConfig338 = 0x338;
inline constexpr std::uint16_t kLinkDisable = 1u << 4, kRetrain = 1u << 5;
inline constexpr std::uint16_t kLinkTraining = 1u << 11, kLinkActive = 1u << 13;
}  // namespace rootport

enum class LinkBehaviour { Up, AfterRetrain, Gen1Only, Gen1AfterRetrain, Down };

class RootPort : public PciFunction {
 public:
  RootPort(unsigned index, const PciIdentity& id, const VirtualClock& clock);

  void SetLink(LinkBehaviour behaviour, std::uint64_t trainNs) {
    behaviour_ = behaviour;
    trainNs_ = trainNs;
  }
  bool LinkUp() const;
  unsigned TargetSpeed() const { return Config().Get(rootport::kLinkControl2, 2) & 0xF; }
  unsigned Retrains() const { return retrains_; }

  bool ForwardsDownstream() const override { return LinkUp(); }
  void PlatformReset(ResetKind kind) override;

  // The slot's reset line: while the signal is at its active level the device behind the port
  // is held in reset and the link is down; released, the link trains anew.
  void WireSlotReset(Signal& line, bool activeHigh);
  bool InSlotReset() const { return slotReset_ && slotReset_->Level() == resetActiveHigh_; }

 private:
  std::uint16_t LinkStatus() const;
  void FoldLinkStatus(std::uint32_t reg, unsigned width, std::uint32_t& value) const;

  const VirtualClock& clock_;
  LinkBehaviour behaviour_ = LinkBehaviour::Down;
  std::uint64_t trainNs_ = 0, trainedAtNs_ = 0;
  unsigned retrains_ = 0;
  bool retrainedAtGen1_ = false;
  const Signal* slotReset_ = nullptr;
  bool resetActiveHigh_ = false;
};

// Board section "hub"/"root_ports": an array of { "port": i, "link": ..., "train_ms": 20,
// "target_speed": 2, "reset_gpio": pin, "reset_active_high": false, "devices": [ tree ] } (or the
// single endpoint "device": { "vendor_id", "device_id", "class_code" }), or { "port": i,
// "present": false } for a port that is not there. Ports not listed have nothing behind them.
struct RootPortSettings {
  unsigned port = 0;
  bool present = true;
  std::uint16_t targetSpeed = 2;
  LinkBehaviour link = LinkBehaviour::Up;
  std::uint64_t trainNs = 20'000'000;
  int resetGpio = -1;  // none
  bool resetActiveHigh = false;
  std::vector<PciDeviceNodeSpec> devices;  // the tree on the port's secondary bus
};
// Every port of the hub; the settings describe the ports the board lists (at most once each).
std::vector<RootPort*> AddRootPorts(Machine& m, const LpcBridge& lpc, const std::vector<RootPortSettings>& described);

}  // namespace sim::hw
