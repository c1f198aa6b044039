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
inline constexpr Reg16 kBridgeControl{0x3E};
inline constexpr std::uint16_t kVgaRouting = 0x0018;
inline constexpr Reg32 kLinkCapabilities{0xAC};
inline constexpr Field32 kMaxLinkSpeed{0x0000000F};
inline constexpr Reg16 kLinkControl{0xB0};
inline constexpr Reg8 kLinkControl8{0xB0};
inline constexpr std::uint8_t kLinkDisable = 0x10;
inline constexpr std::uint16_t kRetrainLink = 1u << 5;
inline constexpr Reg8 kSlotStatus{0xBA};
inline constexpr std::uint8_t kPresenceDetect = 1u << 6;
inline constexpr Reg16 kLinkControl2{0xD0};
inline constexpr Field16 kTargetLinkSpeed{0x000F};
inline constexpr Reg16 kLinkStatus2D2{0xD2};
inline constexpr std::uint16_t kEqualizationComplete = 1u << 1;
inline constexpr Reg16 kLinkStatus2{0x11A};
inline constexpr std::uint16_t kLinkStatus2Bit1 = 1u << 1;
inline constexpr Reg32 kLinkState{0x214};
inline constexpr Field32 kLinkStateField{0x000F0000};  // bits 19:16
// The width the port trains to, bits 4:0 (0x1F: as wide as it can).
inline constexpr Reg32 kTrainWidth224{0x224};
inline constexpr Field32 kTrainWidthField{0x0000001F};
inline constexpr std::uint32_t kTrainWidthAny = 0x1F;
inline constexpr Reg32 kControl25C{0x25C};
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
inline constexpr Reg32 kBundle91C{0x91C};
inline constexpr std::uint32_t kBundleStride = 0x20;
// Per lane, 0x10 apart.
inline constexpr Reg32 kLane0A00{0xA00};
inline constexpr std::uint32_t kLaneStride = 0x10;
// Lane calibration control: bits 15, 13 and 11 set while the lanes are sampled.
inline constexpr Reg16 kControlC20{0xC20};
inline constexpr std::uint16_t kCalibrationSampling = 0xA800;
inline constexpr Reg32 kControlC24{0xC24};
inline constexpr Reg16 kLinkRegisterC38{0xC38};
inline constexpr Reg32 kEqualizationD0C{0xD0C};
inline constexpr Reg8 kControlD10{0xD10};
inline constexpr Reg32 kControlD20{0xD20};
inline constexpr Reg32 kEqualizationD98{0xD98};
inline constexpr std::uint32_t kPerformEqualization = 1u << 0;
inline constexpr Reg32 kLanePresets0{0xDA0};  // 0xDA0 to 0xDBC, a dword per lane pair
inline constexpr Reg32 kControlDD8{0xDD8};
inline constexpr std::uint32_t kSlotResetRecovery = 1u << 15;  // set around a recovery by slot reset

}  // namespace regs::graphics_port
