// Small fixed-port devices: the post-code port 0x80, the reset control register 0xCF9, NMI
// status and control 0x61, the interval timer 0x40-0x43 and the I/O delay port 0xED.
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
  ResetControl();

 private:
  static void Written(std::uint32_t written);
};

// Port 0x61: bits 3:0 (speaker, timer 2 gate, SERR# and IOCHK# NMI disables) are writable, the
// status bits 7:4 read-only.
class NmiStatusControl : public RegisterBlockDevice {
 public:
  NmiStatusControl() : RegisterBlockDevice("nmi-sc", 1) { Regs().Define({0, 1, 0x00, 0xF0, 0, "NMI_SC"}); }
};

// The interval timer's counters 0-2 (0x40-0x42) and its control word (0x43). What the firmware
// leaves behind is the programming of a counter: the last control word and reload byte written.
class IntervalTimer : public RegisterBlockDevice {
 public:
  IntervalTimer() : RegisterBlockDevice("interval-timer", 4) {}
};

// Port 0xED: a write that goes nowhere and takes one I/O cycle; reads float high.
class IoDelayPort : public RegisterBlockDevice {
 public:
  IoDelayPort() : RegisterBlockDevice("io-delay", 1, 0xFF) { Regs().Define({0, 1, 0xFF, 0xFF, 0, "IO_DELAY"}); }
};

void AddLegacyPorts(Machine& m);

}  // namespace sim::hw
