#include "firmware/board_early/south_bridge_setup.h"

#include "firmware/board_early/board_services.h"
#include "firmware/platform/bounded_wait.h"
#include "firmware/platform/registers/gpio.h"
#include "firmware/platform/registers/hub_functions.h"
#include "firmware/platform/wait_report.h"
#include "firmware/platform/status.h"

namespace board_early {

namespace {

using fwlib::AndThenOrRow;
using fwlib::OrRow;
using fwlib::RowWhen;
using fwlib::WriteRow;

// Root-complex block, then the two management-engine interface windows, then the ACPI and GPIO
// I/O ranges: later rows rely on nothing earlier, but later steps rely on all of them. Applied at
// configuration offset 0, so each row names its function.
constexpr std::uint32_t kMgmt0 = regs::mgmt::Interface(0);
constexpr std::uint32_t kMgmt1 = regs::mgmt::Interface(1);
constexpr fwlib::RegisterRow kHubWindows[] = {
    WriteRow(32, kLpc + lpc::kRcba.Offset, kRcba | lpc::kRcbaEnable),
    WriteRow(32, kMgmt0 + regs::mgmt::kBar.Offset, kMeWindow0),
    WriteRow(16, kMgmt0 + regs::mgmt::kCommand.Offset, regs::mgmt::kMemoryAndMaster),
    WriteRow(32, kMgmt1 + regs::mgmt::kBar.Offset, kMeWindow1),
    WriteRow(16, kMgmt1 + regs::mgmt::kCommand.Offset, regs::mgmt::kMemoryAndMaster),
    WriteRow(16, kLpc + lpc::kPmBase16.Offset, kPmBase),
    WriteRow(8, kLpc + lpc::kAcpiControl.Offset, lpc::kAcpiDecodeEnable),
    WriteRow(16, kLpc + lpc::kGpioBase16.Offset, kGpioBase),
    WriteRow(8, kLpc + lpc::kGpioControl.Offset, lpc::kGpioDecodeEnable),
};

// Interrupt control, then per-device interrupt pins (32-bit rows, a nibble a function, 1..4 =
// INTA#..INTD#) and routes (16-bit rows, a nibble a pin, 0..7 = PIRQA#..PIRQH#). At Rcba.
constexpr fwlib::RegisterRow kInterruptRouting[] = {
    OrRow(rcba::kIoApicControl, 0x0300),
    OrRow(rcba::kGeneralControl, 0x00000060),
    OrRow(rcba::kResetControl, 0x00000001),
    WriteRow(rcba::kPinsD31, 0x03243200),
    WriteRow(rcba::kPinsD29, 0x00014321),
    WriteRow(rcba::kPinsD28, 0x43214321),
    WriteRow(rcba::kPinsD27, 0x00000001),
    WriteRow(rcba::kPinsD26, 0x00004321),
    WriteRow(rcba::kPinsD25, 0x00000001),
    WriteRow(rcba::kPinsD22, 0x2321),
    WriteRow(rcba::kPinsD20, 0x00000001),
    WriteRow(rcba::kRouteD31, 0x0230),
    WriteRow(rcba::kRouteD29, 0x2037),
    WriteRow(rcba::kRouteD28, 0x3210),
    WriteRow(rcba::kRouteD27, 0x3216),
    WriteRow(rcba::kRouteD26, 0x3250),
    WriteRow(rcba::kRouteD25, 0x7654),
    WriteRow(rcba::kRouteD24, 0x0006, RowWhen::Series9C),
    WriteRow(rcba::kRouteD22, 0x1230),
    WriteRow(rcba::kRouteD23, 0x5544, RowWhen::Series9C),
    WriteRow(rcba::kRouteD20, 0x3210),
    WriteRow(rcba::kRouteD21, 0x0007, RowWhen::Series9C),
};

// General-purpose event enables off, by series. At I/O address 0: the rows name their range.
constexpr fwlib::RegisterRow kEventEnables[] = {
    WriteRow(32, kPmBase + acpi::kGpe0Enable9C.Offset, 0x00000000, RowWhen::Series9C),
    WriteRow(32, kGpioBase + regs::gpio::kEventEnable.Offset, 0xFFFFFFFF, RowWhen::Series9C),
    WriteRow(32, kPmBase + acpi::kGpe0Enable28.Offset, 0x00000000, RowWhen::NotSeries9C),
    WriteRow(32, kPmBase + acpi::kGpe0Enable2C.Offset, 0x00000000, RowWhen::NotSeries9C),
    WriteRow(16, kPmBase + acpi::kAltGpiSmiEnable.Offset, 0xFFFF, RowWhen::NotSeries9C),
};

// The divider chain held in reset with updates halted, then restarted: the RTC's own repair.
// CMOS registers by number, applied through the CMOS bus (index with NMI masked, then data).
constexpr fwlib::RegisterRow kRtcRestart[] = {
    WriteRow(8, legacy::kRtcRegisterA, 0x66),             // divider chain in reset
    AndThenOrRow(8, legacy::kRtcRegisterB, 0xFF, 0x80),   // updates halted
    WriteRow(8, legacy::kRtcRegisterA, 0x26),             // 32.768 kHz divider, 1024 Hz periodic rate
    AndThenOrRow(8, legacy::kRtcRegisterB, 0x7F, 0x00),   // updates resumed
};
constexpr std::uint8_t kRtcInvalid = 0xFF;

// CMOS as a bus, so the RTC rows go through the one row loop.
struct CmosBus {
  using Address = std::uint8_t;
  template <class T>
  static T Read(Address reg) { return CmosRead(reg); }
  template <class T>
  static void Write(Address reg, T value) { CmosWrite(reg, static_cast<std::uint8_t>(value)); }
};
using Cmos = reg::Verbs<CmosBus>;

}  // namespace

void OpenHubWindows() { fwlib::ApplyRows<Cfg>(kHubWindows, 0, 0); }

void ProgramInterruptRouting(std::uint8_t series) { fwlib::ApplyRows<Mem>(kInterruptRouting, kRcba, series); }

void ClearEventEnables(PeiServicesPtr services, std::uint8_t series) {
  EFI_BOOT_MODE mode = BOOT_WITH_FULL_CONFIGURATION;
  const bool s3 = !EFI_ERROR((*services)->GetBootMode(services, &mode)) && mode == BOOT_ON_S3_RESUME;
  if (!s3) Io::Write(kPmBase, acpi::kPm1Enable, std::uint16_t{0x0000});  // an S3 resume keeps its wake enables
  fwlib::ApplyRows<Io>(kEventEnables, 0, series);
}

void ClearStalePowerState() {
  const std::uint16_t v = Cfg::Read(kLpc, lpc::kGenPmCon3);
  if ((v & lpc::kGenPmCon3StaleMask) != 0 ||
      (Io::Read(kPmBase, acpi::kPm1Status) & acpi::kPm1StatusPowerButtonOverride) != 0) {
    Cfg::Write(kLpc, lpc::kGenPmCon3, v);  // write-1-to-clear: the bits found set are cleared
    Io::Write(kPmBase, acpi::kPm1Status, acpi::kPm1StatusPowerButtonOverride);
    Io::Write(kPmBase, acpi::kPm1Status, acpi::kPm1StatusWake);
    Io::And(kPmBase, acpi::kPm1Control16, static_cast<std::uint16_t>(~acpi::kPm1SleepTypeMask));
  }
  // Written only when set; nothing follows from whether it was.
  static_cast<void>(Cfg::UpdateIfDifferent(kLpc, lpc::kGenPmCon2Low, static_cast<std::uint8_t>(~lpc::kGenPmCon2Bit1),
                                           std::uint8_t{0}));
}

void CheckAndRepairRtc(PeiServicesPtr services) {
  const std::uint16_t v = Cfg::Read(kLpc, lpc::kGenPmCon3);
  // Bound: kRtcUpdatePolls reads with a kRtcUpdatePollIntervalUs stall after each busy one; at
  // expiry the clock counts as dead and its divider chain is restarted below.
  const fwlib::WaitResult wait = fwlib::PollUntil(
      [] { return (CmosRead(legacy::kRtcRegisterA) & legacy::kRtcUpdateInProgress) == 0; }, kRtcUpdatePolls,
      kRtcUpdatePollIntervalUs, [services](std::uint32_t us) { return StallUs(services, us); });
  if (wait.TimedOut) fwlib::ReportWaitExpired(services, wait_codes::kRtcUpdate);
  const bool powerLost = (v & lpc::kGenPmCon3RtcPowerLost) != 0;
  if (!powerLost && !wait.TimedOut) return;
  if (powerLost) {
    Cfg::Write(kLpc, lpc::kGenPmCon3, static_cast<std::uint16_t>(v & ~lpc::kGenPmCon3RtcPowerLost));
    CmosWrite(legacy::kRtcDayOfMonth, kRtcInvalid);
    CmosWrite(legacy::kRtcHours, kRtcInvalid);
  }
  fwlib::ApplyRows<Cmos>(kRtcRestart, 0, 0);
}

void ApplyAfterPowerLoss(std::uint8_t afterPowerLoss) {
  if (afterPowerLoss == 0) Cfg::Or(kLpc, lpc::kGenPmCon3, lpc::kGenPmCon3AfterG3);
  else Cfg::And(kLpc, lpc::kGenPmCon3, static_cast<std::uint16_t>(~lpc::kGenPmCon3AfterG3));
}

}  // namespace board_early
