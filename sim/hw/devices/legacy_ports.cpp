/*
 * Puts five small devices at fixed I/O ports; a reset request leaves the register's write handler
 * as a BootEnded exception.
 */
#include "sim/hw/devices/legacy_ports.h"

#include <cstdio>

namespace sim::hw {

ResetControl::ResetControl() : RegisterBlockDevice("reset-control", 1) {
  Regs().Define({0, 1, 0x00, 0xF1, 0, "RST_CNT"});
  Regs().OnWrite(0, [](const RegisterWrite& w) { Written(w.value); });
}

void ResetControl::Written(std::uint32_t written) {
  // Without bit 2 the write only stores the type bits, and the boot goes on.
  if (!(written & 0x04)) return;
  const bool full = (written & 0x08) != 0;
  const bool system = (written & 0x02) != 0;
  char detail[64];
  // 0x0E gives full, 0x06 hard and 0x04 soft; the last two differ only in this text.
  std::snprintf(detail, sizeof detail, "port 0xcf9 <- 0x%02x (%s reset)", written & 0xFF,
                full ? "full" : system ? "hard" : "soft");
  throw BootEnded{EndReason::Reset, detail, full};
}

void AddLegacyPorts(Machine& m) {
  m.Io().AddFixed(&m.Own<PostCodePort>(), 0x80, 1);
  m.Io().AddFixed(&m.Own<ResetControl>(), 0xCF9, 1, 1u << 1);
  m.Io().AddFixed(&m.Own<NmiStatusControl>(), 0x61, 1, 1u << 1);
  m.Io().AddFixed(&m.Own<IntervalTimer>(), 0x40, 4, 1u << 1);
  m.Io().AddFixed(&m.Own<IoDelayPort>(), 0xED, 1, 1u << 1);
}

}  // namespace sim::hw
