// SATA lane tables (sideband port 0xEA) per class group, and the tuning tables that place the
// board's per-port, per-speed transmitter values.
#pragma once
#include "firmware/hub_init/lane_table_builder.h"

namespace hub_init::sata_tables {

inline constexpr std::uint8_t kPortEA = 0xEA;
inline constexpr std::uint16_t kCommonBlock[] = {0x8000};  // never filtered

// Lane blocks of the SATA ports.
inline constexpr std::uint16_t kLanes8CFixed[] = {0x2400, 0x2600, 0x0800, 0x0A00};  // ports 0..3
inline constexpr std::uint16_t kLanes8CShared[] = {0x2000, 0x2200};                 // ports 4, 5
inline constexpr std::uint16_t kLanes9C[] = {0x2000, 0x2200, 0x2400, 0x2600};       // ports 3..0

// A shared lane whose strap bit is set belongs to PCI Express: its rows are skipped and its SATA
// port stays off.
inline constexpr LaneCondition kSharedLanes8C[] = {{0x2000, 0x10, 0x00}, {0x2200, 0x20, 0x00}};
inline constexpr LaneCondition kSharedLanes9C[] = {
    {0x2000, 0x10, 0x00}, {0x2200, 0x20, 0x00}, {0x2400, 0x40, 0x00}, {0x2600, 0x80, 0x00}};

// --- S1 (series 1 fixed lanes, not filtered) ----------------------------------------------
inline constexpr LaneSetting kS1Class0Common[] = {{0x008, 0x00FFFFFF, 0x1C000000}, {0x00C, 0xFFFF8000, 0x00002B50}};
inline constexpr LaneSetting kS1Class0Lanes[] = {
    {0x0A4, 0xFFCF00FF, 0x00308300}, {0x0AC, 0xFFFFFFCF, 0x00000020}, {0x088, 0xFFFF00FF, 0x00008000},
    {0x094, 0x7FFFFFFF, 0x80000000}, {0x140, 0xFF000000, 0x00180918}, {0x144, 0xFF000000, 0x00140918},
    {0x148, 0xFF000000, 0x00140918}, {0x150, 0xC0FFFFFF, 0x02000000}, {0x154, 0xFFC0FFFF, 0x00020000},
    {0x010, 0x0000FFFF, 0x0D510000}, {0x000, 0x30FCFFFF, 0xCF030000}, {0x008, 0x00039EF7, 0xEA6C6108},
    {0x018, 0x0000FCFF, 0x38250100}, {0x028, 0x00E0FFFF, 0x580E0000}, {0x038, 0xFFFFFFF0, 0x0000000D},
    {0x040, 0xE0FFFFFF, 0x01000000}, {0x02C, 0xFFFDFFFF, 0x00020000}, {0x01C, 0xFFFF83FF, 0x00002400},
    {0x100, 0xFFFF1FC1, 0x00004008}, {0x17C, 0xFFF0C0FF, 0x00003F00},
};
inline constexpr LaneSetting kS1Classes1To3Common[] = {{0x008, 0x00FFFFFF, 0x1C000000}};
inline constexpr LaneSetting kS1Classes1To3Lanes[] = {
    {0x008, 0x00039EF7, 0xEA6C6108}, {0x038, 0xFFFFFFF0, 0x0000000D}, {0x040, 0xE0FFFFFF, 0x01000000},
    {0x010, 0x0000FFFF, 0x0D510000}, {0x02C, 0xFFFDF7FF, 0x00020000}, {0x018, 0x0000FCFF, 0x38250100},
    {0x000, 0x30FCFFFF, 0xCF030000}, {0x028, 0x00E0FFFF, 0x580E0000}, {0x01C, 0xFFFF83FF, 0x00002400},
    {0x08C, 0xFF00FFFF, 0x00800000}, {0x0A4, 0xFFCF00FF, 0x00308300}, {0x0AC, 0xFFFFFFCF, 0x00000020},
    {0x140, 0xFF000000, 0x00140718}, {0x144, 0xFF000000, 0x00140998}, {0x148, 0xFF000000, 0x00140998},
    {0x17C, 0xFCFFFFFF, 0x03000000}, {0x178, 0xFFFFE0FF, 0x00001800}, {0x10C, 0xFFC7FFF0, 0x00000005},
};
inline constexpr auto kS1Class0 =
    Concat(OverBlocks(kPortEA, kS1Class0Common, kCommonBlock), OverBlocks(kPortEA, kS1Class0Lanes, kLanes8CFixed));
inline constexpr auto kS1Classes1To3 = Concat(OverBlocks(kPortEA, kS1Classes1To3Common, kCommonBlock),
                                              OverBlocks(kPortEA, kS1Classes1To3Lanes, kLanes8CFixed));
static_assert(kS1Class0.kCount == 82 && kS1Classes1To3.kCount == 73);

// --- S2 (shared lanes, filtered) ----------------------------------------------------------
// Class 0: the lane settings of S1 class 0 with a different 0x02C setting.
inline constexpr auto kS2Class0Settings = WithSetting(kS1Class0Lanes, {0x02C, 0xFFFDF8FF, 0x00020100});
inline constexpr LaneSetting kS2Classes1To3Settings[] = {
    {0x008, 0x00039EF7, 0xEA6C6108}, {0x038, 0xFFFFFFF0, 0x0000000D}, {0x02C, 0xFFFDF0FF, 0x00020100},
    {0x040, 0xE0FFFFFF, 0x01000000}, {0x010, 0x0000FFFF, 0x0D510000}, {0x018, 0x0000FCFF, 0x38250100},
    {0x000, 0x30FCFFFF, 0xCF030000}, {0x028, 0x00E0FFFF, 0x580E0000}, {0x01C, 0xFFFF83FF, 0x00002400},
    {0x08C, 0xFF00FFFF, 0x00800000}, {0x0A4, 0xFFCF00FF, 0x00308300}, {0x0AC, 0xFFFFFFCF, 0x00000020},
    {0x140, 0xFF000000, 0x00140718}, {0x144, 0xFF000000, 0x00140998}, {0x148, 0xFF000000, 0x00140998},
    {0x17C, 0xFCFFFFFF, 0x03000000}, {0x178, 0xFFFFE0FF, 0x00001800}, {0x10C, 0xFFC7FFF0, 0x00000005},
};
inline constexpr LaneSetting kS2Classes4To6Common[] = {{0x008, 0x00FFFFFF, 0x1C000000}};
inline constexpr LaneSetting kS2Classes4To6Settings[] = {
    {0x008, 0x00039EF7, 0xEA6C6108}, {0x038, 0xFFFFFFF0, 0x0000000D}, {0x02C, 0xFFFDF0FF, 0x00020100},
    {0x040, 0xE0FFFFFF, 0x01000000}, {0x010, 0x0000FFFF, 0x55510000}, {0x140, 0xFF000000, 0x00140718},
    {0x144, 0xFF000000, 0x00140998}, {0x148, 0xFF000000, 0x00140998}, {0x17C, 0xFCFFFFFF, 0x03000000},
    {0x08C, 0xFF00FFFF, 0x00800000}, {0x0A4, 0xFFCF00FF, 0x00308300}, {0x0AC, 0xFFFFFFCF, 0x00000020},
    {0x018, 0x0000FCFF, 0x38250100}, {0x000, 0x30FCFFFF, 0xCF030000}, {0x028, 0x00E0FFFF, 0x580E0000},
    {0x01C, 0xFFFF83FF, 0x00002400}, {0x178, 0xFFFFE0FF, 0x00001800}, {0x10C, 0xFFC7FFF0, 0x00000005},
};
inline constexpr auto kS2Class0 = OverBlocks(kPortEA, kS2Class0Settings, kLanes8CShared);
inline constexpr auto kS2Classes1To3 = OverBlocks(kPortEA, kS2Classes1To3Settings, kLanes8CShared);
inline constexpr auto kS2Classes4To6 = Concat(OverBlocks(kPortEA, kS2Classes4To6Common, kCommonBlock),
                                              OverBlocks(kPortEA, kS2Classes4To6Settings, kLanes9C));
static_assert(kS2Class0.kCount == 40 && kS2Classes1To3.kCount == 36 && kS2Classes4To6.kCount == 73);

// --- S3 (series 1 fixed lanes, not filtered) and S4 (shared lanes, filtered) ----------------
// The 0x090 value differs by device ID: variant a and variant b.
inline constexpr std::uint32_t kS3ValueA = 0x00003E67;
inline constexpr std::uint32_t kS3ValueB = 0x00004C5A;
inline constexpr std::uint16_t kS3S4DeviceIdsA[] = {0x8C41, 0x8C49, 0x8C4B, 0x8C4F, 0x9C41, 0x9C42,
                                                    0x9C43, 0x9C44, 0x9C45, 0x9C46, 0x9C47};

template <std::uint32_t V>
inline constexpr LaneSetting kS3Class0Settings[] = {{0x090, 0xFFFF0000, V}, {0x08C, 0xFF00FFFF, 0x00800000}};
template <std::uint32_t V>
inline constexpr LaneSetting kS3Classes1To6Settings[] = {{0x090, 0xFFFF0000, V}};

// [variant][class group]
struct S3S4Variant {
  LaneRows S3[3];
  LaneRows S4[3];
};
template <std::uint32_t V>
inline constexpr auto kS3Class0 = OverBlocks(kPortEA, kS3Class0Settings<V>, kLanes8CFixed);
template <std::uint32_t V>
inline constexpr auto kS3Classes1To3 = OverBlocks(kPortEA, kS3Classes1To6Settings<V>, kLanes8CFixed);
template <std::uint32_t V>
inline constexpr auto kS4Class0 = OverBlocks(kPortEA, kS3Class0Settings<V>, kLanes8CShared);
template <std::uint32_t V>
inline constexpr auto kS4Classes1To3 = OverBlocks(kPortEA, kS3Classes1To6Settings<V>, kLanes8CShared);
template <std::uint32_t V>
inline constexpr auto kS4Classes4To6 = OverBlocks(kPortEA, kS3Classes1To6Settings<V>, kLanes9C);
static_assert(kS3Class0<kS3ValueA>.kCount == 8 && kS3Classes1To3<kS3ValueA>.kCount == 4);
static_assert(kS4Class0<kS3ValueA>.kCount == 4 && kS4Classes1To3<kS3ValueA>.kCount == 2 &&
              kS4Classes4To6<kS3ValueA>.kCount == 4);

template <std::uint32_t V>
inline constexpr S3S4Variant kS3S4 = {
    {kS3Class0<V>.View(), kS3Classes1To3<V>.View(), {nullptr, 0}},
    {kS4Class0<V>.View(), kS4Classes1To3<V>.View(), kS4Classes4To6<V>.View()},
};
inline constexpr const S3S4Variant* kS3S4Variants[] = {&kS3S4<kS3ValueA>, &kS3S4<kS3ValueB>};

// S1 and S2 by class group.
inline constexpr LaneRows kS1[] = {kS1Class0.View(), kS1Classes1To3.View(), {nullptr, 0}};
inline constexpr LaneRows kS2[] = {kS2Class0.View(), kS2Classes1To3.View(), kS2Classes4To6.View()};

// --- Tuning --------------------------------------------------------------------------------
// Fields that receive the tuning value (AND 0x3F), per generation. The tuning registers sit in
// the upper half of each lane block, next to the S1 settings at + 0x150 and + 0x154 that preset
// the same fields.
inline constexpr TuningPattern kTuningPattern[] = {
    {0, 0x154, 0xFFFFC0FF}, {0, 0x158, 0xFFFFFFC0},  // first generation
    {1, 0x154, 0xC0FFFFC0},                          // second generation
    {2, 0x150, 0xC0FFFFFF}, {2, 0x154, 0xFFC0FFFF},  // third generation
};
inline constexpr std::uint8_t kTuningGenerations = 3;
inline constexpr SataLane kTuningA8C[] = {{0, 0x2400}, {1, 0x2600}, {2, 0x0800}, {3, 0x0A00}};
inline constexpr SataLane kTuningB8C[] = {{4, 0x2000}, {5, 0x2200}};
inline constexpr SataLane kTuningB9C[] = {{0, 0x2600}, {1, 0x2400}, {2, 0x2200}, {3, 0x2000}};
inline constexpr auto kTuningA = TuningOverLanes(kPortEA, kTuningPattern, kTuningA8C, kTuningGenerations);
inline constexpr auto kTuningBClasses1To3 = TuningOverLanes(kPortEA, kTuningPattern, kTuningB8C, kTuningGenerations);
inline constexpr auto kTuningBClasses4To6 = TuningOverLanes(kPortEA, kTuningPattern, kTuningB9C, kTuningGenerations);
static_assert(kTuningA.kCount == 20 && kTuningBClasses1To3.kCount == 10 && kTuningBClasses4To6.kCount == 20);
// g-major: the first rows are the first generation of every port.
static_assert(kTuningA.Rows[0].Key == 0x000 && kTuningA.Rows[2].Key == 0x100 && kTuningA.Rows[8].Key == 0x001);
static_assert(kTuningA.Rows[8].Address == 0xEA002554);

// By class group: class 0 has no tuning table.
inline constexpr TuningRows kTuningPassA[] = {{nullptr, 0}, kTuningA.View(), {nullptr, 0}};
inline constexpr TuningRows kTuningPassB[] = {{nullptr, 0}, kTuningBClasses1To3.View(), kTuningBClasses4To6.View()};

}  // namespace hub_init::sata_tables
