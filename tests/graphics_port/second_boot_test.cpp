// The default board over two boots with its saved block carried: the first boot searches the
// presets with the error counters and saves them with the card's identity; the second finds the
// same card and programs the saved presets without measuring and without a slot reset.
#include <gtest/gtest.h>

#include <set>

#include "tests/support/sim_fixture.h"

namespace {

using sim::hw::Dir;
using sim::hw::Space;

const nlohmann::ordered_json& AgentDataBlock(const sim::session::BootOutcome& boot) {
  for (const auto& h : boot.hobs)
    if (h.hasGuid && h.name.find("AgentData") != std::string::npos) return h.decoded;
  static const nlohmann::ordered_json none;
  return none;
}

// Configuration accesses of the error-counter function 0:7.0 and its counter window.
std::size_t CounterAccesses(const sim::session::BootOutcome& boot) {
  std::size_t n = 0;
  for (const auto& r : boot.trace) {
    const auto l = r.Loc();
    if (r.space == Space::Cfg && l.Bus() == 0 && l.Device() == 7 && l.Function() == 0) ++n;
    if (r.space == Space::Mem && r.address >= 0xFED85000 && r.address < 0xFED86000) ++n;
  }
  return n;
}

// The agent module's writes of the hub GPIO level register that holds the slot's reset (GPIO 50:
// bank 2 + 0x38); the board module's GPIO table writes it too.
std::size_t SlotResetWrites(const sim::session::BootOutcome& boot) {
  std::size_t n = 0;
  for (const auto& r : testsupport::Accesses(boot.trace, Dir::Write, "io:0x1c38/32"))
    n += r.actor < boot.actors.size() && boot.actors[r.actor] == "AgentBringup";
  return n;
}

TEST(SavedPresetsOnTheSecondBoot, AreReusedWithoutMeasuringOrResettingTheSlot) {
  const auto b = testsupport::BootBoard("{}", 2);
  ASSERT_EQ(b.boots.size(), 2u);
  const auto& first = AgentDataBlock(b.boots[0]);
  const auto& second = AgentDataBlock(b.boots[1]);
  ASSERT_FALSE(first.is_null());
  ASSERT_FALSE(second.is_null());

  EXPECT_GT(CounterAccesses(b.boots[0]), 0u) << "the first boot measures";
  EXPECT_GT(SlotResetWrites(b.boots[0]), 0u) << "and programs the winners with the slot held in reset";
  EXPECT_EQ(CounterAccesses(b.boots[1]), 0u) << "the second boot measures nothing";
  EXPECT_EQ(SlotResetWrites(b.boots[1]), 0u) << "and pulses no slot reset";

  EXPECT_EQ(second["PegSavedDataValid"], 1);
  EXPECT_EQ(second["PegSavedData.EndpointId[0]"], first["PegSavedData.EndpointId[0]"]);
  EXPECT_NE(first["PegSavedData.EndpointId[0]"], "0x00000000") << "the card's identity was saved";
  // The default board's lanes are not all best at one preset: the search chose more than one.
  std::set<int> chosen;
  for (int lane = 0; lane < 16; ++lane) {
    const std::string key = "PegSavedData.LanePreset[" + std::to_string(lane) + "]";
    ASSERT_TRUE(first.contains(key)) << key;
    EXPECT_EQ(second[key], first[key]) << key;
    chosen.insert(first[key].get<int>());
  }
  EXPECT_GE(chosen.size(), 2u);
}

}  // namespace
