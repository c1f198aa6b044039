/*
 * Checks the order in which modules are dispatched, the memory HOBs a boot leaves and the ways a
 * boot can end. Dispatcher tests with a module list of their own give it straight to the
 * foundation inside a MachineFixture, where each module adds its name to a vector owned by the
 * test. The BootEnds tests put their modules into a platform before building a Session from it,
 * then judge the boot by what RunBoot returns, since a module that ends the boot may not return
 * itself.
 */
#include <gtest/gtest.h>

#include "firmware/include/guids.h"
#include "firmware/platform/register_access.h"
#include "sim/session/session.h"
#include "tests/support/sim_fixture.h"

using namespace testsupport;
using sim::foundation::ModuleSpec;

namespace {
constexpr EFI_GUID kNeeded = {0x33333333, 0x3333, 0x3333, {3, 3, 3, 3, 3, 3, 3, 3}};
// A list of one entry, closed by its own terminate flag. The interface is null because only the
// presence of the GUID is needed to release a waiting module.
constexpr EFI_PEI_PPI_DESCRIPTOR kNeededDescriptor = {
    EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &kNeeded, nullptr};

// `order` is captured by reference and has to outlive the dispatch; a null `installs` means the
// module only records its name.
ModuleSpec Recorder(std::string name, std::vector<std::string>& order, std::vector<EFI_GUID> depends = {},
                    const EFI_PEI_PPI_DESCRIPTOR* installs = nullptr) {
  return {name,
          [name, &order, installs](EFI_PEI_FILE_HANDLE, PeiServicesPtr s) {
            order.push_back(name);
            if (installs) (*s)->InstallPpi(s, installs);
            return EFI_SUCCESS;
          },
          std::move(depends)};
}
}  // namespace

TEST(Dispatcher, RunsModulesWhenTheirDependenciesExistThenSignalsMemoryAndEndOfPei) {
  MachineFixture fx;
  std::vector<std::string> order;
  fx.F().Run({Recorder("waits", order, {kNeeded}), Recorder("first", order), Recorder("provides", order, {}, &kNeededDescriptor),
              Recorder("never", order, {guids::kAgentPolicyPpiGuid})});
  // `waits` is listed first but runs last, once `provides` has installed kNeeded. `never` needs a
  // PPI that none of these modules installs: it keeps a record, with `ran` false.
  EXPECT_EQ(order, (std::vector<std::string>{"first", "provides", "waits"}));
  EXPECT_TRUE(fx.F().MemoryInstalled());
  EXPECT_TRUE(fx.F().EndOfPeiSignalled());
  EXPECT_FALSE(fx.F().Dispatched()[3].ran);
  const auto& ppis = fx.F().Ppis();
  ASSERT_GE(ppis.size(), 3u);
  EXPECT_TRUE(GuidEquals(*ppis[ppis.size() - 2].descriptor->Guid, guids::kPermanentMemoryInstalledPpiGuid));
  EXPECT_TRUE(GuidEquals(*ppis.back().descriptor->Guid, guids::kEndOfPeiPhasePpiGuid));
}

TEST(Dispatcher, AnEmptyModuleListStillReachesTheEndOfPei) {
  MachineFixture fx;
  fx.F().Run({});
  EXPECT_TRUE(fx.F().EndOfPeiSignalled());
}

TEST(Dispatcher, MemoryInstalledDescribesSystemMemoryWithResourceHobs) {
  auto b = BootBoard(R"({"memory": {"system_mb": 8192}})");
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  for (const auto& h : b.boots[0].hobs) {
    if (h.type != EFI_HOB_TYPE_RESOURCE_DESCRIPTOR) continue;
    auto* r = reinterpret_cast<const EFI_HOB_RESOURCE_DESCRIPTOR*>(h.bytes.data());
    ranges.push_back({r->PhysicalStart, r->ResourceLength});
  }
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0], (std::pair<std::uint64_t, std::uint64_t>{0, 0xC0000000ull}));
  // 8192 MiB is 0x200000000. The first 0xC0000000 bytes lie at 0 and the other 0x140000000 start
  // at 4 GiB, leaving the addresses between out of system memory.
  EXPECT_EQ(ranges[1], (std::pair<std::uint64_t, std::uint64_t>{0x100000000ull, 8192ull * 1024 * 1024 - 0xC0000000ull}));
}

namespace {
// Modules that end the boot in each of the ways the hardware or the services allow.
struct Ending {
  const char* name;
  std::function<EFI_STATUS(EFI_PEI_FILE_HANDLE, PeiServicesPtr)> entry;
  sim::hw::EndReason reason;
};
}  // namespace

TEST(BootEnds, AResetAHaltOrAWaitThatNeverEndsStopsTheBootWithoutHangingTheHost) {
  const Ending endings[] = {
      {"cf9-full", [](auto, auto) { reg::Io::Write8(0xCF9, 0x0E); return EFI_SUCCESS; }, sim::hw::EndReason::Reset},
      {"reset-service", [](auto, PeiServicesPtr s) { return (*s)->ResetSystem(s); }, sim::hw::EndReason::Reset},
      {"halt", [](auto, auto) { cpu::Halt(); return EFI_SUCCESS; }, sim::hw::EndReason::Halted},
      {"spin", [](auto, auto) { for (;;) reg::Io::Read8(0x61); return EFI_SUCCESS; }, sim::hw::EndReason::Hang},
  };
  for (const auto& e : endings) {
    // The spinning module has no exit of its own, so the 5 ms watchdog is what ends its boot.
    auto platform = MakePlatform(R"({"timing": {"watchdog_ms": 5}})");
    platform->modules = {{e.name, e.entry, {}}};
    sim::session::Session session(*platform);
    const auto outcome = session.RunBoot();
    EXPECT_EQ(outcome.end, e.reason) << e.name;
    EXPECT_FALSE(outcome.endDetail.empty());
  }
}

TEST(BootEnds, TheResetWriteItselfIsInTheTrace) {
  auto platform = MakePlatform();
  platform->modules = {{"resetter",
                        [](auto, auto) {
                          reg::Io::Read8(0x61);  // some time passes before the reset
                          reg::Io::Write8(0xCF9, 0x06);
                          return EFI_SUCCESS;
                        },
                        {}}};
  sim::session::Session session(*platform);
  const auto outcome = session.RunBoot();
  ASSERT_FALSE(outcome.trace.empty());
  EXPECT_EQ(outcome.trace.back().address, 0xCF9u);
  EXPECT_EQ(outcome.trace.back().value, 0x06u);
  // 0x06 has bit 3 clear, unlike the 0x0E of the full reset above, so the boot ends as a hard
  // reset and not a cold one.
  EXPECT_FALSE(outcome.coldReset);
  EXPECT_NE(outcome.endDetail.find("hard"), std::string::npos);
  // The module did not return; it ran until the boot ended inside it.
  const auto& rec = outcome.dispatched.back();
  EXPECT_TRUE(rec.ran);
  EXPECT_FALSE(rec.returned);
  EXPECT_EQ(rec.endNs, outcome.endNs);
  // The comparison can be strict because the read before the reset takes time.
  EXPECT_GT(rec.endNs, rec.startNs);
}
