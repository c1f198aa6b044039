// The high-speed lane tables of the lane programming step, per class group. Ports 0xE9 and 0xEB
// hold the lanes shared by PCI Express and USB 3.
#pragma once
#include "firmware/hub_init/lane_table_builder.h"

namespace hub_init::lane_tables {

// Expands short setting lists over lists of lane block offsets into constant row arrays, all at
// compile time through OverBlocks. L1 rows go to port 0xEB and the others to port 0xE9. Rows come
// out setting by setting, so the order inside a settings list is the order in which ApplyLaneRows
// would write them. L2, L3 and L4 end in arrays of views indexed by class group, while the L3
// conditions are kept apart, to be put into a LaneFilter.
inline constexpr std::uint8_t kPortE9 = 0xE9;
inline constexpr std::uint8_t kPortEB = 0xEB;

// --- L1: class 0 only ---------------------------------------------------------------------
inline constexpr LaneSetting kL1Settings[] = {{0x090, 0xFFFF00FF, 0x00005100}};
inline constexpr std::uint16_t kL1Blocks[] = {0x2000, 0x2200, 0x0400, 0x0600};
// The first row has address 0xEB002090 and replaces only bits 15:8, with 0x51.
inline constexpr auto kL1 = OverBlocks(kPortEB, kL1Settings, kL1Blocks);
static_assert(kL1.kCount == 4);

// --- L2: every row ------------------------------------------------------------------------
inline constexpr std::uint16_t kL2Blocks0To3[] = {0x3000, 0x3200, 0x1400, 0x1600};
inline constexpr std::uint16_t kL2Blocks4To6[] = {0x2000, 0x2200};

inline constexpr LaneSetting kL2Class0Settings[] = {
    {0x140, 0xFF000000, 0x00040998}, {0x16C, 0xFFFFFF00, 0x0000003F}, {0x168, 0xFEFFF0C3, 0x00000A28},
    {0x14C, 0xFF00FFFF, 0x00140000}, {0x164, 0xFFFF0FFF, 0x00005000}, {0x170, 0xFFFFFFE7, 0x00000000},
    {0x1CC, 0xFFFFEBF8, 0x00001401},
};
// Unlike class 0, which rewrites the low 24 bits of 0x140, this list only clears bit 23 there, and
// 0x14C also covers bits 15:8.
inline constexpr LaneSetting kL2Classes1To3Settings[] = {
    {0x1CC, 0xFFFFEBF8, 0x00001407}, {0x168, 0xFEFFF0C3, 0x00000A28}, {0x16C, 0xFFFFFF00, 0x0000003F},
    {0x14C, 0xFF0000FF, 0x00120500}, {0x114, 0xC7FFF8FF, 0x00000100}, {0x164, 0xFFFF0FFF, 0x00005000},
    {0x170, 0xFFFFFFE7, 0x00000000}, {0x038, 0xFFFFFFF0, 0x0000000B}, {0x140, 0xFF7FFFFF, 0x00000000},
};
// Adds 0x014 to the values for classes 1 to 3 and moves 0x114 behind 0x170.
inline constexpr LaneSetting kL2Classes4To6Settings[] = {
    {0x1CC, 0xFFFFEBF8, 0x00001407}, {0x168, 0xFEFFF0C3, 0x00000A28}, {0x16C, 0xFFFFFF00, 0x0000003F},
    {0x14C, 0xFF0000FF, 0x00120500}, {0x164, 0xFFFF0FFF, 0x00005000}, {0x170, 0xFFFFFFE7, 0x00000000},
    {0x114, 0xC7FFF8FF, 0x00000100}, {0x038, 0xFFFFFFF0, 0x0000000B}, {0x014, 0xFFFF01FF, 0x00006600},
    {0x140, 0xFF7FFFFF, 0x00000000},
};
// Rows 0 to 3 are setting 0x140 on each block in turn: 0xE9003140, 0xE9003340, 0xE9001540,
// 0xE9001740.
inline constexpr auto kL2Class0 = OverBlocks(kPortE9, kL2Class0Settings, kL2Blocks0To3);
inline constexpr auto kL2Classes1To3 = OverBlocks(kPortE9, kL2Classes1To3Settings, kL2Blocks0To3);
inline constexpr auto kL2Classes4To6 = OverBlocks(kPortE9, kL2Classes4To6Settings, kL2Blocks4To6);
// Settings times blocks: 7 * 4, 9 * 4 and 10 * 2. This catches a lost or extra entry, but not a
// wrong value.
static_assert(kL2Class0.kCount == 28 && kL2Classes1To3.kCount == 36 && kL2Classes4To6.kCount == 20);

// --- L3: rows of the strap-dependent lane blocks ------------------------------------------
inline constexpr std::uint16_t kL3Blocks0To3[] = {0x2C00, 0x2E00};
inline constexpr std::uint16_t kL3Blocks4To6[] = {0x2400, 0x2600};

// The L2 class 0 sequence with 0x144 and 0x02C added.
inline constexpr LaneSetting kL3Class0Settings[] = {
    {0x140, 0xFF000000, 0x00040998}, {0x16C, 0xFFFFFF00, 0x0000003F}, {0x144, 0xFFFFFF00, 0x00000014},
    {0x168, 0xFEFFF0C3, 0x00000A28}, {0x14C, 0xFF00FFFF, 0x00140000}, {0x164, 0xFFFF0FFF, 0x00005000},
    {0x170, 0xFFFFFFE7, 0x00000000}, {0x1CC, 0xFFFFEBF8, 0x00001401}, {0x02C, 0xFFFFF8FF, 0x00000100},
};
inline constexpr LaneSetting kL3Classes1To3Settings[] = {
    {0x02C, 0xFFFFF8FF, 0x00000100}, {0x1CC, 0xFFFFEBF8, 0x00001407}, {0x168, 0xFEFFF0C3, 0x00000A28},
    {0x16C, 0xFFFFFF00, 0x0000003F}, {0x14C, 0xFF0000FF, 0x00120500}, {0x114, 0xC7FFF8FF, 0x00000100},
    {0x164, 0xFFFF0FFF, 0x00005000}, {0x170, 0xFFFFFFE7, 0x00000000}, {0x038, 0xFFFFFFF0, 0x0000000B},
    {0x140, 0xFF7FFFFF, 0x00000000},
};
inline constexpr LaneSetting kL3Classes4To6Settings[] = {
    {0x1CC, 0xFFFFEBF8, 0x00001407}, {0x168, 0xFEFFF0C3, 0x00000A28}, {0x02C, 0xFFFFF8FF, 0x00000100},
    {0x16C, 0xFFFFFF00, 0x0000003F}, {0x14C, 0xFF0000FF, 0x00120500}, {0x164, 0xFFFF0FFF, 0x00005000},
    {0x170, 0xFFFFFFE7, 0x00000000}, {0x114, 0xC7FFF8FF, 0x00000100}, {0x038, 0xFFFFFFF0, 0x0000000B},
    {0x014, 0xFFFF01FF, 0x00006600}, {0x140, 0xFF7FFFFF, 0x00000000},
};
inline constexpr auto kL3Class0 = OverBlocks(kPortE9, kL3Class0Settings, kL3Blocks0To3);
inline constexpr auto kL3Classes1To3 = OverBlocks(kPortE9, kL3Classes1To3Settings, kL3Blocks0To3);
inline constexpr auto kL3Classes4To6 = OverBlocks(kPortE9, kL3Classes4To6Settings, kL3Blocks4To6);
static_assert(kL3Class0.kCount == 18 && kL3Classes1To3.kCount == 20 && kL3Classes4To6.kCount == 22);

// L3 blocks are used only when the straps give them to these lanes.
inline constexpr LaneCondition kL3Conditions8C[] = {{0x2C00, 0x0C, 0x08}, {0x2E00, 0x03, 0x02}};
// Strap byte 0x0A admits both blocks; 0x0B rejects 0x2400, because 0x0B AND 0x03 is 3. Pair this
// list with kL3Blocks4To6 only: LaneAllowed passes blocks that no condition names, so the 8C list
// would filter nothing here.
inline constexpr LaneCondition kL3Conditions9C[] = {{0x2400, 0x03, 0x02}, {0x2600, 0x0C, 0x08}};

// --- L4: one row, chosen by the lane-select dword -----------------------------------------
inline constexpr LaneSetting kL4Settings[] = {{0x008, 0x0FFFFEFF, 0xE0000100}};
// Row i is lane block 0x2E00 - 0x200 * i.
inline constexpr std::uint16_t kL4Blocks0To3[] = {0x2E00, 0x2C00, 0x2A00, 0x2800, 0x2600, 0x2400, 0x2200, 0x2000};
// Row i is lane block 0x0800 + 0x200 * i.
inline constexpr std::uint16_t kL4Blocks4To6[] = {0x0800, 0x0A00, 0x0C00, 0x0E00, 0x1000, 0x1200};
// With a single setting, the row index equals the block index: row 3 is 0xE9002808. A second
// setting would break selection by row.
inline constexpr auto kL4Classes0To3 = OverBlocks(kPortE9, kL4Settings, kL4Blocks0To3);
inline constexpr auto kL4Classes4To6 = OverBlocks(kPortE9, kL4Settings, kL4Blocks4To6);
static_assert(kL4Classes0To3.kCount == 8 && kL4Classes4To6.kCount == 6);

// By class group (index: ClassGroup).
inline constexpr LaneRows kL2[] = {kL2Class0.View(), kL2Classes1To3.View(), kL2Classes4To6.View()};
// Three entries only, so ClassGroup::None must be ruled out before indexing, as SataSetup does for
// its tables.
inline constexpr LaneRows kL3[] = {kL3Class0.View(), kL3Classes1To3.View(), kL3Classes4To6.View()};
// The first two groups share one table of 8 rows, but the third has 6, so a row index must be
// checked against the chosen view's Count.
inline constexpr LaneRows kL4[] = {kL4Classes0To3.View(), kL4Classes0To3.View(), kL4Classes4To6.View()};

}  // namespace hub_init::lane_tables
