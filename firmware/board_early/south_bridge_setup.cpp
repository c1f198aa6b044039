#include "firmware/board_early/south_bridge_setup.h"

#include "firmware/board_early/board_services.h"
#include "firmware/board_early/register_rows.h"
#include "firmware/platform/bounded_wait.h"

namespace board_early {

namespace {

// Root-complex block, then the two management-engine interface windows, then the ACPI and GPIO
// I/O ranges: later rows rely on nothing earlier, but later steps rely on all of them.
constexpr RegisterRow kHubWindows[] = {
    WriteRow(CfgAt(0, 31, 0, 0xF0), 32, kRcba | 1),
    WriteRow(CfgAt(0, 22, 0, 0x10), 32, kMeWindow0),
    WriteRow(CfgAt(0, 22, 0, 0x04), 16, 0x0006),
    WriteRow(CfgAt(0, 22, 1, 0x10), 32, kMeWindow1),
    WriteRow(CfgAt(0, 22, 1, 0x04), 16, 0x0006),
    WriteRow(Lpc(0x40), 16, kPmBase),
    WriteRow(Lpc(0x44), 8, 0x80),
    WriteRow(Lpc(0x48), 16, kGpioBase),
    WriteRow(Lpc(0x4C), 8, 0x10),
};

// Interrupt control, then per-device interrupt pins (32-bit rows, a nibble a function, 1..4 =
// INTA#..INTD#) and routes (16-bit rows, a nibble a pin, 0..7 = PIRQA#..PIRQH#).
constexpr RegisterRow kInterruptRouting[] = {
    OrRow(0x31FE, 16, 0x0300),
    OrRow(0x3410, 32, 0x00000060),
    OrRow(0x3428, 32, 0x00000001),
    WriteRow(0x3100, 32, 0x03243200),
    WriteRow(0x3108, 32, 0x00014321),
    WriteRow(0x310C, 32, 0x43214321),
    WriteRow(0x3110, 32, 0x00000001),
    WriteRow(0x3114, 32, 0x00004321),
    WriteRow(0x3118, 32, 0x00000001),
    WriteRow(0x3124, 16, 0x2321),
    WriteRow(0x3128, 32, 0x00000001),
    WriteRow(0x3140, 16, 0x0230),
    WriteRow(0x3144, 16, 0x2037),
    WriteRow(0x3146, 16, 0x3210),
    WriteRow(0x3148, 16, 0x3216),
    WriteRow(0x314C, 16, 0x3250),
    WriteRow(0x3150, 16, 0x7654),
    WriteRow(0x3158, 16, 0x0006, RowWhen::Series2Only),
    WriteRow(0x315C, 16, 0x1230),
    WriteRow(0x3164, 16, 0x5544, RowWhen::Series2Only),
    WriteRow(0x3160, 16, 0x3210),
    WriteRow(0x3168, 16, 0x0007, RowWhen::Series2Only),
};

// General-purpose event enables off, by series.
constexpr RegisterRow kEventEnables[] = {
    WriteRow(kPmBase + 0x9C, 32, 0x00000000, RowWhen::Series2Only),
    WriteRow(kGpioBase + 0x50, 32, 0xFFFFFFFF, RowWhen::Series2Only),
    WriteRow(kPmBase + 0x28, 32, 0x00000000, RowWhen::NotSeries2),
    WriteRow(kPmBase + 0x2C, 32, 0x00000000, RowWhen::NotSeries2),
    WriteRow(kPmBase + 0x3A, 16, 0xFFFF, RowWhen::NotSeries2),
};

// The divider chain held in reset with updates halted, then restarted: the RTC's own repair.
struct CmosRow {
  UINT8 reg;
  UINT8 andMask;
  UINT8 orValue;
  bool readModifyWrite;
};
constexpr CmosRow kRtcRestart[] = {
    {kRtcRegisterA, 0x00, 0x66, false},  // divider chain in reset
    {kRtcRegisterB, 0xFF, 0x80, true},   // updates halted
    {kRtcRegisterA, 0x00, 0x26, false},  // 32.768 kHz divider, 1024 Hz periodic rate
    {kRtcRegisterB, 0x7F, 0x00, true},   // updates resumed
};
constexpr UINT8 kRtcUpdateInProgress = 0x80;
constexpr UINT8 kRtcInvalid = 0xFF;

constexpr UINT16 kGenPmCon3StaleMask = 0x0202;
constexpr UINT8 kGenPmCon2Bit1 = 1u << 1;
constexpr UINT16 kGenPmCon3AfterG3 = 1u << 0;  // set: stay off when power returns

}  // namespace

void OpenHubWindows() { ApplyRows<Cfg>(kHubWindows, 0, 0); }

void ProgramInterruptRouting(UINT8 series) { ApplyRows<Mem>(kInterruptRouting, kRcba, series); }

void ClearEventEnables(PeiServicesPtr services, UINT8 series) {
  EFI_BOOT_MODE mode = BOOT_WITH_FULL_CONFIGURATION;
  const bool s3 = !EFI_ERROR((*services)->GetBootMode(services, &mode)) && mode == BOOT_ON_S3_RESUME;
  if (!s3) Io::Write16(kPm1Enable, 0x0000);  // an S3 resume keeps its wake enables
  ApplyRows<Io>(kEventEnables, 0, series);
}

void ClearStalePowerState() {
  const UINT16 v = Cfg::Read16(kLpcGenPmCon3);
  if ((v & kGenPmCon3StaleMask) != 0 || (Io::Read16(kPm1Status) & kPm1StatusPowerButtonOverride) != 0) {
    Cfg::Write16(kLpcGenPmCon3, v);
    Io::Write16(kPm1Status, kPm1StatusPowerButtonOverride);
    Io::Write16(kPm1Status, kPm1StatusWake);
    Io::Write16(kPm1Control, static_cast<UINT16>(Io::Read16(kPm1Control) & 0xE3FF));
  }
  const UINT8 b = Cfg::Read8(kLpcGenPmCon2);
  if (b & kGenPmCon2Bit1) Cfg::Write8(kLpcGenPmCon2, static_cast<UINT8>(b & ~kGenPmCon2Bit1));
}

void CheckAndRepairRtc(PeiServicesPtr services) {
  const UINT16 v = Cfg::Read16(kLpcGenPmCon3);
  // Bound: kRtcUpdatePolls reads with a kRtcUpdatePollIntervalUs stall after each busy one; at
  // expiry the clock counts as dead and its divider chain is restarted below.
  const fwlib::WaitResult wait = fwlib::PollUntil(
      [] { return (CmosRead(kRtcRegisterA) & kRtcUpdateInProgress) == 0; }, kRtcUpdatePolls,
      kRtcUpdatePollIntervalUs, [services](UINT32 us) { StallUs(services, us); });
  const bool powerLost = (v & kGenPmCon3RtcPowerLost) != 0;
  if (!powerLost && !wait.timedOut) return;
  if (powerLost) {
    Cfg::Write16(kLpcGenPmCon3, static_cast<UINT16>(v & ~kGenPmCon3RtcPowerLost));
    CmosWrite(kRtcDayOfMonth, kRtcInvalid);
    CmosWrite(kRtcHours, kRtcInvalid);
  }
  for (const CmosRow& row : kRtcRestart) {
    const UINT8 old = row.readModifyWrite ? CmosRead(row.reg) : 0;
    CmosWrite(row.reg, static_cast<UINT8>((old & row.andMask) | row.orValue));
  }
}

void ApplyAfterPowerLoss(UINT8 afterPowerLoss) {
  UINT16 v = Cfg::Read16(kLpcGenPmCon3);
  if (afterPowerLoss == 0) v |= kGenPmCon3AfterG3;
  else v &= static_cast<UINT16>(~kGenPmCon3AfterG3);
  Cfg::Write16(kLpcGenPmCon3, v);
}

}  // namespace board_early
