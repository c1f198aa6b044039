// The graphics-port root ports 0:1.0 to 0:1.2: bridge registers, link control and status, and the
// private lane, bundle and equalization registers.
#pragma once
#include "firmware/platform/pci_config.h"
#include "firmware/platform/registers/register.h"

namespace regs::graphics_port {

inline constexpr std::uint32_t kDevice = 1;
inline constexpr std::uint32_t kPorts = 3;
constexpr std::uint32_t Port(std::uint32_t function) { return pci::Offset(0, kDevice, function, 0); }

inline constexpr Reg16 kVendorId{0x00};
inline constexpr Reg32 kBusNumbers{0x18};
// Secondary (bits 15:8) and subordinate (23:16) bus: cleared, or both set to bus 1 for a probe.
inline constexpr std::uint32_t kBusNumbersClear = 0xFF0000FF;
inline constexpr std::uint32_t kBusNumbersProbeKeep = 0xFF0101FF;
inline constexpr std::uint32_t kBusNumbersProbe = 0x00010100;
inline constexpr std::uint32_t kProbeBus = 1;
inline constexpr Reg8 kCapabilityPointer{0x34};
// Link Capabilities: maximum speed in bits 3:0, maximum width in 9:4; writable in these ports.
inline constexpr Reg32 kLinkCapabilities{0xAC};
inline constexpr Field32 kMaxLinkSpeed{0x0000000F};
inline constexpr Field32 kMaxLinkWidth{0x000003F0};
inline constexpr std::uint32_t kLinkCapabilitiesKeep = 0xFFFFFC00;
inline constexpr Reg16 kBridgeControl{0x3E};
inline constexpr std::uint16_t kVgaRouting = 0x0018;
inline constexpr Reg16 kLinkControl{0xB0};
inline constexpr Reg8 kLinkControl8{0xB0};
inline constexpr std::uint8_t kLinkDisable = 0x10;
inline constexpr std::uint16_t kRetrainLink = 1u << 5;
// Link Status: current speed in bits 3:0, negotiated width in 9:4, Link Training in 11.
inline constexpr Reg16 kLinkStatus{0xB2};
inline constexpr Field16 kCurrentLinkSpeed{0x000F};
inline constexpr Field16 kNegotiatedWidth{0x03F0};
inline constexpr std::uint16_t kLinkTraining = 1u << 11;
inline constexpr Reg8 kSlotStatus{0xBA};
inline constexpr std::uint8_t kPresenceDetect = 1u << 6;
inline constexpr Reg16 kLinkControl2{0xD0};
inline constexpr Field16 kTargetLinkSpeed{0x000F};
inline constexpr Reg16 kLinkStatus2{0xD2};
inline constexpr std::uint16_t kEqualizationComplete = 1u << 1;
// VC0 Resource Status: Negotiation Pending stays set while the link has not come up.
inline constexpr Reg16 kVc0ResourceStatus{0x11A};
inline constexpr std::uint16_t kVcNegotiationPending = 1u << 1;
inline constexpr Reg32 kLinkState{0x214};
inline constexpr Field32 kLinkStateField{0x000F0000};  // bits 19:16
inline constexpr std::uint32_t kLinkStateUp = 7;
inline constexpr std::uint32_t kLinkStateDown = 0;
inline constexpr Reg32 kControl22C{0x22C};
inline constexpr std::uint32_t kControl22CKeep = 0xFFFF2020;  // low half becomes 0x2020
inline constexpr std::uint32_t kControl22CValue = 0x00002020;
inline constexpr Reg32 kControl258{0x258};
inline constexpr std::uint32_t kControl258Bit29 = 1u << 29;
// The width the port trains to, bits 4:0 (0x1F: as wide as it can).
inline constexpr Reg32 kTrainWidth224{0x224};
inline constexpr Field32 kTrainWidthField{0x0000001F};
inline constexpr std::uint32_t kTrainWidthAny = 0x1F;
inline constexpr Reg32 kControl25C{0x25C};
inline constexpr std::uint32_t kControl25CBit0 = 1u << 0;  // set at the end of the port step when asked
inline constexpr std::uint32_t kControl25CBit9 = 1u << 9;  // set while a stuck port is retrained
// Read and written back unchanged when the port is prepared.
inline constexpr Reg32 kRewrite308{0x308};
inline constexpr Reg32 kRewrite314{0x314};
inline constexpr Reg32 kRewrite32C{0x32C};
inline constexpr Reg32 kRewrite330{0x330};
inline constexpr Reg32 kControl490{0x490};
inline constexpr std::uint32_t kControl490Bit28 = 1u << 28;
inline constexpr Reg16 kLinkRegister260{0x260};
inline constexpr Reg32 kControl444{0x444};
inline constexpr std::uint32_t kMarginingActive = 1u << 13;  // set while the preset search measures
inline constexpr Reg32 kLaneLayout{0x504};
inline constexpr Field32 kLaneLayoutField{0x00030000};  // bits 17:16
inline constexpr Reg32 kErrorRoute600{0x600};
inline constexpr Reg32 kErrorRoute604{0x604};
inline constexpr Reg32 kErrorRoute630{0x630};
inline constexpr Reg32 kLaneCommand{0x814};  // shared by all sixteen lanes
// Per bundle (two lanes), 0x20 apart.
inline constexpr Reg32 kBundle900{0x900};
inline constexpr Reg32 kBundle904{0x904};
inline constexpr Reg32 kBundle90C{0x90C};
inline constexpr Reg32 kLaneParameter{0x914};
inline constexpr Reg32 kBundle918{0x918};
inline constexpr std::uint32_t kBundle918Bits3To2 = 0x0000000C;
inline constexpr Reg32 kBundle91C{0x91C};
inline constexpr std::uint32_t kBundlePowerDown = 1u << 31;
inline constexpr std::uint32_t kBundleStride = 0x20;
inline constexpr std::uint32_t kBundles = 8;
constexpr Reg32 Bundle(Reg32 first, std::uint32_t bundle) { return Nth(first, bundle, kBundleStride); }
// Per lane, 0x10 apart.
inline constexpr Reg32 kLane0A00{0xA00};
inline constexpr std::uint32_t kLaneA00Deselect = 1u << 9;  // clear on the selected lane only
inline constexpr std::uint32_t kLaneStride = 0x10;
inline constexpr std::uint32_t kLanes = 16;
constexpr Reg32 Lane(Reg32 first, std::uint32_t lane) { return Nth(first, lane, kLaneStride); }
inline constexpr Reg8 kControlC20{0xC20};
inline constexpr std::uint8_t kControlC20Keep = 0xCF;     // bits 5:4 ...
inline constexpr std::uint8_t kControlC20Off = 0x20;      // ... become 2 when the port is switched off
// The same register at 16 bits: bits 15, 13 and 11 set while the lane calibration samples.
inline constexpr Reg16 kControlC20Word{0xC20};
inline constexpr std::uint16_t kCalibrationSampling = 0xA800;
inline constexpr Reg32 kControlC24{0xC24};
inline constexpr std::uint32_t kControlC24Bit5 = 1u << 5;    // early steppings
inline constexpr std::uint32_t kControlC24Bit16 = 1u << 16;  // cleared before the links are awaited
inline constexpr Reg16 kLinkRegisterC38{0xC38};
inline constexpr Reg32 kEqualizationD0C{0xD0C};
inline constexpr Field32 kSelectedLane{0x000F0000};       // bits 19:16
inline constexpr std::uint32_t kLanesReversed = 1u << 20;  // 0:1.0: the lane order is reversed
inline constexpr Reg8 kControlD10{0xD10};
inline constexpr std::uint8_t kControlD10Bit0 = 1u << 0;
inline constexpr Reg32 kControlD14{0xD14};
inline constexpr std::uint32_t kControlD14Bit4 = 1u << 4;
inline constexpr Reg32 kControlD20{0xD20};
inline constexpr std::uint32_t kControlD20Bit30 = 1u << 30;  // set on a port switched off
inline constexpr Reg32 kControlD24{0xD24};
inline constexpr std::uint32_t kControlD24Bit2 = 1u << 2;
inline constexpr Reg32 kEqualizationD98{0xD98};
inline constexpr std::uint32_t kPerformEqualization = 1u << 0;
inline constexpr Reg32 kLanePresets0{0xDA0};  // 0xDA0 to 0xDBC, a dword per lane pair
inline constexpr Reg32 kControlDD8{0xDD8};
inline constexpr std::uint32_t kControlDD8Bit1 = 1u << 1;
inline constexpr std::uint32_t kControlDD8Bit14 = 1u << 14;
inline constexpr std::uint32_t kControlDD8Bit15 = 1u << 15;  // held while the device is reset or retrained

// The device behind a port, probed at bus 1 device 0 function 0 while the bus numbers point there.
constexpr std::uint32_t ProbedDevice() { return pci::Offset(kProbeBus, 0, 0, 0); }
inline constexpr Reg16 kDeviceVendorId{0x00};
inline constexpr Reg32 kDeviceIdentifiers{0x00};  // vendor and device
// In the device's PCI Express capability: Link Capabilities at + 0x0C (speed 3:0, width 9:4).
inline constexpr std::uint32_t kExpressLinkCapabilities = 0x0C;

}  // namespace regs::graphics_port
