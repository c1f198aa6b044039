// The private lane registers that the DMI link and the graphics port share: both links are built
// from the same two-lane bundles with the same layout, reached from the base of the link (DmiBar
// for DMI, the configuration space of 0:1.0 for the graphics port). Some lane registers sit
// behind the agent command mailbox (MchBar + 0x6C00) instead; their mailbox addresses are here
// too.
#pragma once
#include "firmware/platform/registers/register.h"

namespace regs::link_lanes {

// Per lane, 0x10 apart.
inline constexpr Reg32 kLaneA00{0xA00};
inline constexpr Reg32 kLaneA04{0xA04};
inline constexpr std::uint32_t kLaneStride = 0x10;
// Per bundle (lanes 2b and 2b + 1), 0x20 apart.
inline constexpr Reg32 kBundle80C{0x80C};
inline constexpr Reg32 kBundle900{0x900};
inline constexpr Reg32 kBundle904{0x904};
inline constexpr Reg32 kBundle90C{0x90C};
inline constexpr Reg32 kBundle910{0x910};
inline constexpr Reg32 kBundle91C{0x91C};
inline constexpr std::uint32_t kBundleStride = 0x20;
// Link-wide. On the graphics port 0xC38 and 0x260 are 16-bit registers of each of the three
// root ports; on DMI they are 32-bit words of the link.
inline constexpr Reg32 kLinkC24{0xC24};
inline constexpr Reg32 kLinkC28{0xC28};
inline constexpr Reg32 kLinkC38{0xC38};
inline constexpr Reg16 kPortC38{0xC38};
inline constexpr Reg32 kLink260{0x260};
inline constexpr Reg16 kPort260{0x260};

// Lane registers behind the agent command mailbox (addresses in its register spaces).
inline constexpr std::uint32_t kMailboxLane8018 = 0x0C008018;
inline constexpr std::uint32_t kMailboxLane8001 = 0x0C008001;
inline constexpr std::uint32_t kMailboxLane88018 = 0x0C088018;
inline constexpr std::uint32_t kMailboxLaneC8018 = 0x0C0C8018;
inline constexpr std::uint32_t kMailboxLaneC8001 = 0x0C0C8001;
inline constexpr std::uint32_t kMailboxLane308803 = 0x0C308803;

}  // namespace regs::link_lanes
