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


std::vector<RootPort*> AddRootPorts(Machine& m, const LpcBridge& lpc, const std::vector<RootPortSettings>& described) {
  const unsigned count = HubRootPorts(lpc.Family());
  std::vector<const RootPortSettings*> settings(count, nullptr);
  for (const auto& s : described)
    if (s.port < count) settings[s.port] = &s;
  std::vector<RootPort*> ports(count, nullptr);
  for (unsigned i = 0; i < count; ++i) {
    const RootPortSettings* s = settings[i];
    if (s && !s->present) continue;  // not there at all: the function reads all ones
    auto fn = std::make_unique<RootPort>(i, HubFunctionIdentity(lpc, std::uint8_t(0x10 + 2 * i), 0x060400, 0x81), m.Clock());
    RootPort& port = *fn;
    ports[i] = fn.get();
    m.Pci().AttachRoot(28, i, std::move(fn));
    if (!s) continue;
    port.Config().SetResetValue(kLinkControl2, 2, s->targetSpeed);  // as an earlier boot may have left it
    port.SetLink(s->link, s->trainNs);
    if (s->resetGpio >= 0) port.WireSlotReset(m.Signals()[signals::HubGpioOutput(unsigned(s->resetGpio))], s->resetActiveHigh);
    AttachPciDevices(port, s->devices);
  }
  return ports;
}

}  // namespace sim::hw
