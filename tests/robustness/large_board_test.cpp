// Large generated boards: objects past the size where lookups go through an index still find
// every key, apply them in file order and still refuse what they refused before.
#include <gtest/gtest.h>

#include <string>

#include "sim/board/platform.h"
#include "sim/hw/location.h"

namespace {

// Key i goes to port 0x10 + i / 10000, offset (i % 10000) * 4, with value i + 1. The port is
// printed in decimal behind "0x", which agrees with the hex sum only below 100,000 keys: 13 reads
// as 0x13, but 20 would read as 0x20. `extra` follows the last key, so it starts with a comma.
std::string SidebandInit(int keys, const std::string& extra = "") {
  std::string text = R"({"init": {)";
  for (int i = 0; i < keys; ++i)
    text += (i ? ", " : "") + ("\"sb:0x" + std::to_string(10 + i / 10000) + ":" + std::to_string((i % 10000) * 4) + "\": " +
                               std::to_string(i + 1));
  return text + extra + "}}";
}

}  // namespace

TEST(LargeBoards, FortyThousandInitKeysAllApply) {
  const int keys = 40'000;
  auto p = sim::board::LoadPlatform(SidebandInit(keys), "large");
  // The sample takes both ends and both sides of the first port change: key 10,000 is port 0x11,
  // offset 0, value 10,001.
  for (int i : {0, 1, 9'999, 10'000, 23'456, keys - 1}) {
    const auto loc = sim::hw::Location::Sb(0x10 + i / 10000, (i % 10000) * 4);
    EXPECT_EQ(p->machine->Peek(loc), std::uint64_t(i + 1)) << sim::hw::FormatLocation(loc);
  }
}

TEST(LargeBoards, RefusalsStillNameTheKey) {
  struct Case {
    std::string extra, mentions;
  } cases[] = {
      {R"(, "sb:0x10:0" : 7)", "/init/sb:0x10:0: written twice"},
      {R"(, "cmos:0x0a\n" : 7)", "/init/cmos:0x0a\\n"},
      {R"(, "sb:0x100:0" : 7)", "/init/sb:0x100:0: location"},
  };
  for (const auto& c : cases) {
    try {
      sim::board::LoadPlatform(SidebandInit(100, c.extra), "large");
      ADD_FAILURE() << "accepted: " << c.extra;
    } catch (const sim::board::BoardError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(c.mentions), std::string::npos) << what;
      // The cmos key holds a JSON escape that decodes to a real newline, which the message must
      // show escaped.
      EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
  }
}
