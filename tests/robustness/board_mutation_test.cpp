// Seeded mutations of the example boards: each mutant either loads or is refused with one line;
// under the sanitizers of the test build, a crash or an out-of-bounds read fails the case.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "fuzz/board_input.h"
#include "sim/board/platform.h"

namespace {

std::string Mutate(std::string s, std::mt19937& rng) {
  static const char* kTokens[] = {"{", "}", "[", "]", ",", ":", "\"", "0x", "-1", "1e999", "true", "null",
                                  "//", "/*", "\"0xFFFFFFFFFFFFFFFFFF\"", "\"io:0x80/8\"", "\\u0000", "\"\"", "18446744073709551616"};
  const int edits = 1 + int(rng() % 4);
  for (int e = 0; e < edits && !s.empty(); ++e) {
    const std::size_t at = rng() % s.size();
    switch (rng() % 4) {
      case 0: s[at] = char(rng() % 256); break;
      case 1: s.erase(at, 1 + rng() % 8); break;
      case 2: s.insert(at, kTokens[rng() % std::size(kTokens)]); break;
      default: {  // replace a number with another
        const std::size_t digit = s.find_first_of("0123456789", at);
        if (digit != std::string::npos) s.replace(digit, 1, std::to_string(rng()));
      }
    }
  }
  return s;
}

}  // namespace

TEST(BoardMutations, EveryMutantLoadsOrIsRefusedWithOneLine) {
  std::mt19937 rng(20261222);
  int loaded = 0, refused = 0;
  for (const char* name : {"default.jsonc", "s3-resume.jsonc", "lan-reenable.jsonc"}) {
    std::ifstream in(std::string(BRINGUP_SOURCE_DIR) + "/boards/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string original = ss.str();
    ASSERT_FALSE(original.empty()) << name;
    for (int i = 0; i < 400; ++i) {
      const std::string mutant = Mutate(original, rng);
      bool ok = false;
      ASSERT_NO_THROW(ok = fuzzing::CheckBoardInput(reinterpret_cast<const std::uint8_t*>(mutant.data()), mutant.size()))
          << name << " mutant " << i;
      (ok ? loaded : refused)++;
    }
  }
  // Both outcomes occur, so the mutations reach past the JSON parser into the board checks.
  EXPECT_GT(loaded, 0);
  EXPECT_GT(refused, 0);
}

TEST(LocationMutations, ParseOrSayWhy) {
  std::mt19937 rng(7);
  const std::string seeds[] = {"io:0x1802/16", "mem:0xfed1c000/32", "cfg:00:1f.0+0xf0/32", "msr:0x150", "cmos:0x0a",
                               "sb:0xea:0x2554"};
  for (int i = 0; i < 5000; ++i) {
    std::string s = seeds[rng() % std::size(seeds)];
    const std::size_t at = rng() % s.size();
    if (rng() % 2) s[at] = "0123456789abcdefx:/.+-"[rng() % 22];
    else s.erase(at, 1);
    ASSERT_NO_THROW(fuzzing::CheckLocationInput(reinterpret_cast<const std::uint8_t*>(s.data()), s.size())) << s;
  }
}
