/*
 * Models function 0:0.0 from board values and turns its device-enable register into sixteen
 * signals, which decide whether other functions of the agent are hidden. The signals are driven
 * from the stored register when the bridge is built, after a write to it and after a platform
 * reset. Block base addresses are instead decoded from the registers on request.
 */
#include "sim/hw/devices/host_bridge.h"

namespace sim::hw {

using namespace hostbridge;

HostBridge::HostBridge(const PciIdentity& id, std::uint64_t pciexbar, std::uint64_t mchbar, std::uint64_t dmibar,
                       std::uint64_t epbar, std::uint16_t deviceEnable, SignalSet& signals)
    : PciFunction("host-bridge", id), signals_(signals) {
  // 64-bit base registers as two dwords; reserved low bits read as zero.
  const RegisterSpec regs[] = {
      {kEpBar, 4, std::uint32_t(epbar), 0x00000FFE, 0, "EPBAR", Well::Core, 0, true},
      {kEpBar + 4, 4, std::uint32_t(epbar >> 32), 0xFFFFFF80, 0, "EPBAR_HI", Well::Core, 0, true},
      {kMchBar, 4, std::uint32_t(mchbar), 0x00007FFE, 0, "MCHBAR", Well::Core, 0, true},
      {kMchBar + 4, 4, std::uint32_t(mchbar >> 32), 0xFFFFFF80, 0, "MCHBAR_HI", Well::Core, 0, true},
      {kPciExBar, 4, std::uint32_t(pciexbar), 0x03FFFFF8, 0, "PCIEXBAR", Well::Core, 0, true},
      {kPciExBar + 4, 4, std::uint32_t(pciexbar >> 32), 0, 0, "PCIEXBAR_HI", Well::Core, 0, true},
      {kDeviceEnable, 2, deviceEnable, 0, 0, "DEVEN"},
      {kDmiBar, 4, std::uint32_t(dmibar), 0x00000FFE, 0, "DMIBAR", Well::Core, 0, true},
      {kDmiBar + 4, 4, std::uint32_t(dmibar >> 32), 0xFFFFFF80, 0, "DMIBAR_HI", Well::Core, 0, true},
  };
  Config().Define(regs);
  Config().OnWrite(kDeviceEnable, [this](const RegisterWrite&) { DriveDeviceEnables(); });
}

Range HostBridge::BlockRange(std::uint32_t reg, std::uint64_t size) const {
  // The high dword is widened before the shift, and the enable bit stays in the value passed on.
  // Nothing is cached, so the range follows later register writes.
  const std::uint64_t v = std::uint64_t(Config().Get(reg + 4, 4)) << 32 | Config().Get(reg, 4);
  return AgentBaseRange(v, size);
}

void HostBridge::DriveDeviceEnables() {
  const std::uint32_t enables = Config().Get(kDeviceEnable, 2);
  // With the default 0x0019, bits 0, 3 and 4 go high: 0:1.0 and 0:2.0 show, while 0:1.1 (bit 2)
  // hides.
  for (unsigned bit = 0; bit < 16; ++bit) signals_[signals::AgentDeviceEnabled(bit)].Drive((enables >> bit) & 1);
}

void HostBridge::PlatformReset(ResetKind kind) {
  // The base reset comes first so the signals reflect what the register holds afterwards.
  PciFunction::PlatformReset(kind);
  DriveDeviceEnables();
}

void HostBridge::HideUnlessEnabled(PciFunction& fn, unsigned bit) {
  // False is the level that hides the function.
  fn.HiddenWhile(signals_[signals::AgentDeviceEnabled(bit)], false);
}

HostBridge& AddHostBridge(Machine& m, const HostBridgeSettings& s) {
  auto fn = std::make_unique<HostBridge>(s.id, s.pciexbar, s.mchbar, s.dmibar, s.epbar, s.deviceEnable, m.Signals());
  // Taken before the move below empties fn; the object itself stays put, so the returned reference
  // remains valid.
  HostBridge& ref = *fn;
  // Graphics control: plain storage the integrated graphics step programs; what it holds decides
  // the later phases' graphics memory, not anything this model decodes.
  ref.Config().Define({kGraphicsControl, 2, s.graphicsControl, 0, 0, "GGC"});
  const RegisterSpec fuses[] = {
      {kCapabilityA, 4, s.capabilityA, 0xFFFFFFFF, 0, "CAPID0_A"},
      {kCapabilityB, 4, s.capabilityB, 0xFFFFFFFF, 0, "CAPID0_B"},
  };
  ref.Config().Define(fuses);
  ref.DriveDeviceEnables();
  m.Pci().AttachRoot(0, 0, std::move(fn));
  return ref;
}

}  // namespace sim::hw
