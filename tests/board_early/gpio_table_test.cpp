// The board GPIO table on both register layouts, and the level read of one pin.
#include <algorithm>

#include "tests/board_early/board_early_support.h"

#include "firmware/board_early/gpio_table.h"

namespace board_early_test {
namespace {

using sim::hw::Dir;
using testsupport::Accesses;

// The tests call the table code directly, with no earlier boot step, so the fixture itself puts
// the GPIO block at I/O 0x1C00 through register 0x48 of the LPC bridge and sets bit 4, the decode
// enable, in 0x4C. This has to happen before Run, since the register addresses in the tests assume
// that base.
class GpioFixture {
 public:
  explicit GpioFixture(const Json& extra) : fx(NoVariables(extra)) {
    fx.Set("cfg:00:1f.0+0x48/16", 0x1C00);
    fx.Set("cfg:00:1f.0+0x4c/8", 0x10);
  }
  testsupport::MachineFixture fx;
};

// Each pin has an 8-byte slot starting at 0x1D00, and this names the slot's first dword: pin 90
// gives 0x1D00 + 0x2D0 = 0x1FD0.
std::string PinConfig(unsigned pin) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "io:0x%x/32", 0x1D00 + 8 * pin);
  return buf;
}

TEST(GpioTableBanked, RewritesTheTenRegistersUnchangedInOrder) {
  GpioFixture g(Hub("0x8c44"));
  // Two distinct patterns, so that a register overwritten with a constant or with another
  // register's value shows up in the final reads.
  g.fx.Set("io:0x1c00/32", 0x12345678);
  g.fx.Set("io:0x1c34/32", 0x0F0F0F0F);
  const auto& trace = g.fx.Run([&] { board_early::ApplyBoardGpioTable(); });
  std::vector<std::string> writes;
  // Writes to 0xCF8 select a PCI configuration address. They are I/O writes too and would
  // otherwise mix into the GPIO order.
  for (const auto& r : trace)
    if (r.space == sim::hw::Space::Io && r.dir == Dir::Write && r.address != 0xCF8) writes.push_back(sim::hw::FormatLocation(r.Loc()));
  const std::vector<std::string> order = {"io:0x1c00/32", "io:0x1c30/32", "io:0x1c40/32", "io:0x1c0c/32", "io:0x1c38/32",
                                          "io:0x1c48/32", "io:0x1c04/32", "io:0x1c34/32", "io:0x1c44/32", "io:0x1c2c/32"};
  EXPECT_EQ(writes, order);
  EXPECT_EQ(g.fx.Get("io:0x1c00/32"), 0x12345678u);
  EXPECT_EQ(g.fx.Get("io:0x1c34/32"), 0x0F0F0F0Fu);
}

TEST(GpioTableBanked, AppliesEntriesToTheirBanks) {
  GpioFixture g(Hub("0x8c44"));
  // A pin maps to bank pin / 32 and bit pin % 32: pin 40 is bank 1 bit 8, pin 70 is bank 2 bit 6,
  // pin 33 is bank 1 bit 1.
  const board_early::GpioEntry table[] = {
      {3, board_early::kGpioInput, board_early::kInverted, 0, 0},
      {40, board_early::kGpioOutput, 0, board_early::kHigh, 0},
      {70, board_early::kGpioOutput, 0, board_early::kLow, 0},
      {33, board_early::kGpioInput, board_early::kInverted, 0, 0},  // no invert register in bank 1
      {1, board_early::kGpioNative, 0, 0, 0},
      {board_early::kGpioTableEnd, 0, 0, 0, 0},
  };
  // Pin 1 starts as GPIO and, on the next line, pin 70 starts high, so the native and the low
  // entry each have a set bit to clear.
  g.fx.Set("io:0x1c00/32", 0x00000002);
  g.fx.Set("io:0x1c48/32", 0x00000040);
  g.fx.Run([&] { board_early::ApplyGpioTable(table, false); });
  EXPECT_EQ(g.fx.Get("io:0x1c00/32"), 0x00000008u);                     // pin 3 GPIO, pin 1 native
  // The whole register is compared: a pin 33 entry spilling into it would set bit 1 and give 0x0A.
  EXPECT_EQ(g.fx.Get("io:0x1c2c/32"), 0x00000008u);                     // pin 3 inverted
  EXPECT_EQ(g.fx.Get("io:0x1c30/32"), (1u << 8) | (1u << 1));          // pins 40 and 33
  EXPECT_EQ(g.fx.Get("io:0x1c34/32") & (1u << 8), 0u);                  // pin 40 output
  EXPECT_EQ(g.fx.Get("io:0x1c38/32") & (1u << 8), 1u << 8);             // ... high
  EXPECT_EQ(g.fx.Get("io:0x1c44/32") & (1u << 6), 0u);                  // pin 70 output
  EXPECT_EQ(g.fx.Get("io:0x1c48/32") & (1u << 6), 0u);                  // ... low
}

