#include "firmware/board_early/policy_builder.h"
#include "firmware/board_early/variables.h"
#include "firmware/include/guids.h"

namespace board_early {

namespace {

// A value chosen by the trace length N: value1 when N < below1, else value2 when N < below2, else
// otherwise (a bound of 0 is not used).
struct ByLength {
  std::uint16_t Below1;
  std::uint8_t Value1;
  std::uint16_t Below2;
  std::uint8_t Value2;
  std::uint8_t Otherwise;
};
constexpr ByLength Fixed(std::uint8_t v) { return {0, 0, 0, 0, v}; }
constexpr ByLength Below(std::uint16_t n, std::uint8_t v, std::uint8_t otherwise) { return {n, v, 0, 0, otherwise}; }
constexpr ByLength Below(std::uint16_t n1, std::uint8_t v1, std::uint16_t n2, std::uint8_t v2, std::uint8_t otherwise) {
  return {n1, v1, n2, v2, otherwise};
}
constexpr std::uint8_t Evaluate(const ByLength& b, std::uint16_t n) {
  if (b.Below1 != 0 && n < b.Below1) return b.Value1;
  if (b.Below2 != 0 && n < b.Below2) return b.Value2;
  return b.Otherwise;
}

// One row per location group; the first row whose group holds the location decides.
struct TuneRow {
  std::uint8_t Locations;  // bit L: location code L; kAnyLocation matches every code
  ByLength TuneA;
  ByLength TuneB;
};
constexpr std::uint8_t At(std::uint8_t location) { return static_cast<std::uint8_t>(1u << location); }
constexpr std::uint8_t kAnyLocation = 0xFF;

struct TuneTable {
  const std::uint16_t* Ids;
  std::uint32_t IdCount;
  const TuneRow* Rows;
  std::uint32_t RowCount;
};

constexpr std::uint16_t kDesktopIds[] = {0x8C42, 0x8C44, 0x8C46, 0x8C4A, 0x8C4C, 0x8C4E, 0x8C50, 0x8C5C};
constexpr TuneRow kDesktopRows[] = {
    {At(0), Fixed(4), Below(0x80, 2, 0x130, 3, 4)},
    {kAnyLocation, Fixed(3), Fixed(2)},
};
constexpr std::uint16_t kMobileIds[] = {0x8C41, 0x8C49, 0x8C4B, 0x8C4F};
constexpr TuneRow kMobileRows[] = {
    {At(5), Fixed(5), Fixed(2)},
    {At(2), Fixed(4), Below(0x50, 1, 2)},
    {kAnyLocation, Below(0x70, 5, 6), Below(0x100, 2, 3)},
};
constexpr TuneRow kSeries2Rows[] = {
    {static_cast<std::uint8_t>(At(0) | At(3)), Below(0x70, 5, 6), Below(0x100, 2, 3)},
    {At(2), Fixed(4), Below(0x50, 1, 2)},
    {kAnyLocation, Fixed(5), Fixed(2)},
};

template <class T, std::uint32_t N>
constexpr std::uint32_t CountOf(const T (&)[N]) { return N; }

constexpr TuneTable kTuneTables[] = {
    {kDesktopIds, CountOf(kDesktopIds), kDesktopRows, CountOf(kDesktopRows)},
    {kMobileIds, CountOf(kMobileIds), kMobileRows, CountOf(kMobileRows)},
    {fwlib::kHubSeries9CIds, CountOf(fwlib::kHubSeries9CIds), kSeries2Rows, CountOf(kSeries2Rows)},
};

// Built-in board values.
constexpr std::uint8_t kUsb2OcPins[kHubPolicyUsb2Ports] = {0, 0, 1, 8, 8, 2, 3, 3, 4, 4, 5, 5, 6, 6};
constexpr std::uint8_t kUsb3OcPins[kHubPolicyUsb3Ports] = {0, 0, 1, 1, 2, 2};
constexpr std::uint16_t kUsb2PortLength = 0x100;
constexpr std::uint32_t kUsb2PortAtLocation0 = 6;

// Route select: 1 every port to EHCI, 2 every port to xHCI, anything else per port.
constexpr std::uint8_t Route(std::uint8_t select, std::uint8_t perPort) { return select == 1 ? 0 : select == 2 ? 1 : perPort; }

constexpr std::uint32_t kMeBiosExtensionSetupSize = 26;
constexpr std::uint32_t kMeRedirectByte = 14;

}  // namespace

UsbTune Usb2PortTuning(std::uint16_t deviceId, std::uint8_t location, std::uint16_t length) {
  for (const TuneTable& table : kTuneTables) {
    bool listed = false;
    for (std::uint32_t i = 0; i < table.IdCount; ++i) listed = listed || table.Ids[i] == deviceId;
    if (!listed) continue;
    for (std::uint32_t r = 0; r < table.RowCount; ++r) {
      const TuneRow& row = table.Rows[r];
      const bool matches = row.Locations == kAnyLocation || (location < 8 && (row.Locations & At(location)) != 0);
      if (matches) return {Evaluate(row.TuneA, length), Evaluate(row.TuneB, length)};
    }
  }
  return {0, 0};  // a hub without a tuning table leaves the port untuned
}

void BuildUsbPolicy(PeiServicesPtr services, const HubSetupOptions& o, HubUsbConfig& usb, std::uint8_t series,
                    std::uint16_t deviceId, EFI_BOOT_MODE& bootMode) {
  const fwlib::HubPortCounts counts = fwlib::PortCountsOf(series);
  const bool series1 = series == fwlib::HubSeries8C;
  const bool series2 = series == fwlib::HubSeries9C;

  // 1. USB at all: not on an S4 resume or a recovery boot unless the user forced it (value 2).
  usb.UsbEnable = o.UsbSupport;
  RefreshBootMode(services, bootMode);
  if (usb.UsbEnable == 1 && (bootMode == BOOT_ON_S4_RESUME || bootMode == BOOT_IN_RECOVERY_MODE)) usb.UsbEnable = 0;
  if (usb.UsbEnable == 0) return;

  // 2. Redirection from the management engine's own setup.
  usb.Ehci1Redirect = 0;
  usb.Ehci2Redirect = 0;
  std::uint8_t me[kMeBiosExtensionSetupSize];
  if (ReadVariable(services, kMeBiosExtensionSetupName, guids::kMeBiosExtensionSetupGuid, me, sizeof(me)).Ok) {
    usb.Ehci1Redirect = me[kMeRedirectByte] & 1;
    usb.Ehci2Redirect = me[kMeRedirectByte] & 1;
  }

  // 3. EHCI controllers; never both off.
  usb.EhciEnable[0] = o.EhciSetting[0] & 1;
  usb.EhciEnable[1] = series2 ? 0 : (o.EhciSetting[1] & 1);
  if (usb.EhciEnable[0] == 0 && usb.EhciEnable[1] == 0) {
    usb.EhciEnable[0] = 1;
    if (series2) usb.EhciEnable[1] = 1;
  }

  // 4, 5. USB 2.0 ports.
  usb.PerPortControl = o.UsbPerPortSetting & 1;
  for (std::uint32_t j = 0; j < counts.Usb2Ports; ++j) {
    HubUsb2Port& port = usb.Usb2Port[j];
    port.Enable = o.UsbPerPortSetting != 0 ? (o.Usb2PortSetting[j] & 1) : 1;
    usb.Usb2OcPin[j] = kUsb2OcPins[j];
    port.Length = kUsb2PortLength;
    port.Location = j == kUsb2PortAtLocation0 ? 0 : 1;
    const UsbTune tune = Usb2PortTuning(deviceId, port.Location, port.Length);
    port.TuneA = tune.TuneA;
    port.TuneB = tune.TuneB;
  }

  // 6 to 9. xHCI mode and controls.
  std::uint8_t mode = o.XhciSetting & kXhciModeMask;
  if (mode == 1) {
    usb.EhciEnable[0] = 0;
    if (series1) usb.EhciEnable[1] = 0;
  }
  std::uint8_t control = 0;
  if (o.XhciSetting == 3 || (o.XhciFlagA & 1)) control |= kXhciControlBit2;
  if (o.XhciSetting == 4) {
    mode = 2;
    control |= kXhciControlBit4;
  }
  if (o.XhciFlagB & 1) control |= kXhciControlBit5;
  if (o.XhciFlagC & 1) control |= kXhciControlBit6;
  usb.XhciControl = static_cast<std::uint8_t>(control | mode);

  // 10, 11. Port routing and USB 3.0 over-current pins.
  for (std::uint32_t j = 0; j < counts.Usb2Ports; ++j) usb.Usb2PortRoute[j] = Route(o.Usb2RouteSelect, o.Usb2Route[j]);
  for (std::uint32_t k = 0; k < counts.Usb3Ports; ++k) {
    usb.Usb3PortRoute[k] = Route(o.Usb3RouteSelect, o.Usb3Route[k]);
    usb.Usb3OcPin[k] = kUsb3OcPins[k];
  }
}

}  // namespace board_early
