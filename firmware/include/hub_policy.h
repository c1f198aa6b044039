// The hub policy: how the board module tells the hub module (and, for Rcba, the agent module) to
// configure the platform controller hub. Built once by BoardEarly from constants, setup options and
// probes, installed as a PPI, and only read afterwards.
//
// This is a memory interface between separately loaded 32-bit modules: field order, widths and
// natural alignment with 32-bit pointers fix the offsets, and every reader relies on them. Each
// record is its own pool allocation of exactly sizeof(record), zero-filled right after allocation,
// so every field the builder leaves alone (including gaps and reserved bits) reads as 0.
//
// Single-bit flags are bit-fields (GCC on IA-32 allocates them from bit 0 upwards within their
// byte); a flag "entry i, bit 0" inside an array is a plain byte whose bit 0 is the meaning.
#pragma once
#include <cstddef>

#include "firmware/include/pi_base.h"

inline constexpr UINT8 kHubPolicyRevision = 4;

// Arrays are sized for the largest hub; entries past the current hub's counts stay 0.
inline constexpr UINT32 kHubPolicyRootPorts = 8;
inline constexpr UINT32 kHubPolicyUsb2Ports = 14;
inline constexpr UINT32 kHubPolicyUsb3Ports = 6;
inline constexpr UINT32 kHubPolicySataPorts = 6;
inline constexpr UINT32 kHubPolicySataGenerations = 3;
inline constexpr UINT32 kHubPolicyEhciControllers = 2;

// Over-current pin value meaning "no pin".
inline constexpr UINT32 kHubUsbNoOcPin = 8;

struct HubLanConfig {
  UINT8 Enable : 1;  // the on-hub gigabit LAN controller is wanted
  UINT8 Reserved : 7;
};
static_assert(sizeof(HubLanConfig) == 1);

struct HubMemoryThrottling {
  UINT8 Enable : 1;  // program the thermal-sensor pin registers
  UINT8 Reserved0 : 7;
  UINT8 PinCtlC : 3;  // control bits 0..2 for thermal-sensor pin C
  UINT8 Reserved1 : 5;
  UINT8 PinCtlD : 3;  // control bits 0..2 for thermal-sensor pin D
  UINT8 Reserved2 : 5;
};
static_assert(sizeof(HubMemoryThrottling) == 3);

struct HubThrottleConfig {
  HubMemoryThrottling* MemoryThrottling;
};
static_assert(sizeof(HubThrottleConfig) == 4);
static_assert(offsetof(HubThrottleConfig, MemoryThrottling) == 0);

struct HubHpetConfig {
  UINT8 Enable;  // the hub module acts only on the value 1
  UINT32 Base;
};
static_assert(sizeof(HubHpetConfig) == 8);
static_assert(offsetof(HubHpetConfig, Enable) == 0);
static_assert(offsetof(HubHpetConfig, Base) == 4);

struct HubSataPortGen {
  UINT8 Value;
  UINT8 Enable;  // Value applies only when this is 1
};
static_assert(sizeof(HubSataPortGen) == 2);

struct HubSataTuning {
  UINT8 Reserved[0x10];
  HubSataPortGen PortGen[kHubPolicySataPorts][kHubPolicySataGenerations];  // [port][generation]
};
static_assert(sizeof(HubSataTuning) == 52);
static_assert(offsetof(HubSataTuning, PortGen) == 0x10);
// entry [p][g] sits at 0x10 + 6p + 2g
static_assert(sizeof(HubSataTuning::PortGen[0]) == 6);

struct HubSataConfig {
  UINT32 Mode;
  HubSataTuning* Tuning;
};
static_assert(sizeof(HubSataConfig) == 8);
static_assert(offsetof(HubSataConfig, Mode) == 0);
static_assert(offsetof(HubSataConfig, Tuning) == 4);

struct HubRootPortConfig {
  UINT32 LinkSpeed[kHubPolicyRootPorts];  // 1: first generation; anything else: no limit
};
static_assert(sizeof(HubRootPortConfig) == 32);
static_assert(offsetof(HubRootPortConfig, LinkSpeed) == 0);

