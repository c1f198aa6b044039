// The options record: the user's setup choices that the hub policy is built from. Byte-packed and
// private to the board entry (one instance on its stack); only the fields below are consumed.
#pragma once
#include <cstddef>

#include "firmware/include/pi_pei.h"

namespace board_early {

struct HubSetupOptions {
  UINT8 LanEnable;  // 0x00
  UINT8 Reserved0[0x19];
  UINT8 RootPortEnable[8];  // 0x1A
  UINT8 Reserved1[0x68];
  UINT8 RootPortSpeed[8];      // 0x8A: 0 no limit, 1 first generation
  UINT8 RootPortGen1Probe[8];  // 0x92
  UINT8 Reserved2[0x42];
  UINT8 AfterPowerLoss;  // 0xDC: 0 stay off when power returns
  UINT8 Port80Route;     // 0xDD
  UINT8 UsbSupport;      // 0xDE
  UINT8 XhciSetting;     // 0xDF
  UINT8 Reserved3;
  UINT8 EhciSetting[2];     // 0xE1
  UINT8 UsbPerPortSetting;  // 0xE3
  UINT8 Reserved4;
  UINT8 Usb2PortSetting[14];  // 0xE5
  UINT8 XhciFlagA;            // 0xF3
  UINT8 XhciFlagB;            // 0xF4
  UINT8 XhciFlagC;            // 0xF5
  UINT8 Usb2RouteSelect;      // 0xF6
  UINT8 Usb2Route[14];        // 0xF7
  UINT8 Usb3RouteSelect;      // 0x105
  UINT8 Usb3Route[6];         // 0x106
  UINT8 Reserved5;
  UINT8 SataMode;  // 0x10D
  UINT8 Reserved6[0x5C];
  UINT8 MemoryThrottlingStrap;  // 0x16A: from the flash descriptor, not from "Setup"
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
inline constexpr UINT32 kSetupBufferSize = 1126;

// Option builder: defaults, then the "Setup" bytes.
void BuildOptions(PeiServicesPtr services, HubSetupOptions* options);
// The option that comes from the flash descriptor rather than from "Setup". The descriptor is
// read through the root-complex block, so this runs once the hub windows are open: before that
// the block does not decode and the strap would read as all ones.
void ReadOptionStraps(HubSetupOptions* options);

// One option translator: copies what it knows from the setup buffer (null when "Setup" was not
// read) into the options record.
using OptionTranslator = void (*)(PeiServicesPtr services, HubSetupOptions* options, const UINT8* setup);

}  // namespace board_early
