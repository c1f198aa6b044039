// The hub's EHCI controllers 0:29.0 and 0:26.0: configuration registers and the registers of the
// memory window their BAR places.
#pragma once
#include "firmware/platform/pci_config.h"
#include "firmware/platform/registers/register.h"

namespace regs::ehci {

inline constexpr std::uint32_t kDevices[2] = {29, 26};
constexpr std::uint32_t Controller(std::uint32_t index, std::uint32_t bus = 0) {
  return pci::Offset(bus, kDevices[index], 0, 0);
}

// Configuration.
inline constexpr Reg32 kVendorDevice{0x00};  // all ones: no controller answers
inline constexpr Reg16 kCommand{0x04};
inline constexpr std::uint16_t kMemoryDecode = 0x0002;
inline constexpr std::uint16_t kDecodeAndMaster = 0x0006;
inline constexpr Reg32 kBar{0x10};
inline constexpr std::uint32_t kBarAddress = 0xFFFFFFF0;  // a memory BAR's low bits are type flags
inline constexpr Reg8 kPortDisable{0x64};  // bit per port
inline constexpr Reg32 kChangeStatus{0x6C};
inline constexpr std::uint32_t kChangeStatusBits = 0xE0000000;
inline constexpr Reg32 kOverCurrentMap{0x74};
inline constexpr Reg16 kConfig78Low{0x78};
inline constexpr Reg32 kConfig78{0x78};
inline constexpr Reg16 kRedirect{0x7A};  // bit 8
inline constexpr std::uint16_t kRedirectEnable = 0x0100;
inline constexpr Reg32 kConfig7C{0x7C};
inline constexpr Reg16 kAccessControl{0x80};  // bit 0 opens the capability fields for writing
inline constexpr std::uint16_t kAccessControlOpen = 0x0001;
inline constexpr Reg32 kConfig88{0x88};
inline constexpr Reg32 kConfig8C{0x8C};

// Memory window.
inline constexpr Reg32 kStructuralParams{0x04};  // bits 3:0 port count, 15:12 companions
inline constexpr Reg32 kUsbCommand{0x20};
inline constexpr Reg16 kUsbCommand16{0x20};
inline constexpr std::uint32_t kHostControllerReset = 1u << 1;
inline constexpr Reg32 kConfigFlag{0x60};  // 1: ports routed to this controller

}  // namespace regs::ehci
