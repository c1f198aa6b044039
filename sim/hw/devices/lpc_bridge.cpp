#include "sim/hw/devices/lpc_bridge.h"

namespace sim::hw {

using namespace lpc;

LpcBridge::LpcBridge(const PciIdentity& id) : PciFunction("lpc-bridge", id) {
  const RegisterSpec regs[] = {
      // I/O bases: bit 0 reads 1 (I/O space), the bits below the block size read 0.
      {kPmBase, 4, 0x00000001, 0xFFFF007F, 0, "PMBASE", Well::Core, 0, true},
      {kAcpiCntl, 1, 0x00, 0x00, 0, "ACPI_CNTL", Well::Core, 0, true},
      {kGpioBase, 4, 0x00000001, 0xFFFF007F, 0, "GPIOBASE", Well::Core, 0, true},
      {kGpioCntl, 1, 0x00, 0x00, 0, "GC", Well::Core, 0, true},
      // Reserved bits 13:1 read 0.
      {kRcba, 4, 0x00000000, 0x00003FFE, 0, "RCBA", Well::Core, 0, true},
      {kLpcEn, 2, 0x0000, 0xC000, 0, "LPC_EN", Well::Core, 0, true},
      // Power-management configuration lives in the resume and RTC wells: kept across resets.
      // GEN_PMCON_3 holds the after-power-loss choice (bit 0) and the power-failure and
      // RTC-power flags, which must outlive a power loss to be seen at all: RTC well.
      {kGenPmCon1, 2, 0x0000, 0, 0, "GEN_PMCON_1", Well::Resume},
      {kGenPmCon2, 2, 0x0000, 0, 0, "GEN_PMCON_2", Well::Resume},
      {kGenPmCon3, 2, 0x0000, 0, 0x0202, "GEN_PMCON_3", Well::Rtc},
      {kPmConfig, 4, 0x00000000, 0, 0, "PMIR", Well::Resume},
      {kBiosCntl, 1, 0x00, 0, 0, "BIOS_CNTL"},
  };
  Config().Define(regs);
}

Range LpcBridge::AcpiRange() const {
  const std::uint32_t size = AcpiSize();
  return {Config().Get(kPmBase, 4) & 0xFFFF & ~(size - 1), size, (Config().Get(kAcpiCntl, 1) & 0x80) != 0};
}

Range LpcBridge::GpioRange(std::uint32_t size) const {
  return {Config().Get(kGpioBase, 4) & 0xFFFF & ~(size - 1), size, (Config().Get(kGpioCntl, 1) & 0x10) != 0};
}

Range LpcBridge::RcbaRange() const {
  const std::uint32_t v = Config().Get(kRcba, 4);
  return {v & 0xFFFFC000, kRcbaSize, (v & 1) != 0};
}

LpcBridge& AddLpcBridge(Machine& m, PciIdentity id) {
  id.classCode = 0x060100;
  id.headerType = 0x80;
  auto fn = std::make_unique<LpcBridge>(id);
  LpcBridge& ref = *fn;
  m.Pci().AttachRoot(31, 0, std::move(fn));
  m.Mem().AddDecoder(decoder::kRcba, [&ref] { return ref.RcbaRange(); });
  m.Io().AddDecoder(decoder::kPmBase, [&ref] { return ref.AcpiRange(); });
  const std::uint32_t gpioSize = ref.Family() == HubFamily::Series2 ? 0x400 : 0x80;
  m.Io().AddDecoder(decoder::kGpioBase, [&ref, gpioSize] { return ref.GpioRange(gpioSize); });
  return ref;
}

}  // namespace sim::hw
