// The system agent's graphics-port root ports 0:1.0, 0:1.1 and 0:1.2: PCI Express root ports on
// one link each (link::PcieLink), sharing sixteen lanes as the layout strap says
// (graphics_port_layout.h). A port the layout does not have is not there at all (vendor 0xFFFF);
// a port the layout has hides while its host-bridge device-enable bit is clear (0:0.0 + 0x54 bit
// 3, 2, 1). A port is a bridge: configuration requests for its bus range reach the slot behind it
// only while its link has the data link active.
//
// Standard registers (PCI Express capability at 0xA0, the only entry of the list at 0x34):
//   0xAC Link Capabilities, writable: bits 3:0 maximum speed, 9:4 maximum width, fed to the link.
//   0xB0 Link Control: bit 4 Link Disable (a level), bit 5 Retrain Link (a request; reads 0).
//   0xB2 Link Status: current speed, negotiated width, bit 11 Link Training, bit 13 link active.
//   0xBA Slot Status: bit 6 Presence Detect State (a card in the slot, in reset or not).
//   0xD0 Link Control 2: bits 3:0 target speed. 0xD2 Link Status 2: bit 1 Equalization Complete.
//   0x100 virtual-channel capability; 0x11A VC0 resource status, bit 1 VC Negotiation Pending:
//   set while the link's data link is not active.
//   0xD94 secondary PCI Express capability: 0xD98 Link Control 3 (bit 0 Perform Equalization: the
//   next retrain equalizes again), 0xDA0 + 4k Lane Equalization Control, lanes 2k and 2k + 1 of the
//   port (16 bits a lane: 3:0 downstream transmitter preset, 6:4 its receiver hint, 11:8 upstream
//   transmitter preset, 14:12 its hint), reset RP 8, device 7, hint 2; storage.
// Private registers, per port:
//   0x214 link state: bits 19:16 the state (7 up, 6 equalizing, 2 training, 0 down or disabled),
//   bits 15:0 the lanes the link uses (bit i: its lane i), 0 without a link. Read-only.
//   0x224 bits 4:0: the widest width the port may train to; 0x1F (reset) sets no limit.
//   0x504 bits 17:16 the layout strap (read-only, from the board).
//   0x22C 0x258 0x25C 0x260 0x308 0x314 0x32C 0x330 0x600 0x604 0x630 0xC20 0xC24 0xC28 0xC38
//   0xD10 0xD14 0xD20 0xD24 0xDD8: storage, declared so other models can hook them.
// Private registers of 0:1.0 for the whole group:
//   0x444 0x490: storage.
//   0x814 lane command: a read command (lane << 19 | 0x02840000) makes the register read back the
//   lane's full swing in bits 11:6; a coefficient write (lane << 19 | bit 18 | main << 12 |
//   pre << 6 | post) forces those cursors on the lane's transmitter at the far end.
//   Per bundle b (0x20 apart): 0x800 0x804 0x80C 0x900 0x904 0x90C 0x910 0x914 0x918 storage;
//   0x91C bit 31 powers the bundle's two lanes down: the links lose those lanes.
//   Per lane l (0x10 apart): 0xA00 0xA04 storage.
//   0xD0C: bit 20 lane reversal (read-only, from the board); the rest storage.
//
// Registers this model hooks (a second hook would replace its behaviour): 0xAC 0xB0 0xB2 0xBA 0xD0
// 0xD2 0x11A 0x214 0x224 on every port, 0x814 and 0x91C + 0x20b on 0:1.0. Every other register
// above is plain storage that another model (the lane model, the error counters) may hook.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/hw/devices/graphics_port_layout.h"
#include "sim/hw/devices/host_bridge.h"
#include "sim/hw/link/lane_channel.h"
#include "sim/hw/link/pcie_link.h"
#include "sim/hw/machine.h"
#include "sim/hw/pci.h"

