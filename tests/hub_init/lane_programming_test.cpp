// The lane programming step: which tables each hub series and stepping class gets, the strap and
// lane-select filters, the management-controller handshake and its hand-off block, S3 resume.
#include <gtest/gtest.h>

#include <cstring>

#include "firmware/hub_init/mgmt_init_tables.h"
#include "firmware/include/guids.h"
#include "firmware/include/mgmt_init_table_hob.h"
#include "sim/report/report.h"
#include "tests/support/hub_fixture.h"

namespace hubtest {
using namespace testsupport;  // the hub fixture and its queries
namespace {

using sim::hw::Dir;

// One hub identity and the sideband traffic its class must cause. The class comes from the device
// id and the revision together: 0x8C44 is class 0 at revision 0x02, class 3 at 0x05 and class 7 at
// 0x06, while 0x9C43 is already class 4 at 0x02.
struct ClassCase {
  const char* what;
  std::uint16_t deviceId;
  std::uint8_t revision;
  // Counts of writes alone, without the reads paired with them. Each is the sum of the row counts
  // noted beside the cases: for class 0 on port 0xEA, 82 + 40 + 8 + 4 = 134.
  std::size_t e9, eb, ea, ec;   // sideband writes per port
  // A full sideband address: the top byte is the port and the low 16 bits the register, so
  // 0xE90031CC is register 0x31CC on port 0xE9.
  std::uint32_t firstE9;        // first lane row, 0 when none
  std::uint32_t firstEa;        // first SATA row, 0 when none
  std::uint32_t mgmtTableId;    // what the controller holds: the module's table for the class
};

class LaneTablesByClass : public ::testing::TestWithParam<ClassCase> {};

// The overlay gives no straps and no lane select, so the 0xE9 totals contain no L3 or L4 rows.
// Rows of either kind would be added to the counts and break the exact comparison.
TEST_P(LaneTablesByClass, AppliesTheTablesOfItsClassGroup) {
  const ClassCase& c = GetParam();
  char mgmt[64];
  // The controller has to hold the module's own identifier. With a different one the handshake
  // leaves the lanes unprogrammed, and ports 0xE9 and 0xEC would see no writes at all.
  std::snprintf(mgmt, sizeof mgmt, R"("mgmt": {"table_id": "0x%08X"})", c.mgmtTableId);
  const HubBoot boot = BootHub({.overlay = HubOverlay(c.deviceId, c.revision, mgmt), .usbOn = false});
  ASSERT_EQ(boot.Outcome().end, sim::hw::EndReason::Completed) << boot.Outcome().endDetail;
  const auto ops = SidebandOps(boot.Outcome());
  EXPECT_EQ(Writes(ops, 0xE9).size(), c.e9);
  EXPECT_EQ(Writes(ops, 0xEB).size(), c.eb);
  EXPECT_EQ(Writes(ops, 0xEA).size(), c.ea);
  EXPECT_EQ(Writes(ops, 0xEC).size(), c.ec);
  const auto e9 = Writes(ops, 0xE9);
  if (c.firstE9) {
    // An ASSERT, because the next line indexes the vector and must not run when it is empty.
    ASSERT_GE(e9.size(), 4u);
    EXPECT_EQ(e9[0].address, c.firstE9);
  }
  const auto ea = Writes(ops, 0xEA);
  if (c.firstEa) {
    ASSERT_FALSE(ea.empty());
    EXPECT_EQ(ea[0].address, c.firstEa);
  }
  // Every write is a read-modify-write: the read of the same address comes just before it.
  for (std::size_t i = 0; i < ops.size(); ++i) {
    // Reads without a write after them are allowed; the pairing is checked from the write's side.
    // A write at index 0 would have no partner, so the ASSERT also keeps ops[i - 1] in range.
    if (!ops[i].write) continue;
    ASSERT_GT(i, 0u);
    EXPECT_FALSE(ops[i - 1].write);
    EXPECT_EQ(ops[i - 1].address, ops[i].address);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hubs, LaneTablesByClass,
    ::testing::Values(
        // class 0: L1 on port 0xEB, L2 (7 settings x 4 blocks); SATA S1 82, S2 40, S3 8, S4 4
        ClassCase{"series1_class0", 0x8C44, 0x02, 28, 4, 134, 0, 0xE9003140, 0xEA008008, 0x02235679},
        // classes 1-3: L2 36; SATA S1 73, S2 36, S3 4, S4 2
        ClassCase{"series1_class1", 0x8C52, 0x03, 36, 0, 115, 0, 0xE90031CC, 0xEA008008, 0x03296658},
        ClassCase{"series1_class2", 0x8C4E, 0x04, 36, 0, 115, 0, 0xE90031CC, 0xEA008008, 0x03296658},
        ClassCase{"series1_class3", 0x8C44, 0x05, 36, 0, 115, 0, 0xE90031CC, 0xEA008008, 0x03296658},
        // classes 4-6: L2 20 on blocks 0x2000/0x2200; SATA S2 73, S4 4; the fixed 0xEC setting
        ClassCase{"series2_class4", 0x9C43, 0x02, 20, 0, 77, 1, 0xE90021CC, 0xEA008008, 0x1119FBC2},
        ClassCase{"series2_class5", 0x9C41, 0x03, 20, 0, 77, 1, 0xE90021CC, 0xEA008008, 0x1119FBC2},
        ClassCase{"series2_class6", 0x9C47, 0x04, 20, 0, 77, 1, 0xE90021CC, 0xEA008008, 0x1119FBC2},
        // class 7: no table at all; series 2 keeps its fixed sideband setting
        ClassCase{"series1_class7", 0x8C44, 0x06, 0, 0, 0, 0, 0, 0, 0},
        ClassCase{"series2_class7", 0x9C43, 0x05, 0, 0, 0, 1, 0, 0, 0},
        ClassCase{"other_hub", 0x1E44, 0x04, 0, 0, 0, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.what); });

// Pins the nesting of the two loops: settings outside, blocks inside. The 36 writes are 9 settings
// times 4 blocks, so the first four share one register offset and the fifth starts the next
// setting.
TEST(LaneTables, SettingGoesOverItsBlocksBeforeTheNextSetting) {
  const HubBoot boot = BootHub({.overlay = HubOverlay(0x8C44, 0x05, MatchingMgmt(0x8C44, 0x05)), .usbOn = false});
  const auto e9 = Writes(SidebandOps(boot.Outcome()), 0xE9);
  ASSERT_EQ(e9.size(), 36u);
  const std::uint32_t blocks[] = {0x3000, 0x3200, 0x1400, 0x1600};
  // A block spans 0x200 registers, so 0xFE00 keeps the block and 0x1FF the offset in it: 0x31CC is
  // block 0x3000, offset 0x1CC, and 0x33CC is block 0x3200 with the same offset. Eight writes
  // cover two settings and show that the block order repeats.
  for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(e9[i].address & 0xFE00, blocks[i % 4]) << i;
  EXPECT_EQ(e9[0].address & 0x1FF, e9[3].address & 0x1FF);
  EXPECT_NE(e9[3].address & 0x1FF, e9[4].address & 0x1FF);
}

TEST(LaneTables, RowsAreAndThenOrOfTheRegisterContent) {
  const HubBoot boot = BootHub({.overlay = HubOverlay(0x8C44, 0x05, "",
                                                      R"("init": {"sb:0xe9:0x3114": "0xffffffff", "sb:0xe9:0x1638": "0x12345678"})"), .usbOn = false});
  // The order of the two operations shows in the result. From 0xFFFFFFFF the AND clears bits 29:27
  // and 10:8, then the OR puts bit 8 back. With the OR first, bit 8 would be lost and the register
  // would end as 0xC7FFF8FF.
  EXPECT_EQ(boot.Get("sb:0xe9:0x3114"), 0xC7FFF9FFu);  // AND 0xC7FFF8FF, OR 0x100
  EXPECT_EQ(boot.Get("sb:0xe9:0x1638"), 0x1234567Bu);  // AND 0xFFFFFFF0, OR 0xB
  EXPECT_EQ(boot.Get("sb:0xe9:0x31cc"), 0x00001407u);
}

// Revision 0x06 puts 0x8C44 in class 7, which has no lane table, and 0x1E44 belongs to neither
// series. The settings checked here therefore must not depend on a table being found or on the
// series.
TEST(LaneTables, FixedSettingsAreWrittenOnEveryHub) {
  for (std::uint16_t id : {0x8C44, 0x9C43, 0x1E44}) {
    const HubBoot boot = BootHub({.overlay = HubOverlay(id, 0x06), .usbOn = false});
    EXPECT_EQ(boot.Get("mem:0xfed1e088/32"), 0x00109000u) << std::hex << id;
    EXPECT_NE(boot.Get("mem:0xfed1e0ac/32") & (1u << 30), 0u);
    // The mask picks two bits: bit 16 must be set and bit 7 clear. The other bits are not
    // compared.
    EXPECT_EQ(boot.Get("cfg:00:14.0+0xb0/32") & 0x00010080u, 0x00010000u);
  }
}

TEST(LaneTables, SeriesSpecificFixedSettings) {
  // The preset 0xFF makes the kept bits visible: bit 7 is cleared, bit 16 is set and bits 6:0
  // survive, which gives 0x0001007F.
  const HubBoot s1 = BootHub({.overlay = HubOverlay(0x8C44, 0x05, "", R"("init": {"cfg:00:14.0+0xb0/32": "0x000000ff"})"), .usbOn = false});
  EXPECT_EQ(s1.Get("mem:0xfed1e324/32"), 0x00854C74u);
  EXPECT_EQ(s1.Get("mem:0xfed1e340/32") & 0x00FF00FFu, 0x003A001Bu);
  EXPECT_EQ(s1.Get("cfg:00:14.0+0xb0/32"), 0x0001007Fu);
  // Absence is checked in the recorded writes and not in the register, because a write that stored
  // the value already there would leave the register looking untouched.
  EXPECT_TRUE(WritesAt(s1.Outcome(), "mem:0xfed1e60c/16").empty());
  EXPECT_TRUE(WritesAt(s1.Outcome(), "cfg:00:1c.0+0x110/32").empty());

  // The identifier is the one for classes 4 to 6. A mismatch would skip the fixed 0xEC setting,
  // and register 0x0106 would still hold its preset.
  const HubBoot s2 = BootHub({.overlay = HubOverlay(0x9C43, 0x02, R"("mgmt": {"table_id": "0x1119FBC2"})",
                                                    R"("init": {"sb:0xec:0x0106": "0x00000001"})"), .usbOn = false});
  EXPECT_TRUE(WritesAt(s2.Outcome(), "mem:0xfed1e324/32").empty());
  EXPECT_EQ(s2.Get("mem:0xfed1e60c/16"), 0x0010u);
  EXPECT_EQ(s2.Get("sb:0xec:0x0106"), 0x00003101u);
  // Functions 0 to 5 of device 0x1C must all end with the same two values.
  for (int port = 0; port < 6; ++port) {
    const std::string rp = "cfg:00:1c." + std::to_string(port);
    EXPECT_EQ(s2.Get(rp + "+0x110/32"), 0x000031C1u) << port;
    EXPECT_EQ(s2.Get(rp + "+0x104/32"), 0x0017D010u) << port;
  }
}

// --- strap and lane-select filters -------------------------------------------------------

struct FilterCase {
  const char* what;
  std::uint16_t deviceId;
  std::uint8_t revision;
  // Bits 1:0 and bits 3:2 are two separate fields. The value 2 in a field admits the L3 rows of
  // its block, so 0x0A, with 2 in both, admits both blocks. On series 1 the value 1 admits the L4
  // row of that block instead.
  std::uint8_t strap;
  // Bit 19 makes the selection count and bits 18:16 hold the L4 row index: 0x000B0000 is bit 19
  // with index 3, while 0x00030000 has the same index but selects nothing.
  std::uint32_t laneSelect;
  // A is block 0x2C00 on series 1 and 0x2400 on series 2; B is 0x2E00 and 0x2600. The strap fields
  // swap between the series: bits 3:2 govern A on series 1 but B on series 2.
  std::size_t blockA, blockB;   // L3 rows in the two strap-dependent blocks
  std::uint32_t l4Address;      // the L4 row written, 0 for none
};

class LaneFilters : public ::testing::TestWithParam<FilterCase> {};

TEST_P(LaneFilters, StrapsAndLaneSelectChooseTheRows) {
  const FilterCase& c = GetParam();
  char keys[128];
  // The trailing comma belongs to the fragment, since the management keys are appended right after
  // it inside the same JSON object.
  std::snprintf(keys, sizeof keys, R"("lane_straps": {"strap_byte": "0x%02X", "lane_select": "0x%08X"}, )", c.strap, c.laneSelect);
  const HubBoot boot = BootHub({.overlay = HubOverlay(c.deviceId, c.revision, keys + MatchingMgmt(c.deviceId, c.revision)), .usbOn = false});
  const auto ops = SidebandOps(boot.Outcome());
  // The high byte of the device id tells the series: 0x9C43 >> 8 is 0x9C, 0x8C44 >> 8 is 0x8C.
  const bool series2 = (c.deviceId >> 8) == 0x9C;
  const std::uint32_t a = series2 ? 0x2400 : 0x2C00, b = series2 ? 0x2600 : 0x2E00;
  // L4 writes offset 0x008 of its block; L3 rows never do.
  auto l3 = [&](std::uint32_t block) {
    std::size_t n = 0;
    // Adds 1 or 0 from the comparison. An L4 row can land in one of these blocks, as 0xE9002C08
    // does, and would inflate the L3 count if offset 0x008 were not left out.
    for (const auto& op : WritesInBlock(ops, 0xE9, block)) n += (op.address & 0x1FF) != 0x008;
    return n;
  };
  EXPECT_EQ(l3(a), c.blockA);
  EXPECT_EQ(l3(b), c.blockB);
  // Gathered over the whole port and not just the two blocks above, because some L4 rows lie
  // elsewhere, such as 0xE9002808 and 0xE9001208.
  std::vector<std::uint32_t> l4;
  for (const auto& op : Writes(ops, 0xE9))
    if ((op.address & 0x1FF) == 0x008) l4.push_back(op.address);
  if (c.l4Address) {
    ASSERT_EQ(l4.size(), 1u);
    EXPECT_EQ(l4[0], c.l4Address);
  } else {
    EXPECT_TRUE(l4.empty());
  }
}

// The row 1 cases separate the index from the strap. The row lies in block 0x2C00: strap 0x08 puts
// 2 in bits 3:2, so the 10 L3 rows are written and the L4 row is not; strap 0x04 puts 1 there and
// the outcome is reversed. Row 3 goes out with all straps clear.
INSTANTIATE_TEST_SUITE_P(
    Straps, LaneFilters,
    ::testing::Values(
        // series 1, class 1: block 0x2C00 needs bits 3:2 = 2, block 0x2E00 bits 1:0 = 2 (10 rows each)
        FilterCase{"s1_both_blocks", 0x8C44, 0x03, 0x0A, 0, 10, 10, 0},
        FilterCase{"s1_no_block", 0x8C44, 0x03, 0x00, 0, 0, 0, 0},
        FilterCase{"s1_only_2e00", 0x8C44, 0x03, 0x02, 0, 0, 10, 0},
        FilterCase{"s1_class0_blocks", 0x8C44, 0x02, 0x0A, 0, 9, 9, 0},
        // series 2: block 0x2400 needs bits 1:0 = 2, block 0x2600 bits 3:2 = 2 (11 rows each)
        FilterCase{"s2_only_2400", 0x9C43, 0x02, 0x02, 0, 11, 0, 0},
        FilterCase{"s2_only_2600", 0x9C43, 0x02, 0x08, 0, 0, 11, 0},
        // lane select: bit 19 clear means no L4 row, whatever the index
        FilterCase{"l4_bit19_clear", 0x8C44, 0x03, 0x00, 0x00030000, 0, 0, 0},
        FilterCase{"l4_s1_row3", 0x8C44, 0x03, 0x00, 0x000B0000, 0, 0, 0xE9002808},
        FilterCase{"l4_s1_row0_needs_strap", 0x8C44, 0x03, 0x00, 0x00080000, 0, 0, 0},
        FilterCase{"l4_s1_row0", 0x8C44, 0x03, 0x01, 0x00080000, 0, 0, 0xE9002E08},
        FilterCase{"l4_s1_row1_needs_strap", 0x8C44, 0x03, 0x08, 0x00090000, 10, 0, 0},
        FilterCase{"l4_s1_row1", 0x8C44, 0x03, 0x04, 0x00090000, 0, 0, 0xE9002C08},
        FilterCase{"l4_s2_row5", 0x9C43, 0x03, 0x00, 0x000D0000, 0, 0, 0xE9001208},
        FilterCase{"l4_s2_row6_none", 0x9C43, 0x03, 0x00, 0x000E0000, 0, 0, 0},
        FilterCase{"l4_class7_none", 0x8C44, 0x06, 0x00, 0x000B0000, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.what); });

// --- management controller -----------------------------------------------------------------

const MgmtInitTableHob* FindMgmtHob(const sim::session::BootOutcome& boot, std::vector<std::uint8_t>& storage) {
  // The first HOB with the GUID wins. The result points into the caller's storage, so it stays
  // valid only while that vector lives and is not resized.
  for (const auto& h : boot.hobs) {
    if (h.hasGuid && GuidEquals(h.guid, guids::kMgmtInitTableHobGuid)) {
      storage = h.bytes;
      // A HOB shorter than the structure is padded with zero bytes, so reading a field through the
      // cast stays inside the vector. A longer one is not cut.
      storage.resize(std::max<std::size_t>(storage.size(), sizeof(MgmtInitTableHob)));
      return reinterpret_cast<const MgmtInitTableHob*>(storage.data());
    }
  }
  return nullptr;
}

// The request register and the register with the controller's table identifier, both in the
// configuration space of 0:22.0 (device 0x16). The status polled between them is at + 0x40.
constexpr const char* kMgmtRequest = "cfg:00:16.0+0x4c/32";
constexpr const char* kMgmtTableId = "cfg:00:16.0+0x68/32";

// The full exchange when both sides agree: the table goes into the HOB, the request is raised and
// withdrawn, the identifier is read once, and the lanes are programmed without a further boot.
TEST(MgmtHandshake, EqualIdentifiersProgramTheLanesOnTheSameBoot) {
  const HubBoot boot = BootHub({.overlay = HubOverlay(0x8C44, 0x05, R"("mgmt": {"table_id": "0x03296658"})"), .usbOn = false});
  std::vector<std::uint8_t> bytes;
  const MgmtInitTableHob* hob = FindMgmtHob(boot.Outcome(), bytes);
  ASSERT_NE(hob, nullptr);
  // 0x8C44 at revision 0x05 is class 3, and 271 is the size in bytes of the table that classes 1
  // to 3 share.
  EXPECT_EQ(hob->TableLength, 271u);
  EXPECT_EQ(hob->Mismatch, 0);
  const auto requests = WritesAt(boot.Outcome(), kMgmtRequest);
  // The two request values differ in bit 0 alone: it is set to ask and cleared to end the
  // exchange.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].value, 0x70000001u);
  EXPECT_EQ(requests[1].value, 0x70000000u);
  EXPECT_EQ(requests[0].via, sim::hw::Via::Port);  // the controller is reached through the ports
  EXPECT_EQ(ReadsAt(boot.Outcome(), kMgmtTableId).size(), 1u);
  EXPECT_EQ(Writes(SidebandOps(boot.Outcome()), 0xE9).size(), 36u);
}

// 0x9C43 at revision 0x03 is class 5, so the module's identifier is 0x1119FBC2 and the
// controller's is another. Mismatch 1 goes with leaving out the whole lane part of this boot,
// fixed settings included.
TEST(MgmtHandshake, DifferentIdentifierHandsOverTheTableAndLeavesTheLanes) {
  const HubBoot boot = BootHub({.overlay = HubOverlay(0x9C43, 0x03, R"("mgmt": {"table_id": "0x0BADF00D"})"), .usbOn = false});
  std::vector<std::uint8_t> bytes;
  const MgmtInitTableHob* hob = FindMgmtHob(boot.Outcome(), bytes);
  ASSERT_NE(hob, nullptr);
  const auto table = hub_init::MgmtInitTableFor(hub_init::ClassGroup::Classes4To6);
  EXPECT_EQ(table.Size, 229u);
  EXPECT_EQ(hob->TableLength, 229u);
  EXPECT_EQ(hob->Mismatch, 1);
  // The HOB carries the bytes of the table itself and not a pointer to them, so they can be
  // compared over the full size.
  EXPECT_EQ(std::memcmp(hob->Table, table.Bytes, table.Size), 0);
  EXPECT_EQ(hob->Table[4], 32);  // row count of the copied table
  // No lane programming, no fixed lane settings; SATA (which runs first) is unaffected.
  const auto ops = SidebandOps(boot.Outcome());
  EXPECT_TRUE(Writes(ops, 0xE9).empty());
  EXPECT_TRUE(Writes(ops, 0xEC).empty());
  EXPECT_FALSE(Writes(ops, 0xEA).empty());
  EXPECT_TRUE(WritesAt(boot.Outcome(), "mem:0xfed1e088/32").empty());
  // The request is withdrawn after a mismatch too, just as after a match.
  EXPECT_EQ(WritesAt(boot.Outcome(), kMgmtRequest).size(), 2u);
  // The report decodes the hand-off block.
  const auto json = sim::report::BootJson(boot.Outcome());
  // Without this flag the loop would pass when the report lists no such HOB, because the checks
  // inside it would not run.
  bool found = false;
  for (const auto& h : json["hobs"])
    if (h["name"] == "MgmtInitTableHob") {
      found = true;
      EXPECT_EQ(h["decoded"]["TableLength"], 229);
      EXPECT_EQ(h["decoded"]["Mismatch"], 1);
      // The module's own identifier, not the 0x0BADF00D that the controller holds.
      EXPECT_EQ(h["decoded"]["TableIdentifier"], "0x1119fbc2");
    }
  EXPECT_TRUE(found);
}

// A time-out does not count as a disagreement. Mismatch stays 0 because nothing was compared, and
// the lanes are programmed as they are after a match.
TEST(MgmtHandshake, ControllerThatNeverAnswersTimesOutAndLanesGoOn) {
  const HubBoot boot = BootHub({.overlay = HubOverlay(0x8C44, 0x05, R"("mgmt": {"never_ready": true})"), .usbOn = false});
  ASSERT_EQ(boot.Outcome().end, sim::hw::EndReason::Completed);
  std::vector<std::uint8_t> bytes;
  const MgmtInitTableHob* hob = FindMgmtHob(boot.Outcome(), bytes);
  ASSERT_NE(hob, nullptr);
  EXPECT_EQ(hob->TableLength, 271u);
  EXPECT_EQ(hob->Mismatch, 0);
  // The bound: 100,000 passes, each reading the status once.
  EXPECT_EQ(AccessCount(ReadsAt(boot.Outcome(), "cfg:00:16.0+0x40/32")), 100000u);
  // No identifier read and no second request write after a time-out.
  EXPECT_TRUE(ReadsAt(boot.Outcome(), kMgmtTableId).empty());
  EXPECT_EQ(WritesAt(boot.Outcome(), kMgmtRequest).size(), 1u);
  EXPECT_EQ(Writes(SidebandOps(boot.Outcome()), 0xE9).size(), 36u);
}

// The answer comes after 60,000 microseconds, still inside the bounded wait. Mismatch 1 proves
// that the identifier was read: after a time-out it would be 0 in spite of the different
// identifier.
TEST(MgmtHandshake, LateButInTimeIsStillAnAnswer) {
  const HubBoot boot = BootHub({.overlay = HubOverlay(0x8C44, 0x05, R"("mgmt": {"table_id": "0x0BADF00D", "ready_after_us": 60000})"), .usbOn = false});
  std::vector<std::uint8_t> bytes;
  const MgmtInitTableHob* hob = FindMgmtHob(boot.Outcome(), bytes);
  ASSERT_NE(hob, nullptr);
  EXPECT_EQ(hob->Mismatch, 1);
}

TEST(MgmtHandshake, HobCreationFailureStillAsksButComparesNothing) {
  // Room for the hand-off header and little else: the 413-byte HOB does not fit.
  const HubBoot boot = BootHub({.overlay = HubOverlay(0x8C44, 0x05, R"("mgmt": {"table_id": "0x0BADF00D"})",
                                                      R"("foundation": {"hob_bytes": 256})"), .usbOn = false});
  ASSERT_EQ(boot.Outcome().end, sim::hw::EndReason::Completed);
  std::vector<std::uint8_t> bytes;
  EXPECT_EQ(FindMgmtHob(boot.Outcome(), bytes), nullptr);
  const auto requests = WritesAt(boot.Outcome(), kMgmtRequest);
  // The request is raised but not withdrawn, and no identifier is read. There is no HOB in which a
  // mismatch could be recorded.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].value, 0x70000001u);
  EXPECT_TRUE(ReadsAt(boot.Outcome(), kMgmtTableId).empty());
  // Even with a different table in the controller, the lanes are programmed.
  EXPECT_EQ(Writes(SidebandOps(boot.Outcome()), 0xE9).size(), 36u);
}

// Class 7 has no table, and an absent table cannot disagree: Mismatch stays 0 although the
// controller holds a different identifier. The fixed setting checked at the end shows that the
// lane step was not skipped.
TEST(MgmtHandshake, ClassSevenMakesAnEmptyHobAndStillAsks) {
  const HubBoot boot = BootHub({.overlay = HubOverlay(0x8C44, 0x07, R"("mgmt": {"table_id": "0x0BADF00D"})"), .usbOn = false});
  std::vector<std::uint8_t> bytes;
  const MgmtInitTableHob* hob = FindMgmtHob(boot.Outcome(), bytes);
  ASSERT_NE(hob, nullptr);
  EXPECT_EQ(hob->TableLength, 0u);
  EXPECT_EQ(hob->Mismatch, 0);
  EXPECT_EQ(WritesAt(boot.Outcome(), kMgmtRequest).size(), 2u);
  EXPECT_EQ(boot.Get("mem:0xfed1e088/32"), 0x00109000u);
}

// The different identifier gives this case its force. On a normal boot it would hold the lanes
// back, so the 36 writes show that resume bypasses the comparison and did not merely find equal
// identifiers.
TEST(MgmtHandshake, S3ResumeMakesNoHobAndProgramsTheLanes) {
  const HubBoot boot = BootHub({.overlay = HubOverlay(0x8C44, 0x05, R"("mgmt": {"table_id": "0x0BADF00D"})"), .usbOn = false,
                                .bootMode = BOOT_ON_S3_RESUME});
  std::vector<std::uint8_t> bytes;
  EXPECT_EQ(FindMgmtHob(boot.Outcome(), bytes), nullptr);
  EXPECT_TRUE(WritesAt(boot.Outcome(), kMgmtRequest).empty());
  EXPECT_TRUE(ReadsAt(boot.Outcome(), "cfg:00:16.0+0x40/32").empty());
  EXPECT_EQ(Writes(SidebandOps(boot.Outcome()), 0xE9).size(), 36u);
}

// A missing device never counts as ready, so the wait runs out as it does with a silent
// controller, and the boot still completes with its lanes programmed.
TEST(MgmtHandshake, AbsentControllerTimesOut) {
  const HubBoot boot = BootHub({.overlay = HubOverlay(0x8C44, 0x05, R"("mgmt": {"present": false})"), .usbOn = false});
  ASSERT_EQ(boot.Outcome().end, sim::hw::EndReason::Completed);
  EXPECT_EQ(Writes(SidebandOps(boot.Outcome()), 0xE9).size(), 36u);
}

// --- sideband errors -----------------------------------------------------------------------

TEST(LaneTables, ASidebandErrorSkipsOnlyItsRow) {
  // The first L2 row's address errors; every later row is still written.
  const HubBoot boot = BootHub({.overlay = HubOverlay(0x8C44, 0x05, R"("sideband": {"error_addresses": ["0xE90031CC"]})"), .usbOn = false});
  const auto ops = SidebandOps(boot.Outcome());
  const auto e9 = Writes(ops, 0xE9);
  // 36 rows less the one that failed. 0xE90033CC is the same setting in the next block and is
  // still written, so an error ends neither the setting nor the table.
  EXPECT_EQ(e9.size(), 35u);
  EXPECT_EQ(WritesTo(ops, 0xE90031CC), 0u);
  EXPECT_EQ(WritesTo(ops, 0xE90033CC), 1u);
  EXPECT_EQ(boot.Get("sb:0xe9:0x3168"), 0x00000A28u);
  bool sawError = false;
  // Confirms that the failing access really took place. A row that was never tried would satisfy
  // the write counts above just as well.
  for (const auto& op : ops) sawError |= op.error && op.address == 0xE90031CC;
  EXPECT_TRUE(sawError);
}

}  // namespace
}  // namespace hubtest
