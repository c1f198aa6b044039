/*
 * Finds where the LPC bridge decodes the hub's ACPI and GPIO blocks by reading its configuration
 * registers afresh on every call, so a port check follows the current programming.
 */
#include "firmware/hub_init/hub_io_blocks.h"

#include "firmware/hub_init/hub_access.h"
#include "firmware/platform/registers/acpi.h"
#include "firmware/platform/registers/gpio.h"

namespace hub_init {

// Bit 0 passes the zero-bits test and the size mask then drops it: 0x1801 & ~0x7F is 0x1800.
static_assert(DecodedBlock(0x1801, true, 0x80).Base == 0x1800);
static_assert(DecodedBlock(0x1801, false, 0x80).Base == 0 && DecodedBlock(0xFFFFFFFF, true, 0x80).Base == 0);
// The value 1 passes both range tests but rounds down to 0, which already means no block; 0x11801
// fails on bit 16.
static_assert(DecodedBlock(0x00000001, true, 0x80).Base == 0 && DecodedBlock(0x11801, true, 0x80).Base == 0);
// The second byte must fit too: 0x187E + 2 equals the end, 0x1880, while 0x187F + 2 passes it.
static_assert(WordInside({0x1800, 0x80}, 0x187E) && !WordInside({0x1800, 0x80}, 0x187F) &&
              !WordInside({0x1800, 0x80}, 0x17FF));

IoBlock AcpiBlock(std::uint32_t bus) {
  const std::uint32_t f = lpc::Function(bus);
  // DecodedBlock also uses the size as its alignment mask, so it must be a power of two.
  const std::uint32_t size = Series() == fwlib::HubSeries9C ? regs::acpi::kBlockSizeSeries2 : regs::acpi::kBlockSizeSeries1;
  return DecodedBlock(WinCfg::Read(f, lpc::kPmBase), (WinCfg::Read(f, lpc::kAcpiControl) & lpc::kAcpiDecodeEnable) != 0,
                      size);
}

IoBlock GpioBlock(std::uint32_t bus) {
  const std::uint32_t f = lpc::Function(bus);
  const std::uint32_t size = Series() == fwlib::HubSeries9C ? regs::gpio::kBlockSizePerPin : regs::gpio::kBlockSizeBanked;
  return DecodedBlock(WinCfg::Read(f, lpc::kGpioBase), (WinCfg::Read(f, lpc::kGpioControl) & lpc::kGpioDecodeEnable) != 0,
                      size);
}

bool WordInsideHubIoBlocks(std::uint32_t bus, std::uint16_t port) {
  return WordInside(AcpiBlock(bus), port) || WordInside(GpioBlock(bus), port);
}

}  // namespace hub_init
