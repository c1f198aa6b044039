// Small fixed-port devices: the post-code port 0x80 and the reset control register 0xCF9.
#pragma once
#include "sim/hw/boot_end.h"
#include "sim/hw/device.h"
#include "sim/hw/machine.h"

namespace sim::hw {

// Port 0x80: the byte written last reads back; every write is a post code in the trace.
class PostCodePort : public RegisterBlockDevice {
 public:
  PostCodePort() : RegisterBlockDevice("post-code", 1) {}
};

// Port 0xCF9: writing bit 2 (reset CPU) resets the platform: with bit 3 (full reset) cold,
// otherwise warm. The boot ends inside the write.
class ResetControl : public RegisterBlockDevice {
 public:
  ResetControl() : RegisterBlockDevice("reset-control", 1) { Regs().Define({0, 1, 0x00, 0xF1, 0, "RST_CNT"}); }

 protected:
  void OnWrite(std::uint32_t offset, unsigned width, std::uint32_t written, std::uint32_t before) override;
};

void AddLegacyPorts(Machine& m);

}  // namespace sim::hw
