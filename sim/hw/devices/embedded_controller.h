// The board's embedded controller on the LPC bus: data port 0x62 and command/status port 0x66.
// It answers only when the board has one and the LPC bridge forwards the two ports (0:31.0 + 0x82
// bit 11); otherwise the ports are unclaimed and read all ones.
#pragma once
#include "sim/hw/device.h"
#include "sim/hw/devices/lpc_bridge.h"
#include "sim/hw/machine.h"

namespace sim::hw {

class EmbeddedController : public RegisterBlockDevice {
 public:
  explicit EmbeddedController(std::uint8_t status);
};

// Board section "embedded_controller": present (bool), status (the byte port 0x66 reads).
void AddEmbeddedController(Machine& m, const LpcBridge& lpc, std::uint8_t status);

}  // namespace sim::hw
