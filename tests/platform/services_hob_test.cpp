/*
 * Runs the platform library's lookups and processor helpers on a simulated machine and compares
 * what they return with what the fixture or the board description holds. Each test builds a
 * MachineFixture, sometimes from a JSON overlay, and makes the library calls inside fx.Run.
 * Whatever the calls must find, such as HOBs or started producers, has to be in place before Run.
 * The HOB tests share a fixture class that adds entries to the list.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "firmware/include/guids.h"
#include "firmware/platform/change_guard.h"
#include "firmware/platform/hob_lookup.h"
#include "firmware/platform/pei_services.h"
#include "firmware/platform/processor.h"
#include "sim/foundation/change_guard_model.h"
#include "tests/support/sim_fixture.h"

using namespace testsupport;

TEST(ServicesTableFromIdt, FindsTheTableBelowTheIdt) {
  MachineFixture fx;
  PeiServicesPtr found = nullptr;
  const auto trace = fx.Run([&] { found = fwlib::ServicesTableFromIdt(); });
  EXPECT_EQ(found, fx.Services());
  // The word below the IDT is read from memory, like any physical address.
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_EQ(trace[0].address, fx.M().IdtBase() - 4);
}

TEST(ServicesTableFromIdt, FallsBackToMm7WhenTheSignatureIsMissing) {
  MachineFixture fx(R"({"foundation": {"services_in_idt": false}})");
  PeiServicesPtr found = nullptr;
  fx.Run([&] { found = fwlib::ServicesTableFromIdt(); });
  EXPECT_EQ(found, fx.Services());
}

TEST(Processor, ClassAndSteppingComeFromCpuidLeaf1) {
  // The stepping is bits 3:0 of EAX: 0x00040661 gives stepping 1, and the class keeps the rest.
  MachineFixture fx(R"({"cpu": {"cpuid": {"0x1": ["0x00040661", 0, 0, 0]}}})");
  std::uint32_t cls = 0, step = 0, eax = 0, edx = 7;
  fx.Run([&] {
    cls = fwlib::ProcessorClass();
    step = fwlib::ProcessorStepping();
    EXPECT_EQ(fwlib::CpuidLeaf(1, &eax, nullptr, nullptr, nullptr), 1u);
  });
  EXPECT_EQ(cls, fwlib::CpuFamily40660);
  EXPECT_EQ(step, 1u);
  EXPECT_EQ(eax, 0x00040661u);
  EXPECT_EQ(edx, 7u);  // not asked for, not stored
}

TEST(Msr, ReadAndWriteReachTheBoardsRegisters) {
  MachineFixture fx(R"({"cpu": {"msrs": {"0x1A0": "0x8000000000000001"}}})");
  std::uint64_t v = 0;
  fx.Run([&] {
    v = fwlib::MsrRead64(0x1A0);
    // The low half comes first: 0x11 and 0x22 are stored as 0x0000002200000011. The read above
    // must come before this write to see the board's value.
    fwlib::MsrWrite64(0x1A0, 0x11, 0x22);
  });
  EXPECT_EQ(v, 0x8000000000000001ull);
  EXPECT_EQ(fx.Get("msr:0x1a0"), 0x0000002200000011ull);
}

class HobWalk : public ::testing::Test {
 protected:
  MachineFixture fx;
  // Appends a HOB of the given total length and returns its address, which the walk is expected to
  // find. The name is stored only when one is passed, since a resource descriptor does not start
  // with a GUID extension's name.
  void* Add(const EFI_GUID* name, UINT16 length, UINT16 type = EFI_HOB_TYPE_GUID_EXTENSION) {
    void* hob = nullptr;
    EXPECT_EQ(fx.F().CreateHob(type, length, &hob), EFI_SUCCESS);
    if (name) static_cast<EFI_HOB_GUID_TYPE*>(hob)->Name = *name;
    return hob;
  }
};

TEST_F(HobWalk, FindsGuidHobsInOrderAndStopsAtTheEnd) {
  void* a = Add(&guids::kAgentDataHobGuid, 0x84);
  Add(nullptr, sizeof(EFI_HOB_RESOURCE_DESCRIPTOR), EFI_HOB_TYPE_RESOURCE_DESCRIPTOR);
  void* b = Add(&guids::kMgmtInitTableHobGuid, 413);
  void* c = Add(&guids::kAgentDataHobGuid, 32);
  fx.Run([&] {
    EXPECT_EQ(fwlib::FirstGuidHob(guids::kAgentDataHobGuid), a);
    EXPECT_EQ(fwlib::FirstGuidHob(guids::kMgmtInitTableHobGuid), b);
    // The search resumes at the HOB behind a, reached by adding a's own length. It must then pass
    // b, whose name differs, to arrive at c.
    const void* afterA = static_cast<std::uint8_t*>(a) + static_cast<EFI_HOB_GENERIC_HEADER*>(a)->HobLength;
    EXPECT_EQ(fwlib::NextGuidHob(guids::kAgentDataHobGuid, afterA), c);
    EXPECT_EQ(fwlib::FirstGuidHob(guids::kHubPolicyPpiGuid), nullptr);
    EXPECT_NE(fwlib::NextHobOfType(EFI_HOB_TYPE_RESOURCE_DESCRIPTOR, fwlib::HobListStart()), nullptr);
    EXPECT_EQ(fwlib::NextHobOfType(EFI_HOB_TYPE_MEMORY_ALLOCATION, fwlib::HobListStart()), nullptr);
  });
}

TEST_F(HobWalk, ANameDifferingOnlyInItsSecondHalfIsNotAMatch) {
  EFI_GUID near = guids::kAgentDataHobGuid;
  // Flips one bit in the last byte, so the first 15 bytes still match and a comparison of only the
  // first 8 would wrongly succeed.
  near.Data4[7] ^= 1;
  Add(&near, 32);
  fx.Run([&] { EXPECT_EQ(fwlib::FirstGuidHob(guids::kAgentDataHobGuid), nullptr); });
}

TEST(ChangeGuard, CallsTheMemberOfEachPointAndSkipsWhenAbsent) {
  for (bool present : {true, false}) {
    MachineFixture fx(present ? "{}" : R"({"producers": {"change_guard": {"present": false}}})");
    fx.StartProducers();
    bool called[3] = {};
    fx.Run([&] {
      called[0] = fwlib::CallChangeGuard(fx.Services(), fwlib::ChangeGuardPoint::BoardEntry);
      called[1] = fwlib::CallChangeGuard(fx.Services(), fwlib::ChangeGuardPoint::BeforeRatioWrite);
      called[2] = fwlib::CallChangeGuard(fx.Services(), fwlib::ChangeGuardPoint::BeforeReset);
    });
    // The return value tells whether a guard was there to call.
    for (bool c : called) EXPECT_EQ(c, present);
    const auto* model = fx.Producer<sim::foundation::ChangeGuardModel>();
    ASSERT_NE(model, nullptr);
    if (!present) {
      EXPECT_TRUE(model->Calls().empty());
      continue;
    }
    // The model logs calls in order, so entries 0 to 2 belong to board entry, ratio write and
    // reset.
    ASSERT_EQ(model->Calls().size(), 3u);
    EXPECT_EQ(model->Calls()[0].member, 2);
    EXPECT_EQ(model->Calls()[1].member, 0);
    EXPECT_EQ(model->Calls()[1].argument, 60u);
    EXPECT_EQ(model->Calls()[2].member, 3);
    EXPECT_EQ(model->Calls()[2].by, "test");
  }
}