struct HubIoApicConfig {
  UINT8 IoApicId;     // applied only when below 16
  UINT8 RangeSelect;  // low byte of Rcba + 0x31FE
  UINT8 EntryMode : 1;
  UINT8 Reserved : 7;
};
static_assert(sizeof(HubIoApicConfig) == 3);
static_assert(offsetof(HubIoApicConfig, IoApicId) == 0);
static_assert(offsetof(HubIoApicConfig, RangeSelect) == 1);

struct HubBoardData {
  UINT8 EcPresent : 1;
  UINT8 SmmBiosWriteProtect : 1;
  UINT8 Reserved : 6;
  UINT32 TempMmioBase;  // window lent to device BARs while the hub module programs them
};
static_assert(sizeof(HubBoardData) == 8);
static_assert(offsetof(HubBoardData, TempMmioBase) == 4);

struct HubUsb2Port {
  UINT8 Enable : 1;
  UINT8 Reserved : 7;
  UINT8 Location;  // location code 0..5
  UINT16 Length;   // trace length code
  UINT8 TuneA;
  UINT8 TuneB;
};
static_assert(sizeof(HubUsb2Port) == 6);
static_assert(offsetof(HubUsb2Port, Location) == 1);
static_assert(offsetof(HubUsb2Port, Length) == 2);
static_assert(offsetof(HubUsb2Port, TuneA) == 4);
static_assert(offsetof(HubUsb2Port, TuneB) == 5);

// XhciControl bits
inline constexpr UINT8 kXhciModeMask = 0x03;  // bits 1:0
inline constexpr UINT8 kXhciControlBit2 = 1u << 2;
inline constexpr UINT8 kXhciControlBit4 = 1u << 4;
inline constexpr UINT8 kXhciControlBit5 = 1u << 5;
inline constexpr UINT8 kXhciControlBit6 = 1u << 6;

struct HubUsbConfig {
  UINT8 PerPortControl : 1;
  UINT8 Ehci1Redirect : 1;
  UINT8 Ehci2Redirect : 1;
  UINT8 Reserved0 : 5;
  UINT8 Reserved1;
  HubUsb2Port Usb2Port[kHubPolicyUsb2Ports];
  UINT8 EhciEnable[kHubPolicyEhciControllers];  // bit 0; 0:29.0, then 0:26.0
  UINT8 XhciControl;                            // see the kXhci* bits above
  UINT8 Usb2PortRoute[kHubPolicyUsb2Ports];
  UINT8 Usb3PortRoute[kHubPolicyUsb3Ports];
  UINT8 Reserved2[3];
  UINT32 Usb2OcPin[kHubPolicyUsb2Ports];
  UINT32 Usb3OcPin[kHubPolicyUsb3Ports];
  UINT8 UsbEnable;                           // gates everything else in this record
  UINT8 Usb3PortEnable[kHubPolicyUsb3Ports];  // bit 0; read by revision 3 and later
  UINT8 Reserved3;
};
static_assert(sizeof(HubUsbConfig) == 200);
static_assert(offsetof(HubUsbConfig, Reserved1) == 0x01);
static_assert(offsetof(HubUsbConfig, Usb2Port) == 0x02);
static_assert(offsetof(HubUsbConfig, EhciEnable) == 0x56);
static_assert(offsetof(HubUsbConfig, XhciControl) == 0x58);
static_assert(offsetof(HubUsbConfig, Usb2PortRoute) == 0x59);
static_assert(offsetof(HubUsbConfig, Usb3PortRoute) == 0x67);
static_assert(offsetof(HubUsbConfig, Usb2OcPin) == 0x70);
static_assert(offsetof(HubUsbConfig, Usb3OcPin) == 0xA8);
static_assert(offsetof(HubUsbConfig, UsbEnable) == 0xC0);
static_assert(offsetof(HubUsbConfig, Usb3PortEnable) == 0xC1);

