// The hub's ACPI I/O block at the base the LPC bridge decodes. The power-management timer at + 8
// is a free-running 24-bit counter at 3.579545 MHz derived from the virtual clock. PM1 status,
// enable and control and the SMI registers sit in the resume well: a warm reset keeps them, so a
// board can describe how the platform went to sleep. The APM command port 0xB2 raises a
// software SMI, which shows as the APM status bit in SMI_STS.
#pragma once
#include "sim/hw/device.h"
#include "sim/hw/devices/lpc_bridge.h"
#include "sim/hw/machine.h"

namespace sim::hw {

namespace acpi {
inline constexpr std::uint32_t kPm1Status = 0x00, kPm1Enable = 0x02, kPm1Control = 0x04, kPmTimer = 0x08,
                               kGpe0Status = 0x20, kGpe0Enable = 0x28, kSmiEnable = 0x30, kSmiStatus = 0x34,
                               kAltGpSmiEnable = 0x38, kAltGpSmiStatus = 0x3A, kGpe0Status2 = 0x80,
                               kGpe0Enable2 = 0x90;
inline constexpr std::uint64_t kPmTimerHz = 3'579'545;
inline constexpr std::uint32_t kSmiEnableApm = 1u << 5, kSmiEnableEndOfSmi = 1u << 1;
inline constexpr std::uint32_t kSmiStatusApm = 1u << 5;
// + 0x3C bit 1 opens the USB controllers' per-port disable registers to writes.
inline constexpr std::uint32_t kUsbPortDisableControl = 0x3C;
inline constexpr std::uint16_t kUsbPortDisableWritable = 1u << 1;
}  // namespace acpi

namespace signals {
inline constexpr const char* kUsbPortDisablesWritable = "hub.usb_port_disables_writable";
}  // namespace signals

class AcpiBlock : public RegisterBlockDevice {
 public:
  // Sized for the largest layout; the LPC bridge decodes as much of it as the hub has.
  AcpiBlock(const VirtualClock& clock, Signal& portDisablesWritable);
  void PlatformReset(ResetKind kind) override;
  bool Poke(std::uint32_t offset, unsigned width, std::uint32_t value) override;

  // The timer's value at a virtual time (24 bits).
  static std::uint32_t PmTimerAt(std::uint64_t ns);
  // The same, carried on from the last reading: a poll reads the timer every few hundred ns, and
  // a 64-bit division per reading is most of what a 32-bit host spends on the poll.
  std::uint32_t PmTimerNow() const;

  // Fault: the end-of-SMI bit never reads back set (as when another SMI is pending at once).
  void SetEndOfSmiSticks(bool sticks) { endOfSmiSticks_ = sticks; }
  // A software SMI raised through the APM command port.
  void RaiseApmSmi();
  std::uint32_t SoftwareSmis() const { return softwareSmis_; }

 private:
  void DriveSignals() { portDisablesWritable_.Drive(Regs().Get(acpi::kUsbPortDisableControl, 2) & acpi::kUsbPortDisableWritable); }
  const VirtualClock& clock_;
  Signal& portDisablesWritable_;
  bool endOfSmiSticks_ = true;
  // ticks(ns) = floor(ns * kPmTimerHz / 1e9): the last reading's time, ticks and remainder. The
  // ticks are kept modulo 2^32, which keeps the 24 bits the timer shows exact.
  mutable std::uint64_t timerNs_ = 0;
  mutable std::uint32_t timerTicks_ = 0, timerRest_ = 0;
  std::uint32_t softwareSmis_ = 0;
};

// Ports 0xB2 (APM command) and 0xB3 (APM status): a write to 0xB2 raises a software SMI when
// SMI_EN enables it.
class ApmPorts : public RegisterBlockDevice {
 public:
  explicit ApmPorts(AcpiBlock& acpi);

 private:
  AcpiBlock& acpi_;
};

// Board section "hub"/"acpi": pm1_status, pm1_enable, pm1_control (the state the platform slept
// in), end_of_smi_sticks.
struct AcpiSettings {
  std::uint16_t pm1Status = 0, pm1Enable = 0;
  std::uint32_t pm1Control = 0;
  bool endOfSmiSticks = true;
};
AcpiBlock& AddAcpiBlock(Machine& m, const AcpiSettings& settings);

}  // namespace sim::hw
