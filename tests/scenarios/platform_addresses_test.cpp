// Records live at platform addresses: the Foundation's cache-as-RAM is mapped at the board's
// base, so the reports hold no host address and two runs (two processes) give the same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "firmware/include/pi_hob.h"
#include "sim/foundation/cache_as_ram.h"
#include "tests/support/cli_runner.h"
#include "tests/support/sim_fixture.h"

TEST(PlatformAddresses, TwoRunsGiveByteIdenticalReportsAndTraces) {
  const std::string trace1 = testsupport::TempPath("run1.trace"), trace2 = testsupport::TempPath("run2.trace");
  const auto a = testsupport::RunSim("run --json --boots 2 --trace " + trace1);
  const auto b = testsupport::RunSim("run --json --boots 2 --trace " + trace2);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(a.out, b.out);
  auto slurp = [](const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::string s;
    if (!f) return s;
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    std::fclose(f);
    return s;
  };
  const std::string t1 = slurp(trace1), t2 = slurp(trace2);
  EXPECT_FALSE(t1.empty());
  EXPECT_TRUE(t1 == t2) << "the traces of two runs differ";
}

TEST(PlatformAddresses, HandOffBlockDescribesTheCacheAsRamAtTheBoardsBase) {
  const auto booted = testsupport::BootBoard(R"({"memory": {"car_base": "0xFEE00000"}})");
  const auto& hobs = booted.boots[0].hobs;
  ASSERT_FALSE(hobs.empty());
  ASSERT_EQ(hobs[0].type, EFI_HOB_TYPE_HANDOFF);
  EFI_HOB_HANDOFF_INFO_TABLE phit;
  ASSERT_GE(hobs[0].bytes.size(), sizeof phit);
  std::memcpy(&phit, hobs[0].bytes.data(), sizeof phit);
  // The HOB list starts 4 KiB into cache-as-RAM, after the IDT and the services table.
  EXPECT_EQ(phit.EfiMemoryBottom, 0xFEE01000u);
  EXPECT_GT(phit.EfiEndOfHobList, phit.EfiMemoryBottom);
  EXPECT_LE(phit.EfiMemoryTop, 0xFEE00000u + 0x40000u);
  // The services pointer below the IDT is a cache-as-RAM address too.
  const auto pointer = booted.Get("mem:0xfee000fc/32");
  EXPECT_GE(pointer, 0xFEE00000u);
  EXPECT_LT(pointer, 0xFEE01000u);
}

TEST(PlatformAddresses, ABaseTheHostAlreadyUsesIsRefusedNotMoved) {
  sim::foundation::CacheAsRam first(0xFED00000u - 0x100000u, 0x10000);
  try {
    sim::foundation::CacheAsRam second(0xFED00000u - 0x100000u, 0x10000);
    FAIL() << "a second mapping at one address was accepted";
  } catch (const sim::foundation::CacheAsRamUnavailable& e) {
    EXPECT_NE(std::string(e.what()).find("car_base"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("0xfec00000"), std::string::npos) << e.what();
  }
}

TEST(PlatformAddresses, ACacheAsRamTooSmallForThePoolAndHobListIsABoardError) {
  try {
    testsupport::MakePlatform(R"({"memory": {"car_size": "0x10000"}})");
    FAIL() << "accepted";
  } catch (const sim::board::BoardError& e) {
    EXPECT_NE(std::string(e.what()).find("car_size"), std::string::npos) << e.what();
  }
}