namespace sim::hw {

namespace signals {
// The reset line of the slot behind 0:1.f: the hub GPIO's level where the pin drives it, the
// board's pull where it does not.
inline std::string GraphicsSlotReset(unsigned function) { return "graphics_port." + std::to_string(function) + ".slot_reset"; }
}  // namespace signals

namespace graphicsport {
inline constexpr unsigned kDevice = 1;
inline constexpr std::uint32_t kClassBridge = 0x060400;
// The PCI Express capability and the registers of it the firmware uses.
inline constexpr std::uint32_t kPcieCap = 0xA0, kPcieCapabilities = 0xA2, kDeviceCapabilities = 0xA4,
                               kLinkCapabilities = 0xAC, kLinkControl = 0xB0, kLinkStatus = 0xB2,
                               kSlotCapabilities = 0xB4, kSlotStatus = 0xBA, kLinkControl2 = 0xD0,
                               kLinkStatus2 = 0xD2;
// Extended capabilities: virtual channels, then the secondary PCI Express capability.
inline constexpr std::uint32_t kVcCap = 0x100, kVc0ResourceControl = 0x114, kVc0ResourceStatus = 0x11A,
                               kSecondaryPcieCap = 0xD94, kLinkControl3 = 0xD98, kLaneEqualization = 0xDA0;
inline constexpr std::uint16_t kVcNegotiationPending = 1u << 1;
// Lane Equalization Control after reset, both lanes of each dword: the root port transmits preset
// 8 and asks the device for preset 7 with receiver hint 2, until the firmware programs its own.
inline constexpr std::uint32_t kLaneEqualizationReset = 0x27082708;
inline constexpr std::uint32_t kPerformEqualization = 1u << 0;
// Private registers.
inline constexpr std::uint32_t kLinkState = 0x214, kWidthLimit = 0x224, kLaneLayout = 0x504, kLaneCommand = 0x814,
                               kLaneReversal = 0xD0C;
inline constexpr std::uint32_t kLinkStateShift = 16, kLinkStateMask = 0x000F0000;
inline constexpr unsigned kLinkStateUp = 7, kLinkStateEqualizing = 6, kLinkStateTraining = 2, kLinkStateDown = 0;
inline constexpr std::uint32_t kWidthLimitMask = 0x1F, kNoWidthLimit = 0x1F;
inline constexpr std::uint32_t kLayoutShift = 16, kLayoutMask = 0x00030000;
inline constexpr std::uint32_t kLanesReversed = 1u << 20;
// Lane command register fields: the lane in bits 22:19; bits 31:23 and 18 say what the command is.
inline constexpr std::uint32_t kLaneShift = 19, kLaneFieldMask = 0xFu << kLaneShift, kCommandMask = 0xFFFC0000 & ~kLaneFieldMask;
inline constexpr std::uint32_t kReadFullSwing = 0x02840000, kWriteCoefficients = 0x00040000;
inline constexpr std::uint32_t kFullSwingShift = 6, kCoefficientMask = 0x3F;
inline constexpr unsigned kMainShift = 12, kPreShift = 6, kPostShift = 0;
// Per-bundle and per-lane registers of 0:1.0.
inline constexpr std::uint32_t kBundleStride = 0x20, kLaneStride = 0x10;
inline constexpr std::uint32_t kBundlePowerDown = 0x91C, kBundlePoweredDown = 1u << 31;
inline constexpr std::uint32_t kDefaultFullSwing = 48;

constexpr std::uint32_t BundleRegister(std::uint32_t base, unsigned bundle) { return base + kBundleStride * bundle; }
constexpr std::uint32_t LaneRegister(std::uint32_t base, unsigned lane) { return base + kLaneStride * lane; }
}  // namespace graphicsport

// The slot behind one root port, as the board describes it.
struct GraphicsSlotSettings {
  link::PcieLinkSettings link;  // partner.present is the slot's presence detect
  int resetGpio = -1;           // the hub GPIO output driving the slot's reset; -1: none wired
  bool resetActiveHigh = false;  // the slot is in reset while the line is high (else while low)
  // Where the board's resistor pulls the line while the pin does not drive it (not a GPIO output):
  // false, to the level that releases the card; true, to the level that holds it in reset.
  bool resetPulledToReset = false;
};

// Board section "graphics_port" (docs/boards.md).
struct GraphicsPortSettings {
  unsigned layout = graphicsport::kLayoutX16;  // the strap value, 0 to 3
  bool lanesReversed = false;
  std::uint16_t deviceIds[graphicsport::kPorts] = {0x0C01, 0x0C05, 0x0C09};
  std::array<GraphicsSlotSettings, graphicsport::kPorts> slots{};  // ports the layout lacks: ignored
  unsigned fullSwing = graphicsport::kDefaultFullSwing;  // answer of a full-swing read without a lane model
  GraphicsPortSettings() {
    for (auto& s : slots) s.link.partner.present = false;
  }
};

class GraphicsPortGroup;

class GraphicsRootPort : public PciFunction {
 public:
  GraphicsRootPort(unsigned function, const PciIdentity& id, link::PcieLink& link);
  // Requests for the bus range reach the slot only while the data link is active.
  bool ForwardsDownstream() const override { return link_.Status().dataLinkActive; }
  unsigned Function() const { return function_; }
  // The group this port belongs to (reports reach the forced coefficients through it).
  const GraphicsPortGroup* Group() const { return group_; }
  GraphicsPortGroup* Group() { return group_; }

