/*
 * Maps configuration space into memory over a range worked out from the host bridge's register, or
 * an empty range when there is no host bridge.
 */
#include "sim/hw/devices/config_window.h"

namespace sim::hw {

Range ConfigWindow::WindowFor(std::uint64_t pciexbar) {
  static constexpr std::uint64_t kSizes[4] = {256ull << 20, 128ull << 20, 64ull << 20, 0};
  // 0xF8000005 selects entry 2, so 64 MiB at 0xF8000000, enabled; entry 3 has size 0 and never
  // decodes.
  const std::uint64_t size = kSizes[(pciexbar >> 1) & 3];
  const std::uint64_t base = pciexbar & 0xFFFFFFFFull & ~(size ? size - 1 : 0) & ~0xFFFull;
  return {base, size, (pciexbar & 1) != 0 && size != 0};
}

void AddConfigWindow(Machine& m) {
  auto& window = m.Own<ConfigWindow>(m);
  m.Mem().Add(&window, [&m] {
    PciFunction* host = m.Pci().Root(0, 0);
    if (!host) return Range{};
    return ConfigWindow::WindowFor(host->Config().Get(0x60, 4));
  });
}

}  // namespace sim::hw