TEST(GpioTablePerPin, SetsEveryPinOnceAsTheBoardSays) {
  GpioFixture g(Hub("0x9c43"));
  const auto& trace = g.fx.Run([&] { board_early::ApplyBoardGpioTable(); });
  // One read and one write of each of the 95 configuration registers.
  std::size_t configWrites = 0;
  // The range ends at 0x1D00 + 0x2F8 = 0x1FF8, just past the slot of pin 94, the last one.
  for (const auto& r : Accesses(trace, Dir::Write))
    if (r.space == sim::hw::Space::Io && r.address >= 0x1D00 && r.address < 0x1D00 + 8 * 95) ++configWrites;
  EXPECT_EQ(configWrites, 95u);
  auto config = [&](unsigned pin) { return g.fx.Get(PinConfig(pin)); };
  // Bit 0 selects GPIO mode, bit 2 is set for an input and bit 31 is the output level. Bit 3, in
  // the input masks below, inverts the input.
  EXPECT_EQ(config(15) & 0x80000005, 0x00000001u);  // GPIO output, low
  EXPECT_EQ(config(53) & 0x80000005, 0x00000001u);
  EXPECT_EQ(config(4) & 0x80000005, 0x80000001u);   // GPIO output, high
  EXPECT_EQ(config(34) & 0x0000000D, 0x0000000Du);  // GPIO input, inverted
  EXPECT_EQ(config(0) & 0x0000000D, 0x00000005u);   // GPIO input, not inverted
  EXPECT_EQ(config(20) & 0x1, 0u);                  // native
  // Ownership: the 82 GPIO pins cleared, the 13 native pins still set; written after all pins.
  unsigned owned = 0;
  // The three registers hold one bit per pin, 32 pins each. Bit 31 of the third belongs to no pin,
  // so it has to read 0 for the sum to be 13.
  for (const char* reg : {"io:0x1c00/32", "io:0x1c04/32", "io:0x1c08/32"}) owned += __builtin_popcount(std::uint32_t(g.fx.Get(reg)));
  EXPECT_EQ(owned, 13u);
  EXPECT_EQ(g.fx.Get("io:0x1c00/32") & (1u << 20), 1u << 20);
  EXPECT_EQ(g.fx.Get("io:0x1c00/32") & (1u << 15), 0u);
  // The highest pin's slot has to be written before the first ownership register.
  const long lastConfig = FirstWrite(trace, PinConfig(94));
  EXPECT_LT(lastConfig, FirstWrite(trace, "io:0x1c00/32"));
}

TEST(GpioTablePerPin, AnEntryOfUnknownKindStillRewritesItsRegister) {
  GpioFixture g(Hub("0x9c43"));
  // Kind 0 matches no known kind, and the entry's next two fields are 1, so any of them being
  // applied would disturb this value.
  g.fx.Set(PinConfig(7), 0x00000105);
  const board_early::GpioEntry table[] = {{7, 0, 1, 1, 0}, {board_early::kGpioTableEnd, 0, 0, 0, 0}};
  const auto& trace = g.fx.Run([&] { board_early::ApplyGpioTable(table, true); });
  const auto writes = Accesses(trace, Dir::Write, PinConfig(7));
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].value, 0x00000105u);
  EXPECT_EQ(g.fx.Get("io:0x1c00/32"), 0xFFFFFFFFu);  // ownership rewritten unchanged
}

struct LevelCase {
  const char* deviceId;
  bool high;
  const char* location;  // the register the level comes from
};
class GpioLevel : public ::testing::TestWithParam<LevelCase> {};

TEST_P(GpioLevel, ReadsPin90FromTheLayoutsRegister) {
  const LevelCase& c = GetParam();
  // In the low case both neighbours of pin 90 are high, so reading one bit or one slot off returns
  // 1 and fails.
  Json inputs = c.high ? Json::array({90}) : Json::array({89, 91});
  GpioFixture g(Merge(Hub(c.deviceId), {{"hub", {{"gpio", {{"inputs_high", inputs}}}}}}));
  // Neither expected result is 0xFF, so a level that was never assigned cannot pass.
  std::uint8_t level = 0xFF;
  const auto& trace = g.fx.Run([&] { level = board_early::ReadGpioLevel(90); });
  EXPECT_EQ(level, c.high ? 1 : 0);
  EXPECT_EQ(Accesses(trace, Dir::Read, c.location).size(), 1u);
  // The layout is decided from the LPC device ID, read as the upper half of dword 0.
  EXPECT_EQ(Accesses(trace, Dir::Read, "cfg:00:1f.0+0x00/32").size(), 1u);
}

// Pin 90 is slot 0x1FD0 on the per-pin layout and, as 90 - 64 = 26, bit 26 of the bank 2 level
// register 0x1C48 on the banked one.
INSTANTIATE_TEST_SUITE_P(Layouts, GpioLevel,
                         ::testing::Values(LevelCase{"0x9c43", true, "io:0x1fd0/32"}, LevelCase{"0x9c43", false, "io:0x1fd0/32"},
                                           LevelCase{"0x8c44", true, "io:0x1c48/32"}, LevelCase{"0x8c44", false, "io:0x1c48/32"}));

}  // namespace
}  // namespace board_early_test
