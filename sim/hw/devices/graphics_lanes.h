// The lane side of the graphics-port root port 0:1.0: what its private lane registers do to the
// lanes of the lane model. Three things the firmware reaches through 0:1.0's configuration space:
//
// - margin offsets: a lane's receiver is shifted by the step its bundle registers encode (+ 0x900
//   and + 0x90C of the bundle, see sim/hw/link/margin_offsets.h) while bit 10 of its lane register
//   is set; the error counters see the lane past its margin from then on, and an offset far
//   enough past the margin retrains the port's link, which then settles below 8 GT/s;
// - lane parameters: the bundle register + 0x914 + 0x20 × bundle takes read and write commands
//   for the adapting receiver parameters (sim/hw/link/lane_parameters.h);
// - the 8 GT/s veto: a port with a lane that runs below zero margin at the coefficients forced on
//   it fails equalization and stays at 5 GT/s.
//
// Decoding is lazy and from the registers themselves, so a board's initial content, a lane
// settings write that touches neighbouring bits and the firmware's own writes are all read the
// same way. The device holds no reference to the root ports' model: the board wiring gives it the
// register file it hooks, the coefficients the device in the slot transmits with, the lanes of
// each port and each port's link status, as functions.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "sim/hw/device.h"
#include "sim/hw/link/lane_channel.h"
#include "sim/hw/link/lane_errors.h"
#include "sim/hw/link/lane_parameters.h"
#include "sim/hw/link/margin_offsets.h"
#include "sim/hw/link/pcie_link.h"
#include "sim/hw/register_file.h"

namespace sim::hw {

namespace graphicslanes {
inline constexpr unsigned kBundles = 8, kPorts = 3;
// The lane parameter port of a bundle and the fields of its commands.
constexpr std::uint32_t ParameterPort(unsigned bundle) { return 0x914 + 0x20 * bundle; }
inline constexpr std::uint32_t kOperationMask = 0xFu << 27;
inline constexpr std::uint32_t kOperationRead = 0xDu << 27;   // bits 30, 29 and 27
inline constexpr std::uint32_t kOperationWrite = 0xEu << 27;  // 0xE in bits 30:28
inline constexpr std::uint32_t kReadStrobe = 1u << 15;        // a read command carries it too
inline constexpr unsigned kParameterShift = 21;
inline constexpr std::uint32_t kParameterMask = 0x3Fu << kParameterShift;
inline constexpr std::uint32_t kSelectEven = 1u << 19, kSelectOdd = 1u << 20;
inline constexpr unsigned kDataShift = 1;
inline constexpr std::uint32_t kDataMask = 0x3FFFu << kDataShift;
}  // namespace graphicslanes

// A port's lanes in the current layout: the first lane (over the port group) and how many.
struct PortLaneSpan {
  unsigned first = 0, count = 0;
};

struct GraphicsLanesWiring {
  // The coefficients the device in the slot transmits with on a lane now.
  std::function<link::TransmitterCoefficients(unsigned lane)> transmitted;
  // Whether those were forced on the lane (the lane command register's coefficient write). A lane
  // left to the link's own equalization adapts and never vetoes 8 GT/s; only forced coefficients
  // can hold a lane below zero margin. Not given: every lane counts as forced.
  std::function<bool(unsigned lane)> forced;
  // The lanes port f owns in the current layout.
  std::function<PortLaneSpan(unsigned port)> portLanes;
  // Port f's link, or nothing for a port without one (its lanes are never counted).
  std::function<const link::PcieLinkStatus*(unsigned port)> linkStatus;
  // An offset took port f's lanes so far past their margin that its link, running at 8 GT/s,
  // cannot hold: the wiring retrains it (Gen3Blocked then keeps it below 8 GT/s until the
  // offset is gone).
  std::function<void(unsigned port)> offsetDropsLink;
};

class GraphicsLanes : public RangeDevice {
 public:
  // Validates the description (link::LaneModelError on a field that cannot describe a lane).
  explicit GraphicsLanes(const link::LaneModelSettings& settings);
  GraphicsLanes(const GraphicsLanes&) = delete;
  GraphicsLanes& operator=(const GraphicsLanes&) = delete;

  // Hooks the lane registers (+ 0xA00 + 0x10 × lane), the bundle registers (+ 0x900, + 0x90C,
  // + 0x914 + 0x20 × bundle) of 0:1.0's configuration, which must declare them.
  void Attach(RegisterFile& port0, GraphicsLanesWiring wiring);
  // Heard after every change that can change what a port's lanes count (an offset applied or
  // removed); the error counters account the stretch before it.
  void OnLanesChanged(std::function<void()> listener) { listeners_.push_back(std::move(listener)); }

  // The offset step a lane runs at now (0: none).
  unsigned OffsetStep(unsigned lane) const;
  // The lanes of a port with what they transmit with and their offsets, all of them (reports),
  // or only while the port's link runs at 8 GT/s (what the counters count; empty otherwise).
  std::vector<link::LaneUnderCount> PortLanes(unsigned port) const;
  std::vector<link::LaneUnderCount> CountedLanes(unsigned port) const;
  // The veto the port's link asks at the end of an equalization.
  bool Gen3Blocked(unsigned port) const;

  const link::LaneChannel& Channel() const { return channel_; }
  const link::LaneErrorModel& Errors() const { return errors_; }
  const link::LaneParameterBank& Parameters() const { return parameters_; }

  // Firmware mistakes the device took without failing the access (the register core cannot fail
  // an access after its write has landed): an offset enabled on a lane whose bundle registers
  // hold no step's combination (taken as no offset), and a parameter read that selected no lane
  // or both (its data reads 0).
  unsigned UnknownOffsetCodes() const { return unknownOffsetCodes_; }
  unsigned RefusedParameterCommands() const { return refusedParameterCommands_; }
  // Link drops the offsets caused, per port.
  unsigned OffsetDrops(unsigned port) const { return port < graphicslanes::kPorts ? drops_[port] : 0; }

  // A platform reset: written parameters and the firmware-mistake counts go (registers are the
  // root ports' and reset with them).
  void PlatformReset(ResetKind kind) override;

  // No address of its own: every access is someone else's.
  std::string_view Name() const override { return "graphics-lanes"; }
  AccessStatus Read(std::uint32_t, unsigned, std::uint32_t&) override { return AccessStatus::Unclaimed; }
  AccessStatus Write(std::uint32_t, unsigned, std::uint32_t) override { return AccessStatus::Unclaimed; }
  std::uint32_t Peek(std::uint32_t, unsigned width) const override { return std::uint32_t(WidthMask(width)); }

 private:
  link::MarginOffsetCode CodeOf(unsigned lane) const;
  bool OffsetEnabled(unsigned lane) const;
  void OffsetRegistersWritten();
  void ParameterCommand(unsigned bundle, const RegisterWrite& w);
  bool PortDropsLink(unsigned port) const;

  link::LaneChannel channel_;
  link::LaneErrorModel errors_{channel_};
  link::LaneParameterBank parameters_;
  RegisterFile* regs_ = nullptr;
  GraphicsLanesWiring wiring_;
  std::vector<std::function<void()>> listeners_;
  // The step each lane ran at after the last write, or kUnknown for an enabled combination no
  // step has.
  static constexpr unsigned kUnknown = ~0u;
  std::array<unsigned, link::kLaneCount> decoded_{};
  std::array<unsigned, graphicslanes::kPorts> drops_{};
  unsigned unknownOffsetCodes_ = 0, refusedParameterCommands_ = 0;
};

}  // namespace sim::hw
