// The options record: the user's setup choices that the hub policy is built from. Byte-packed and
// private to the board entry (one instance on its stack); only the fields below are consumed.
#pragma once
#include <cstdint>
#include <cstddef>

#include "firmware/include/pi_pei.h"

namespace board_early {

struct HubSetupOptions {
  std::uint8_t LanEnable;  // 0x00
  std::uint8_t Reserved0[0x19];
  std::uint8_t RootPortEnable[8];  // 0x1A
  std::uint8_t Reserved1[0x68];
  std::uint8_t RootPortSpeed[8];      // 0x8A: 0 no limit, 1 first generation
  std::uint8_t RootPortGen1Probe[8];  // 0x92
  std::uint8_t Reserved2[0x42];
  std::uint8_t AfterPowerLoss;  // 0xDC: 0 stay off when power returns
  std::uint8_t Port80Route;     // 0xDD
  std::uint8_t UsbSupport;      // 0xDE
  std::uint8_t XhciSetting;     // 0xDF
  std::uint8_t Reserved3;
  std::uint8_t EhciSetting[2];     // 0xE1
  std::uint8_t UsbPerPortSetting;  // 0xE3
  std::uint8_t Reserved4;
  std::uint8_t Usb2PortSetting[14];  // 0xE5
  std::uint8_t XhciFlagA;            // 0xF3
  std::uint8_t XhciFlagB;            // 0xF4
  std::uint8_t XhciFlagC;            // 0xF5
  std::uint8_t Usb2RouteSelect;      // 0xF6
  std::uint8_t Usb2Route[14];        // 0xF7
  std::uint8_t Usb3RouteSelect;      // 0x105
  std::uint8_t Usb3Route[6];         // 0x106
  std::uint8_t Reserved5;
  std::uint8_t SataMode;  // 0x10D
  std::uint8_t Reserved6[0x5C];
  std::uint8_t MemoryThrottlingStrap;  // 0x16A: from the flash descriptor, not from "Setup"
};
static_assert(offsetof(HubSetupOptions, LanEnable) == 0x00);
static_assert(offsetof(HubSetupOptions, RootPortEnable) == 0x1A);
static_assert(offsetof(HubSetupOptions, RootPortSpeed) == 0x8A);
static_assert(offsetof(HubSetupOptions, RootPortGen1Probe) == 0x92);
static_assert(offsetof(HubSetupOptions, AfterPowerLoss) == 0xDC);
static_assert(offsetof(HubSetupOptions, Port80Route) == 0xDD);
static_assert(offsetof(HubSetupOptions, UsbSupport) == 0xDE);
static_assert(offsetof(HubSetupOptions, XhciSetting) == 0xDF);
static_assert(offsetof(HubSetupOptions, EhciSetting) == 0xE1);
static_assert(offsetof(HubSetupOptions, UsbPerPortSetting) == 0xE3);
static_assert(offsetof(HubSetupOptions, Usb2PortSetting) == 0xE5);
static_assert(offsetof(HubSetupOptions, XhciFlagA) == 0xF3);
static_assert(offsetof(HubSetupOptions, XhciFlagB) == 0xF4);
static_assert(offsetof(HubSetupOptions, XhciFlagC) == 0xF5);
static_assert(offsetof(HubSetupOptions, Usb2RouteSelect) == 0xF6);
static_assert(offsetof(HubSetupOptions, Usb2Route) == 0xF7);
static_assert(offsetof(HubSetupOptions, Usb3RouteSelect) == 0x105);
static_assert(offsetof(HubSetupOptions, Usb3Route) == 0x106);
static_assert(offsetof(HubSetupOptions, SataMode) == 0x10D);
static_assert(offsetof(HubSetupOptions, MemoryThrottlingStrap) == 0x16A);
static_assert(sizeof(HubSetupOptions) == 0x16B);

// "Setup" is read into a buffer of this size; a larger variable is an error of the read.
inline constexpr std::uint32_t kSetupBufferSize = 1126;

// Option builder: defaults, then the "Setup" bytes.
void BuildOptions(PeiServicesPtr services, HubSetupOptions* options);
// The option that comes from the flash descriptor rather than from "Setup". The descriptor is
// read through the root-complex block, so this runs once the hub windows are open: before that
// the block does not decode and the strap would read as all ones.
void ReadOptionStraps(HubSetupOptions* options);

// One option translator: copies what it knows from the setup buffer (null when "Setup" was not
// read) into the options record.
using OptionTranslator = void (*)(PeiServicesPtr services, HubSetupOptions* options, const std::uint8_t* setup);

}  // namespace board_early
