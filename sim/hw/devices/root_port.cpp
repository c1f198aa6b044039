#include "sim/hw/devices/root_port.h"

#include "sim/hw/devices/gpio_block.h"
#include "sim/hw/devices/hub_functions.h"

namespace sim::hw {

using namespace rootport;

RootPort::RootPort(unsigned index, const PciIdentity& id, const VirtualClock& clock)
    : PciFunction("root-port-" + std::to_string(index), id), clock_(clock) {
  const RegisterSpec regs[] = {
      {pcicfg::kCapabilitiesPointer, 1, kPcieCap, 0xFF, 0, "CAPP"},
      {kPcieCap, 2, 0x0010, 0xFFFF, 0, "CLIST"},
      {kPcieCap + 2, 2, 0x0042, 0xFFFF, 0, "XCAP"},    // root port, capability version 2
      {kLinkCap, 4, 0x00000012, 0xFFFFFFFF, 0, "LCAP"},  // x1, up to the second generation
      {kLinkControl, 2, 0x0000, 0xF000, 0, "LCTL"},
      {kLinkStatus, 2, 0x0000, 0xFFFF, 0, "LSTS"},
      // Sticky: the target speed outlives a reset, so a port slowed on one boot stays slow.
      {kLinkControl2, 2, 0x0002, 0x0000, 0, "LCTL2", Well::Resume},
      // Plain storage with the reset values the hub module's fixed settings change.
      {kConfigF4, 1, 0x60, 0x00, 0, "CFG_F4"},
      {kConfig338, 4, 0x04000000, 0, 0, "CFG_338"},
  };
  Config().Define(regs);
  Config().OnRead(kLinkStatus, [this](std::uint32_t) { return std::uint32_t(LinkStatus()); });
  Config().OnWrite(kLinkControl, [this](const RegisterWrite&) {
    const std::uint32_t control = Config().Get(kLinkControl, 2);
    if (!(control & kRetrain)) return;
    Config().ClearBits(kLinkControl, 2, kRetrain);  // the retrain bit always reads 0
    if (control & kLinkDisable) return;
    ++retrains_;
    if (TargetSpeed() == 1) retrainedAtGen1_ = true;
    trainedAtNs_ = clock_.NowNs() + trainNs_;
  });
}

void RootPort::WireSlotReset(Signal& gpio, bool activeHigh) {
  slotReset_ = &gpio;
  resetActiveHigh_ = activeHigh;
  // Leaving reset, the link trains again from the start.
  gpio.Observe([this](bool) {
    if (!InSlotReset()) trainedAtNs_ = clock_.NowNs() + trainNs_;
  });
}

bool RootPort::LinkUp() const {
  if (Config().Get(kLinkControl, 2) & kLinkDisable) return false;
  if (InSlotReset()) return false;
  if (clock_.NowNs() < trainedAtNs_) return false;  // still training
  switch (behaviour_) {
    case LinkBehaviour::Up: return true;
    case LinkBehaviour::AfterRetrain: return retrains_ > 0;
    case LinkBehaviour::Gen1Only: return TargetSpeed() == 1;
    case LinkBehaviour::Gen1AfterRetrain: return retrainedAtGen1_;
    case LinkBehaviour::Down: return false;
  }
  return false;
}

std::uint16_t RootPort::LinkStatus() const {
  std::uint16_t v = 0x0010;  // x1
  const bool up = LinkUp();
  if (up) v |= kLinkActive | std::uint16_t(TargetSpeed() == 1 || behaviour_ == LinkBehaviour::Gen1Only ? 1 : 2);
  if (clock_.NowNs() < trainedAtNs_) v |= kLinkTraining;
  return v;
}

void RootPort::PlatformReset(ResetKind kind) {
  PciFunction::PlatformReset(kind);
  retrains_ = 0;
  retrainedAtGen1_ = false;
  trainedAtNs_ = 0;
}

namespace {
LinkBehaviour ParseLink(const board::BoardNode& port) {
  const std::string s = port.Choice("link", "up", {"up", "after_retrain", "gen1_only", "gen1_after_retrain", "down"});
  if (s == "after_retrain") return LinkBehaviour::AfterRetrain;
  if (s == "gen1_only") return LinkBehaviour::Gen1Only;
  if (s == "gen1_after_retrain") return LinkBehaviour::Gen1AfterRetrain;
  if (s == "down") return LinkBehaviour::Down;
  return LinkBehaviour::Up;
}
}  // namespace

std::vector<RootPort*> AddRootPorts(Machine& m, const LpcBridge& lpc, const board::BoardNode& hub) {
  const unsigned count = HubRootPorts(lpc.Family());
  std::vector<RootPort*> ports;
  for (unsigned i = 0; i < count; ++i) {
    auto fn = std::make_unique<RootPort>(i, HubFunctionIdentity(lpc, std::uint8_t(0x10 + 2 * i), 0x060400, 0x81), m.Clock());
    ports.push_back(fn.get());
    m.Pci().AttachRoot(28, i, std::move(fn));
  }
  std::vector<bool> described(count, false);
  for (const auto& item : hub.Items("root_ports")) {
    const auto index = item.RequireNumber("port", 7);
    if (index >= count)
      item.Fail("port", count == 0 ? std::string("this hub has no root ports")
                                   : "this hub has " + std::to_string(count) + " root ports (0:28.0 to 0:28." +
                                         std::to_string(count - 1) + ")");
    if (described[index]) item.Fail("port", "root port " + std::to_string(index) + " is described twice");
    described[index] = true;
    const auto target = std::uint16_t(item.Number("target_speed", 2, 15));
    if (!item.Bool("present", true)) {
      // Not there at all: the function reads all ones.
      if (item.Has("device") || item.Has("link")) item.Fail("present", "an absent port has no link and nothing behind it");
      m.Pci().DetachRoot(28, unsigned(index));
      ports[index] = nullptr;
      continue;
    }
    RootPort& port = *ports[index];
    port.Config().SetResetValue(kLinkControl2, 2, target);  // as an earlier boot may have left it
    port.SetLink(ParseLink(item), item.Number("train_ms", 20, 10'000) * 1'000'000ull);
    if (item.Has("reset_gpio"))
      port.WireSlotReset(m.Signals()[signals::HubGpioOutput(unsigned(item.RequireNumber("reset_gpio", gpio::kPins - 1)))],
                         item.Bool("reset_active_high", false));
    const board::BoardNode dev = item.Child("device");
    PciIdentity id;
    id.vendorId = dev.Num<std::uint16_t>("vendor_id", 0x0C0D);
    id.deviceId = dev.Num<std::uint16_t>("device_id", 0x0001);
    id.classCode = dev.Num<std::uint32_t>("class_code", 0x020000);
    port.Attach(0, 0, std::make_unique<PciFunction>("endpoint-behind-port-" + std::to_string(index), id));
  }
  return ports;
}

}  // namespace sim::hw
