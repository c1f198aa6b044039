/*
 * Backs the embedded controller's data port with storage and its status port with the board's
 * fixed byte, and claims them on the I/O bus only while the LPC bridge enables them.
 */
#include "sim/hw/devices/embedded_controller.h"

namespace sim::hw {

// Offsets are ports from 0x62: data at 0, command/status at 4.
EmbeddedController::EmbeddedController(std::uint8_t status) : RegisterBlockDevice("embedded-controller", 5) {
  Regs().Define({0, 1, 0x00, 0x00, 0, "EC_DATA"});
  Regs().Define({4, 1, status, 0xFF, 0, "EC_STATUS"});
}

void AddEmbeddedController(Machine& m, const LpcBridge& lpc, std::uint8_t status) {
  auto& ec = m.Own<EmbeddedController>(status);
  m.Io().Add(&ec, [&lpc] {
    return Range{0x62, 5, (lpc.Config().Get(lpc::kLpcEn, 2) & lpc::kLpcEnMicrocontroller) != 0};
  }, 1u << 1);
}

}  // namespace sim::hw
