/*
 * Joins the graphics root ports' configuration registers to the link models behind them. Writes to
 * capability, target speed, width limit or bundle power registers end in FeedNearEnd, which
 * gathers what the port side permits and hands it to the link; link control writes go to the link
 * as commands. In the other direction, status registers are computed from the link when read, and
 * LinkChanged reacts when a data link comes up or goes down. Layout, lane reversal and bundle
 * power live in function 0's registers and affect all ports, so function 0 is set up first.
 */
#include "sim/hw/devices/graphics_port.h"

#include <algorithm>
#include <string>

#include "sim/hw/link/pcie_link_fields.h"

namespace sim::hw {

using namespace graphicsport;
namespace fields = link::fields;

// The port only borrows its link; the group owns it and must keep it alive as long as the port.
GraphicsRootPort::GraphicsRootPort(unsigned function, const PciIdentity& id, link::PcieLink& link)
    : PciFunction("graphics-port-" + std::to_string(function), id), function_(function), link_(link) {}

namespace {

// The link state code of 0:1.f + 0x214 bits 19:16.
unsigned LinkStateCode(const link::PcieLinkStatus& s) {
  switch (s.state) {
    case link::PcieLinkState::Up: return kLinkStateUp;
    case link::PcieLinkState::Equalizing: return kLinkStateEqualizing;
    case link::PcieLinkState::Training: return kLinkStateTraining;
    case link::PcieLinkState::Down:
    // A disabled link reports the same code as one that is down, so firmware cannot tell them
    // apart here.
    case link::PcieLinkState::Disabled: return kLinkStateDown;
  }
  return kLinkStateDown;
}

// Storage the firmware's fixed settings and the lane models reach, per port.
constexpr std::uint32_t kPortStorage[] = {0x22C, 0x258, 0x25C, 0x308, 0x314, 0x32C, 0x330, 0x600, 0x604, 0x630,
                                          0xC20, 0xC24, 0xC28, 0xD10, 0xD14, 0xD20, 0xD24, 0xDD8};
// These are declared two bytes wide, apart from the four-byte list above.
constexpr std::uint32_t kPortStorage16[] = {0x260, 0xC38};
// Of 0:1.0 only: group-wide registers, then the per-bundle and per-lane ones.
constexpr std::uint32_t kGroupStorage[] = {0x444, 0x490};
// Offsets for bundle 0, repeated for each bundle through BundleRegister. Keep 0x900, 0x90C and
// 0x914 declared, because GraphicsLanes::Attach hooks them.
constexpr std::uint32_t kBundleStorage[] = {0x800, 0x804, 0x80C, 0x900, 0x904, 0x90C, 0x910, 0x914, 0x918};
// The same holds for 0xA00, the lane register whose enable bit GraphicsLanes watches.
constexpr std::uint32_t kLaneStorage[] = {0xA00, 0xA04};

// The slot's reset line follows the hub GPIO while the pin drives it and rests at the board's
// pull otherwise (a pin left native or an input after a reset drives nothing).
Signal& SlotResetLine(SignalSet& signals, unsigned f, const GraphicsSlotSettings& slot) {
  Signal& line = signals[signals::GraphicsSlotReset(f)];
  Signal& level = signals[signals::HubGpioOutput(unsigned(slot.resetGpio))];
  Signal& driven = signals[signals::HubGpioDriven(unsigned(slot.resetGpio))];
  // An active-low reset pulled to reset gives true == false, so the line rests low and holds the
  // slot in reset. Pulled the other way it gives false == false, so the line rests high and the
  // slot runs.
  const bool rest = slot.resetPulledToReset == slot.resetActiveHigh;
  auto follow = [&line, &level, &driven, rest](bool) { line.Drive(driven.Level() ? level.Level() : rest); };
  // Both signals are watched, since the line can change through a new level on a driven pin or
  // through the pin starting or ceasing to drive. The callback ignores its argument and reads both
  // levels afresh.
  level.Observe(follow);
  driven.Observe(follow);
  // Sets the line's first level now, before any pin has changed.
  follow(false);
  return line;
}

}  // namespace

GraphicsPortGroup::GraphicsPortGroup(Machine& m, HostBridge& hb, const GraphicsPortSettings& s)
    : machine_(m), settings_(s) {
  const std::uint16_t vendor = std::uint16_t(hb.Config().Get(pcicfg::kVendorId, 2));
  const unsigned enableBits[kPorts] = {hostbridge::kEnablePort10, hostbridge::kEnablePort11, hostbridge::kEnablePort12};
  std::array<std::unique_ptr<GraphicsRootPort>, kPorts> built;
  for (unsigned f = 0; f < kPorts; ++f) {
    // The link comes first because the port built below takes a reference to it.
    links_[f] = std::make_unique<link::PcieLink>(m.Clock(), s.slots[f].link);
    // Function 0 says the device has more functions.
    const std::uint8_t header = f == 0 ? 0x81 : 0x01;
    built[f] = std::make_unique<GraphicsRootPort>(f, PciIdentity{vendor, s.deviceIds[f], 0x06, kClassBridge, header}, *links_[f]);
    built[f]->group_ = this;
    // This plain pointer stays good after ownership moves to the bus or to offBus_.
    ports_[f] = built[f].get();
    DefineRegisters(f);
    if (f == 0) DefineGroupRegisters();
    hb.HideUnlessEnabled(*built[f], enableBits[f]);
    links_[f]->Observe([this, f](const link::PcieLinkStatus&) { LinkChanged(f); });
  }
  // Gives every link its starting limits once all ports and function 0's shared registers are
  // defined.
  FeedAll();
  // A port that does not exist in the layout stays off the bus but is kept alive in offBus_, since
  // the group's loops and register hooks still reach it.
  for (unsigned f = 0; f < kPorts; ++f) {
    if (PortExists(f))
      m.Pci().AttachRoot(kDevice, f, std::move(built[f]));
    else
      offBus_.push_back(std::move(built[f]));
    const GraphicsSlotSettings& slot = s.slots[f];
    // A negative GPIO number means that no reset line is wired for this slot.
    if (slot.resetGpio >= 0) links_[f]->WirePartnerReset(SlotResetLine(m.Signals(), f, slot), slot.resetActiveHigh);
    // Records the starting state, so that LinkChanged acts only on later changes of the data link.
    forwarding_[f] = links_[f]->Status().dataLinkActive;
  }
}

void GraphicsPortGroup::DefineRegisters(unsigned f) {
  RegisterFile& c = PortConfig(f);
  // A port without lanes still advertises a width of 1, but FeedNearEnd takes the smaller of that
  // and its lane count, so its link gets width 0.
  const PortLanes lanes = LanesOf(settings_.layout, f);
  // 8 GT/s and the port's lanes, Data Link Layer Link Active reporting (bit 20); bits 9:0 are
  // the writable limits.
  const std::uint32_t linkCapabilities = link::kSpeed8GT | (std::max(lanes.count, 1u) << fields::kWidthShift) | (1u << 20);
  // The columns after the width are the reset value, the read-only bits and the bits cleared by
  // writing one. Slot numbers run from 1, as function f reports f + 1. The extended capability
  // list goes from virtual channel to secondary PCI Express, whose next pointer of 0 ends it.
  const RegisterSpec regs[] = {
      {pcicfg::kCapabilitiesPointer, 1, kPcieCap, 0xFF, 0, "CAPPTR"},
      {kPcieCap, 2, 0x0010, 0xFFFF, 0, "PEG_CAPL"},            // PCI Express, last in the list
      {kPcieCapabilities, 2, 0x0142, 0xFFFF, 0, "PEG_CAP"},   // version 2, root port, slot implemented
      {kDeviceCapabilities, 4, 0x00008001, 0xFFFFFFFF, 0, "DCAP"},
      {kLinkCapabilities, 4, linkCapabilities, ~(fields::kSpeedMask | fields::kWidthMask), 0, "LCAP"},
      {kLinkControl, 2, 0x0000, 0x0000, 0, "LCTL"},
      {kLinkStatus, 2, 0x0000, 0xFFFF, 0, "LSTS"},
      {kSlotCapabilities, 4, (f + 1) << 19, 0xFFFFFFFF, 0, "SLOTCAP"},
      {kSlotStatus, 2, 0x0000, 0xFFE0, 0x001F, "SLOTSTS"},
      {kLinkControl2, 2, link::kSpeed8GT, 0x0000, 0, "LCTL2"},
      {kLinkStatus2, 2, 0x0000, 0xFFFF, 0, "LSTS2"},
      {kVcCap, 4, kSecondaryPcieCap << 20 | 0x00010002, 0xFFFFFFFF, 0, "VCECH"},
      {kVc0ResourceControl, 4, 0x800000FF, 0x80000001, 0, "VC0RCTL"},  // VC0 on, every traffic class
      {kVc0ResourceStatus, 2, 0x0000, 0xFFFF, 0, "VC0RSTS"},
      {kSecondaryPcieCap, 4, 0x00010019, 0xFFFFFFFF, 0, "SPEECH"},
      {kLinkControl3, 4, 0, 0, 0, "LCTL3"},
      {kLinkState, 4, 0, 0xFFFFFFFF, 0, "LINK_STATE"},
      {kWidthLimit, 4, kNoWidthLimit, 0, 0, "WIDTH_LIMIT"},
      {kLaneLayout, 4, (settings_.layout << kLayoutShift) & kLayoutMask, kLayoutMask, 0, "LANE_LAYOUT"},
      {kLaneReversal, 4, settings_.lanesReversed ? kLanesReversed : 0, kLanesReversed, 0, "LANE_REVERSAL"},
  };
  c.Define(regs);
  // Each register serves two lanes, hence half as many registers as lanes.
  for (unsigned k = 0; k < kLanes / 2; ++k) c.Define({kLaneEqualization + 4 * k, 4, kLaneEqualizationReset, 0, 0, "LANE_EQ_CTL"});
  for (std::uint32_t r : kPortStorage) c.Define({r, 4, 0, 0, 0, "PEG_PRIVATE"});
  for (std::uint32_t r : kPortStorage16) c.Define({r, 2, 0, 0, 0, "PEG_PRIVATE"});

  c.OnWrite(kLinkCapabilities, [this, f](const RegisterWrite&) { FeedNearEnd(f); });
  c.OnWrite(kLinkControl2, [this, f](const RegisterWrite&) { FeedNearEnd(f); });
  c.OnWrite(kWidthLimit, [this, f](const RegisterWrite&) { FeedNearEnd(f); });
  c.OnWrite(kLinkControl, [this, f](const RegisterWrite&) {
    RegisterFile& cfg = PortConfig(f);
    // This copy keeps the retrain bit that the next line removes from storage, so ApplyLinkControl
    // still sees the request. The equalization request is read from LCTL3 at this moment; writing
    // LCTL3 alone starts nothing.
    const std::uint16_t control = std::uint16_t(cfg.Get(kLinkControl, 2));
    cfg.ClearBits(kLinkControl, 2, fields::kRetrainLink);  // a request: it reads 0
    fields::ApplyLinkControl(Link(f), control, (cfg.Get(kLinkControl3, 4) & kPerformEqualization) != 0);
  });
  c.OnRead(kLinkStatus, [this, f](std::uint32_t) { return std::uint32_t(fields::LinkStatus(Link(f).Status())); });
  c.OnRead(kLinkStatus2, [this, f](std::uint32_t) { return std::uint32_t(fields::LinkStatus2(Link(f).Status())); });
  // Only the presence bit is live; the other bits, including those cleared by writing one, come
  // from storage.
  c.OnRead(kSlotStatus, [this, f](std::uint32_t stored) {
    return (stored & ~std::uint32_t(fields::kPresenceDetect)) | fields::SlotPresence(Link(f).Status());
  });
  // Negotiation reads as pending until the data link is active, so firmware polling this bit waits
  // for the link.
  c.OnRead(kVc0ResourceStatus, [this, f](std::uint32_t) {
    return Link(f).Status().dataLinkActive ? 0u : std::uint32_t(kVcNegotiationPending);
  });
  c.OnRead(kLinkState, [this, f](std::uint32_t) {
    const link::PcieLinkStatus& s = Link(f).Status();
    const unsigned code = LinkStateCode(s);
    // The low bits carry one bit per lane in use: a width of 4 gives (1 << 4) - 1 = 0xF. A link
    // that is down reports no lanes even if a width is still recorded.
    const std::uint32_t lanes = code == kLinkStateDown || s.width == 0 ? 0 : (1u << s.width) - 1;
    return code << kLinkStateShift | lanes;
  });
}

void GraphicsPortGroup::DefineGroupRegisters() {
  RegisterFile& c = PortConfig(0);
  for (std::uint32_t r : kGroupStorage) c.Define({r, 4, 0, 0, 0, "PEG_PRIVATE"});
  for (unsigned b = 0; b < kBundles; ++b) {
    for (std::uint32_t r : kBundleStorage) c.Define({BundleRegister(r, b), 4, 0, 0, 0, "PEG_BUNDLE"});
    c.Define({BundleRegister(kBundlePowerDown, b), 4, 0, 0, 0, "PEG_BUNDLE_POWER"});
    // Only a flip of the power-down bit matters, so other writes leave the links alone. All ports
    // are fed, because the layout and reversal decide whose lanes a bundle carries.
    c.OnWrite(BundleRegister(kBundlePowerDown, b), [this](const RegisterWrite& w) {
      if ((w.before ^ w.now) & kBundlePoweredDown) FeedAll();
    });
  }
  for (unsigned l = 0; l < kLanes; ++l)
    for (std::uint32_t r : kLaneStorage) c.Define({LaneRegister(r, l), 4, 0, 0, 0, "PEG_LANE"});
  c.Define({kLaneCommand, 4, 0, 0, 0, "LANE_COMMAND"});
  c.OnWrite(kLaneCommand, [this](const RegisterWrite& w) { LaneCommand(w.now); });
  // The last command written decides what a read returns. For a full-swing read, the value is
  // worked out for the lane in the command at the time of the read and replaces only its own
  // field; any other command reads back as stored.
  c.OnRead(kLaneCommand, [this](std::uint32_t stored) {
    if ((stored & kCommandMask) != kReadFullSwing) return stored;
    const unsigned lane = (stored & kLaneFieldMask) >> kLaneShift;
    return (stored & ~(kCoefficientMask << kFullSwingShift)) | (FullSwing(lane) & kCoefficientMask) << kFullSwingShift;
  });
}

// Function 0's copy speaks for the whole group; firmware cannot write these bits, which start from
// the board's settings.
unsigned GraphicsPortGroup::LaneLayout() const { return (PortConfig(0).Get(kLaneLayout, 4) & kLayoutMask) >> kLayoutShift; }

bool GraphicsPortGroup::LanesReversed() const { return (PortConfig(0).Get(kLaneReversal, 4) & kLanesReversed) != 0; }

void GraphicsPortGroup::FeedNearEnd(unsigned f) {
  const RegisterFile& c = PortConfig(f);
  const std::uint32_t capabilities = c.Get(kLinkCapabilities, 4);
  // The port cannot be wider than its lanes in the layout, nor than the limit of + 0x224.
  unsigned width = std::min((capabilities & fields::kWidthMask) >> fields::kWidthShift, Lanes(f).count);
  const unsigned limit = c.Get(kWidthLimit, 4) & kWidthLimitMask;
  // The no-limit code is a marker and not a width, so it must be kept out of the minimum.
  if (limit != kNoWidthLimit) width = std::min(width, limit);
  // The host bridge is looked up on each call, so its present capability bit counts. If there is
  // none at 0:0.0, 8 GT/s stays allowed.
  const PciFunction* hostBridge = machine_.Pci().Root(0, 0);
  const bool noGen3 = hostBridge && (hostBridge->Config().Get(hostbridge::kCapabilityB, 4) & hostbridge::kCapabilityBNoGen3);
  link::PcieLinkNearEnd near;
  near.maxSpeed = capabilities & fields::kSpeedMask;
  near.maxWidth = width;
  near.targetSpeed = c.Get(kLinkControl2, 2) & fields::kSpeedMask;
  near.poweredLanes = PoweredLinkLanes(LaneLayout(), f, BundlesPoweredDown(), LanesReversed());
  near.gen3Allowed = !noGen3;
  // The limits are handed over as one set, so the link does not see a mix of old and new values.
  Link(f).SetNearEnd(near);
}

void GraphicsPortGroup::FeedAll() {
  for (unsigned f = 0; f < kPorts; ++f) FeedNearEnd(f);
}

void GraphicsPortGroup::LinkChanged(unsigned f) {
  // Functions behind the port appear and vanish with its data link: their windows with them.
  const bool forwarding = Link(f).Status().dataLinkActive;
  if (forwarding != forwarding_[f]) {
    // Stored before DecodeChanged, so a nested status change finds the new state and does not
    // announce it twice.
    forwarding_[f] = forwarding;
    DecodeChanged();
  }
}

void GraphicsPortGroup::AfterPlatformReset(ResetKind kind) {
  // Ports on the bus were reset with the topology; the ones off it are reset here.
  for (auto& port : offBus_) port->PlatformReset(kind);
  forced_ = {};
  // The limits are fed before the links are reset, so that each link starts again from the
  // registers' reset values and not from what firmware had set.
  FeedAll();
  for (unsigned f = 0; f < kPorts; ++f) Link(f).Reset();
}

GraphicsPortGroup& AddGraphicsPorts(Machine& m, HostBridge& hb, const GraphicsPortSettings& s) {
  // The group lives on the heap because register and link hooks hold its address, which must not
  // change.
  auto group = std::make_shared<GraphicsPortGroup>(m, hb, s);
  // The links follow every platform reset (PERST# on the boards modelled), after the ports'
  // registers have returned to their reset values; the hook keeps the group for the machine's
  // lifetime.
  m.OnPlatformReset([group](ResetKind kind) { group->AfterPlatformReset(kind); });
  return *group;
}

}  // namespace sim::hw
