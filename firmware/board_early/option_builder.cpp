/*
 * Produces the options record in layers: zeros, then a default for each byte named in one table,
 * then the bytes of the "Setup" variable if it could be read. The same table drives both the
 * defaults and the copy, and a few special cases are applied after the copy. One option comes from
 * a flash descriptor strap instead; ReadOptionStraps sets it and has to run after BuildOptions,
 * which clears the whole record.
 */
#include "firmware/board_early/board_access.h"
#include "firmware/board_early/flash_descriptor.h"
#include "firmware/board_early/hub_setup_options.h"
#include "firmware/board_early/variables.h"
#include "firmware/include/guids.h"
#include "firmware/platform/buffers.h"

namespace board_early {

namespace {

// A run of option bytes: `count` bytes from option offset `option`, with their default and the
// "Setup" byte each is copied from (kNoSource: not from "Setup").
struct OptionRun {
  std::uint16_t Option;
  std::uint8_t Count;
  std::uint8_t DefaultValue;
  // Offset of the first source byte; the rest of the run follows it. Usb2PortSetting, with 14
  // bytes from 510, takes bytes 510 to 523.
  std::uint16_t SetupByte;
};
constexpr std::uint16_t kNoSource = 0xFFFF;

// Bytes that no run covers, such as the reserved gaps, stay zero.
constexpr OptionRun kOptionRuns[] = {
    {offsetof(HubSetupOptions, LanEnable), 1, 1, 281},
    {offsetof(HubSetupOptions, RootPortEnable), 8, 1, 307},
    {offsetof(HubSetupOptions, RootPortSpeed), 8, 0, 419},
    {offsetof(HubSetupOptions, RootPortGen1Probe), 8, 0, 427},
    {offsetof(HubSetupOptions, AfterPowerLoss), 1, 2, 501},
    {offsetof(HubSetupOptions, Port80Route), 1, 0, 502},
    {offsetof(HubSetupOptions, UsbSupport), 1, 0, 503},
    {offsetof(HubSetupOptions, XhciSetting), 1, 3, 504},
    {offsetof(HubSetupOptions, EhciSetting), 2, 1, 506},
    {offsetof(HubSetupOptions, UsbPerPortSetting), 1, 0, 508},
    {offsetof(HubSetupOptions, Usb2PortSetting), 14, 1, 510},
    {offsetof(HubSetupOptions, XhciFlagA), 1, 1, 524},
    {offsetof(HubSetupOptions, XhciFlagB), 1, 1, 525},
    {offsetof(HubSetupOptions, XhciFlagC), 1, 0, 526},
    {offsetof(HubSetupOptions, Usb2RouteSelect), 1, 1, 527},
    {offsetof(HubSetupOptions, Usb2Route), 14, 0, 528},
    {offsetof(HubSetupOptions, Usb3RouteSelect), 1, 1, 542},
    {offsetof(HubSetupOptions, Usb3Route), 6, 0, 543},
    {offsetof(HubSetupOptions, SataMode), 1, 0, 134},
    {offsetof(HubSetupOptions, MemoryThrottlingStrap), 1, 0, kNoSource},
};

constexpr std::uint16_t kSetupLanForcedOff = 1104;  // nonzero turns the LAN off whatever byte 281 says
constexpr std::uint16_t kSetupSataModeSeries2 = 135;

// Checks the table only. The single offsets 1104 and 135 are outside it and must be kept below
// kSetupBufferSize by hand.
static_assert([] {
  for (const OptionRun& r : kOptionRuns)
    if (r.Option + r.Count > sizeof(HubSetupOptions) ||
        (r.SetupByte != kNoSource && r.SetupByte + r.Count > kSetupBufferSize))
      return false;
  return true;
}(), "every option run lies inside the options record and the setup buffer");

// Run offsets count bytes from the start of the record, so the record is addressed as a byte
// array.
std::uint8_t* Bytes(HubSetupOptions* options) { return reinterpret_cast<std::uint8_t*>(options); }

void TranslateSetupBytes(PeiServicesPtr, HubSetupOptions* options, const std::uint8_t* setup) {
  // "Setup" was not read: the defaults stand.
  if (setup == nullptr) return;
  for (const OptionRun& run : kOptionRuns) {
    if (run.SetupByte == kNoSource) continue;
    for (std::uint32_t i = 0; i < run.Count; ++i) Bytes(options)[run.Option + i] = setup[run.SetupByte + i];
  }
  // Both overrides must come after the loop, which has just filled the same fields from bytes 281
  // and 134. With byte 281 at 1 and byte 1104 at 5, LanEnable ends as 0.
  if (setup[kSetupLanForcedOff] != 0) options->LanEnable = 0;
  if (Series() == fwlib::HubSeries9C) options->SataMode = setup[kSetupSataModeSeries2];
}

// Run in order; the null entry ends the list.
constexpr OptionTranslator kOptionTranslators[] = {&TranslateSetupBytes, nullptr};

// Memory-throttling strap, descriptor section 4 dword 15: bit 14 clear means "throttling wanted".
constexpr std::uint32_t kStrapSelect = 0x403C;
constexpr std::uint32_t kStrapThrottlingOff = 1u << 14;

}  // namespace

void BuildOptions(PeiServicesPtr services, HubSetupOptions* options) {
  fwlib::ZeroBuffer(options, sizeof(*options));
  for (const OptionRun& run : kOptionRuns)
    for (std::uint32_t i = 0; i < run.Count; ++i) Bytes(options)[run.Option + i] = run.DefaultValue;

  std::uint8_t setup[kSetupBufferSize];
  const VariableRead read = ReadVariable(services, kSetupName, guids::kSetupVariableGuid, setup, sizeof(setup));
  // A failed read is passed on as null, so the translators never look at the unfilled stack
  // buffer.
  const std::uint8_t* buffer = read.Ok ? setup : nullptr;
  for (const OptionTranslator* t = kOptionTranslators; *t != nullptr; ++t) (*t)(services, options, buffer);
}

void ReadOptionStraps(HubSetupOptions* options) {
  // Without a valid descriptor the option keeps its default of 0, meaning no throttling.
  if (FlashDescriptorValid()) {
    // The selector is 0x4000 for section 4 plus 15 * 4 = 0x3C for the dword.
    const std::uint32_t strap = ReadDescriptorDword(kStrapSelect);
    // The sense is inverted: a strap of 0x4000 gives 0, and a strap of 0 gives 1.
    options->MemoryThrottlingStrap = (strap & kStrapThrottlingOff) ? 0 : 1;
  }
}

}  // namespace board_early
