#include "sim/hw/devices/integrated_graphics.h"

#include "sim/hw/devices/agent_blocks.h"
#include "sim/hw/devices/ram.h"

namespace sim::hw {

using namespace igd;

namespace {

// The register block's storage: what no register of its own claims keeps what is written, until
// the next reset of any kind.
class RegisterStorage : public Ram {
 public:
  using Ram::Ram;
  void PlatformReset(ResetKind) override { Ram::PlatformReset(ResetKind::Cold); }
};

}  // namespace

IntegratedGraphics::IntegratedGraphics(const PciIdentity& id, const IntegratedGraphicsSettings& s)
    : PciFunction("integrated-graphics", id) {
  const std::uint32_t registerBelow = std::uint32_t(kRegisterBarSize - 1);
  const RegisterSpec regs[] = {
      // Writable before the device's own init locks them; the subsystem vendor follows the host bridge.
      {kSubsystemVendor, 2, id.vendorId, 0, 0, "SVID"},
      {kSubsystemId, 2, s.subsystemId, 0, 0, "SID"},
      // 64-bit, not prefetchable; the block moves with it.
      {kRegisterBar, 4, 0x4, registerBelow, 0, "GTTMMADR", Well::Core, 0, true},
      {kRegisterBar + 4, 4, 0, 0, 0, "GTTMMADR_HI", Well::Core, 0, true},
      // 64-bit prefetchable; which low bits are hard-wired depends on + 0x62 (a computed read).
      {kApertureBar, 4, 0xC, 0xF, 0, "GMADR"},
      {kApertureBar + 4, 4, 0, 0, 0, "GMADR_HI"},
      {kIoBar, 4, 0x1, kIoBarSize - 1, 0, "IOBAR"},
      {kIoBar + 4, 4, 0, 0xFFFFFFFF, 0, "BAR5"},  // no BAR there: hard-wired 0
      {kApertureControl, 1, std::uint32_t(s.apertureCode << 1) & kApertureCodeMask, std::uint8_t(~kApertureCodeMask), 0,
       "MSAC"},
  };
  Config().Define(regs);
  Config().OnRead(kApertureBar, [this](std::uint32_t stored) {
    const std::uint32_t below = std::uint32_t(ApertureSize(std::uint8_t(Config().Get(kApertureControl, 1))) - 1);
    return (stored & ~below) | 0xC;
  });
}

Range IntegratedGraphics::RegisterRange() const {
  const std::uint64_t base = std::uint64_t(Config().Get(kRegisterBar + 4, 4)) << 32 | (Config().Get(kRegisterBar, 4) & ~0xFu);
  const bool decodes = Visible() && (Config().Get(pcicfg::kCommand, 2) & pcicfg::kCommandMemory) && base != 0 &&
                       base + kRegisterBarSize <= (1ull << 32);
  return {base, kRegisterBarSize, decodes};
}

IntegratedGraphicsParts AddIntegratedGraphics(Machine& m, HostBridge& hb, const IntegratedGraphicsSettings& s) {
  IntegratedGraphicsParts parts;
  // The agent's half of the power-down is there whether the device is or not.
  parts.agentPowerDown = &m.Own<BusyRegister>(
      m.Clock(), BusyRegisterSpec{"mchbar-igd-power-down", kAgentPowerDownRequest, kAgentPowerDownBusy, s.agentBusyNs,
                                  s.agentBusyStuck});
  m.AttachAt(m.Mem(), decoder::kMchBar, *parts.agentPowerDown, kAgentPowerDown, 4, kPriorityRegisterWindow);
  if (!s.present) return parts;

  const std::uint16_t vendor = std::uint16_t(hb.Config().Get(pcicfg::kVendorId, 2));
  auto fn = std::make_unique<IntegratedGraphics>(PciIdentity{vendor, s.deviceId, 0x06, kClassDisplay, 0}, s);
  IntegratedGraphics& ref = *fn;
  hb.HideUnlessEnabled(ref, hostbridge::kEnableGraphics);
  m.Pci().AttachRoot(kDevice, kFunction, std::move(fn));
  parts.function = &ref;

  m.Mem().AddDecoder(kRegisterDecoder, [&ref] { return ref.RegisterRange(); });
  auto& storage = m.Own<RegisterStorage>("igd-registers", kRegisterBarSize);
  m.AttachAt(m.Mem(), kRegisterDecoder, storage, 0, 0, kPriorityDevice);
  parts.powerDown = &m.Own<BusyRegister>(
      m.Clock(), BusyRegisterSpec{"igd-power-down", kPowerDownRequest, kPowerDownBusy, s.busyNs, s.busyStuck});
  m.AttachAt(m.Mem(), kRegisterDecoder, *parts.powerDown, kPowerDown, 4, kPriorityRegisterWindow);
  return parts;
}

}  // namespace sim::hw