struct HubPolicyPpi {
  UINT8 Revision;
  UINT8 BusNumber;
  UINT16 Reserved;
  UINT32 Rcba;
  UINT16 PmBase;    // 0 turns the decode off
  UINT16 GpioBase;  // 0 turns the decode off
  HubLanConfig* LanConfig;
  HubThrottleConfig* ThrottleConfig;
  HubHpetConfig* HpetConfig;
  UINT32 Port80ToPci;  // nonzero routes port 0x80 cycles to PCI
  HubSataConfig* SataConfig;
  HubRootPortConfig* RootPortConfig;
  HubIoApicConfig* IoApicConfig;
  HubBoardData* BoardData;
  HubUsbConfig* UsbConfig;
};
static_assert(sizeof(HubPolicyPpi) == 48);
static_assert(offsetof(HubPolicyPpi, Revision) == 0x00);
static_assert(offsetof(HubPolicyPpi, BusNumber) == 0x01);
static_assert(offsetof(HubPolicyPpi, Rcba) == 0x04);
static_assert(offsetof(HubPolicyPpi, PmBase) == 0x08);
static_assert(offsetof(HubPolicyPpi, GpioBase) == 0x0A);
static_assert(offsetof(HubPolicyPpi, LanConfig) == 0x0C);
static_assert(offsetof(HubPolicyPpi, ThrottleConfig) == 0x10);
static_assert(offsetof(HubPolicyPpi, HpetConfig) == 0x14);
static_assert(offsetof(HubPolicyPpi, Port80ToPci) == 0x18);
static_assert(offsetof(HubPolicyPpi, SataConfig) == 0x1C);
static_assert(offsetof(HubPolicyPpi, RootPortConfig) == 0x20);
static_assert(offsetof(HubPolicyPpi, IoApicConfig) == 0x24);
static_assert(offsetof(HubPolicyPpi, BoardData) == 0x28);
static_assert(offsetof(HubPolicyPpi, UsbConfig) == 0x2C);

// Pin the bit positions of the flags too: readers test them as bits of the documented bytes.
// (Clang cannot bit-cast bit-fields in a constant expression; the GCC builds, firmware image
// included, check these.)
#if !defined(__clang__)
namespace hub_policy_layout {
template <UINT32 N>
struct Bytes {
  UINT8 B[N];
};
template <typename R, typename Set>
constexpr UINT8 ByteAfter(Set set, UINT32 index) {
  R r{};
  set(r);
  return __builtin_bit_cast(Bytes<sizeof(R)>, r).B[index];
}
static_assert(ByteAfter<HubLanConfig>([](HubLanConfig& r) { r.Enable = 1; }, 0) == 0x01);
static_assert(ByteAfter<HubMemoryThrottling>([](HubMemoryThrottling& r) { r.Enable = 1; }, 0) == 0x01);
static_assert(ByteAfter<HubMemoryThrottling>([](HubMemoryThrottling& r) { r.PinCtlC = 7; }, 1) == 0x07);
static_assert(ByteAfter<HubMemoryThrottling>([](HubMemoryThrottling& r) { r.PinCtlD = 3; }, 2) == 0x03);
static_assert(ByteAfter<HubIoApicConfig>([](HubIoApicConfig& r) { r.EntryMode = 1; }, 2) == 0x01);
static_assert(ByteAfter<HubBoardData>([](HubBoardData& r) { r.EcPresent = 1; }, 0) == 0x01);
static_assert(ByteAfter<HubBoardData>([](HubBoardData& r) { r.SmmBiosWriteProtect = 1; }, 0) == 0x02);
static_assert(ByteAfter<HubUsb2Port>([](HubUsb2Port& r) { r.Enable = 1; }, 0) == 0x01);
static_assert(ByteAfter<HubUsbConfig>([](HubUsbConfig& r) { r.PerPortControl = 1; }, 0) == 0x01);
static_assert(ByteAfter<HubUsbConfig>([](HubUsbConfig& r) { r.Ehci1Redirect = 1; }, 0) == 0x02);
static_assert(ByteAfter<HubUsbConfig>([](HubUsbConfig& r) { r.Ehci2Redirect = 1; }, 0) == 0x04);
}  // namespace hub_policy_layout
#endif