 private:
  friend class GraphicsPortGroup;
  unsigned function_;
  link::PcieLink& link_;
  GraphicsPortGroup* group_ = nullptr;
};

// The three ports, their links and what they share: the layout, lane reversal, the lane command
// register and the bundle power-down bits. Built by AddGraphicsPorts; lives as long as the machine.
class GraphicsPortGroup {
 public:
  GraphicsPortGroup(Machine& m, HostBridge& hostBridge, const GraphicsPortSettings& settings);
  GraphicsPortGroup(const GraphicsPortGroup&) = delete;
  GraphicsPortGroup& operator=(const GraphicsPortGroup&) = delete;

  // Every port has registers and a link, whether the layout has it or not; only a port the layout
  // has is on the bus.
  RegisterFile& PortConfig(unsigned f) { return Port(f).Config(); }
  const RegisterFile& PortConfig(unsigned f) const { return Port(f).Config(); }
  GraphicsRootPort& Port(unsigned f) { return *ports_.at(f); }
  const GraphicsRootPort& Port(unsigned f) const { return *ports_.at(f); }
  link::PcieLink& Link(unsigned f) { return *links_.at(f); }
  const link::PcieLink& Link(unsigned f) const { return *links_.at(f); }
  bool PortExists(unsigned f) const { return Lanes(f).Exists(); }

  // The layout strap (0:1.0 + 0x504 bits 17:16) and lane reversal (0:1.0 + 0xD0C bit 20).
  unsigned LaneLayout() const;
  bool LanesReversed() const;
  // The group lanes of port f in the current layout (count 0: the port does not exist).
  graphicsport::PortLanes Lanes(unsigned f) const { return graphicsport::LanesOf(LaneLayout(), f); }
  // Bit b: bundle b powered down (0:1.0 + 0x91C + 0x20b bit 31).
  std::uint8_t BundlesPoweredDown() const;

  // What the lane command register last forced on a lane (group lane 0 to 15) with a coefficient
  // write since the last platform reset; {0, 0, 0} and LaneForced false when nothing was.
  link::TransmitterCoefficients ForcedCoefficients(unsigned lane) const;
  bool LaneForced(unsigned lane) const;
  // The full swing a read command answers: the lane model's when one is given, else the board's.
  void SetLaneChannel(const link::LaneChannel* channel) { channel_ = channel; }
  unsigned FullSwing(unsigned lane) const;

 private:
  void DefineRegisters(unsigned f);
  void DefineGroupRegisters();
  void FeedNearEnd(unsigned f);
  void FeedAll();
  void LaneCommand(std::uint32_t command);
  friend GraphicsPortGroup& AddGraphicsPorts(Machine&, HostBridge&, const GraphicsPortSettings&);
  void AfterPlatformReset(ResetKind kind);
  void LinkChanged(unsigned f);

  Machine& machine_;
  GraphicsPortSettings settings_;
  std::array<std::unique_ptr<link::PcieLink>, graphicsport::kPorts> links_;
  std::array<GraphicsRootPort*, graphicsport::kPorts> ports_{};
  // Ports the layout lacks are kept here, off the bus; the others belong to the topology.
  std::vector<std::unique_ptr<GraphicsRootPort>> offBus_;
  std::array<std::optional<link::TransmitterCoefficients>, graphicsport::kLanes> forced_{};
  const link::LaneChannel* channel_ = nullptr;
  std::array<bool, graphicsport::kPorts> forwarding_{};
};

// Builds the group and puts the ports of the layout on bus 0; the machine keeps the group.
GraphicsPortGroup& AddGraphicsPorts(Machine& m, HostBridge& hostBridge, const GraphicsPortSettings& settings);

}  // namespace sim::hw
