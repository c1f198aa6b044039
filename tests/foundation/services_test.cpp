/*
 * Calls the PEI services and the read-only variable PPIs the way firmware does and compares the
 * returned status with what the simulator recorded. Each test builds its own machine from a small
 * board, so logs and memory start fresh. Calls go through the services table, with the services
 * pointer itself as first argument. The variable tests run StartProducers first and only then look
 * their PPIs up. Out parameters are often preset to a value the call should replace, so that an
 * untouched one is noticed.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "firmware/include/guids.h"
#include "firmware/include/pi_ppis.h"
#include "sim/foundation/variable_services.h"
#include "tests/support/sim_fixture.h"

using namespace testsupport;
using sim::foundation::kPoisonByte;

TEST(Pool, AllocationsAreFreshlyPoisonedAndBounded) {
  // After 12 and 40 bytes at most 12 of the 64 remain, so the request for 16 fails however the
  // blocks are aligned.
  MachineFixture fx(R"({"foundation": {"pool_bytes": 64}})");
  auto s = fx.Services();
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ((*s)->AllocatePool(s, 12, &a), EFI_SUCCESS);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(static_cast<std::uint8_t*>(a)[i], kPoisonByte);
  ASSERT_EQ((*s)->AllocatePool(s, 40, &b), EFI_SUCCESS);
  EXPECT_GE(static_cast<std::uint8_t*>(b), static_cast<std::uint8_t*>(a) + 12);  // no overlap
  // Starts non-null so that the check below proves a failed call clears the caller's pointer.
  void* c = reinterpret_cast<void*>(1);
  EXPECT_EQ((*s)->AllocatePool(s, 16, &c), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(c, nullptr);
  // Only the two successful allocations are recorded; the refused one leaves no entry.
  EXPECT_EQ(fx.F().PoolAllocations().size(), 2u);
}

TEST(HobList, StartsWithTheHandoffAndEndsWithTheEndMarker) {
  MachineFixture fx;
  void* list = nullptr;
  auto s = fx.Services();
  ASSERT_EQ((*s)->GetHobList(s, &list), EFI_SUCCESS);
  auto* first = static_cast<EFI_HOB_GENERIC_HEADER*>(list);
  EXPECT_EQ(first->HobType, EFI_HOB_TYPE_HANDOFF);
  void* hob = nullptr;
  ASSERT_EQ((*s)->CreateHob(s, EFI_HOB_TYPE_GUID_EXTENSION, 413, &hob), EFI_SUCCESS);
  auto* h = static_cast<EFI_HOB_GENERIC_HEADER*>(hob);
  EXPECT_EQ(h->HobType, EFI_HOB_TYPE_GUID_EXTENSION);
  // The length includes the 8-byte header: 413 is rounded up to 416, which keeps the next header
  // aligned.
  EXPECT_EQ(h->HobLength, 416);  // whole multiples of 8
  // The body is poisoned, the header is not.
  const auto* body = static_cast<std::uint8_t*>(hob) + sizeof(EFI_HOB_GENERIC_HEADER);
  // 405 is the 413 bytes asked for minus the 8-byte header; the 3 bytes of padding are not
  // checked.
  for (int i = 0; i < 405; ++i) ASSERT_EQ(body[i], kPoisonByte) << i;
  // Stepping HobLength bytes on from a HOB gives the next one. Creating a HOB must therefore move
  // the end marker behind it and update the address kept in the handoff table.
  auto* end = reinterpret_cast<EFI_HOB_GENERIC_HEADER*>(static_cast<std::uint8_t*>(hob) + h->HobLength);
  EXPECT_EQ(end->HobType, EFI_HOB_TYPE_END_OF_HOB_LIST);
  EXPECT_EQ(static_cast<EFI_HOB_HANDOFF_INFO_TABLE*>(list)->EfiEndOfHobList, reinterpret_cast<std::uintptr_t>(end));
}

TEST(HobList, CreateFailsWhenTheListIsFull) {
  MachineFixture fx(R"({"foundation": {"hob_bytes": 300}})");
  auto s = fx.Services();
  void* hob = nullptr;
  // The failed request must not damage the list or use up room: 200 bytes still fit beside the
  // 56-byte handoff and the 8-byte end marker, 264 of 300 in total.
  EXPECT_EQ((*s)->CreateHob(s, EFI_HOB_TYPE_GUID_EXTENSION, 413, &hob), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ((*s)->CreateHob(s, EFI_HOB_TYPE_GUID_EXTENSION, 200, &hob), EFI_SUCCESS);
}

TEST(BootMode, StartsAtFullConfigurationAndRecordsChanges) {
  MachineFixture fx;
  auto s = fx.Services();
  // A value other than the expected mode, so the first read has to write it.
  EFI_BOOT_MODE mode = 0xFF;
  ASSERT_EQ((*s)->GetBootMode(s, &mode), EFI_SUCCESS);
  EXPECT_EQ(mode, BOOT_WITH_FULL_CONFIGURATION);
  {
    // The name applies while the scope lives. The change is logged with the actor at the time of
    // the call, so the entry still says BoardEarly after the block ends.
    sim::foundation::Foundation::ActorScope scope(fx.F(), "BoardEarly");
    (*s)->SetBootMode(s, BOOT_ON_S3_RESUME);
  }
  (*s)->GetBootMode(s, &mode);
  EXPECT_EQ(mode, BOOT_ON_S3_RESUME);
  ASSERT_EQ(fx.F().BootModeChanges().size(), 1u);
  EXPECT_EQ(fx.F().BootModeChanges()[0].by, "BoardEarly");
  void* list = nullptr;
  (*s)->GetHobList(s, &list);
  // The mode is held in the handoff HOB too, and code that reads it there must see the same value
  // as GetBootMode.
  EXPECT_EQ(static_cast<EFI_HOB_HANDOFF_INFO_TABLE*>(list)->BootMode, BOOT_ON_S3_RESUME);
}

TEST(StatusCodes, AreRecordedWithTimeAndReporter) {
  MachineFixture fx;
  auto s = fx.Services();
  // Moves the clock off zero so that a timestamp left unset cannot match. Comparing with the
  // present time afterwards also requires that reporting itself takes no virtual time.
  fx.M().Clock().Advance(5000);
  sim::foundation::Foundation::ActorScope scope(fx.F(), "BoardEarly");
  (*s)->ReportStatusCode(s, EFI_PROGRESS_CODE, 0x00068000, 0, nullptr, nullptr);
  ASSERT_EQ(fx.F().StatusCodes().size(), 1u);
  EXPECT_EQ(fx.F().StatusCodes()[0].value, 0x00068000u);
  EXPECT_EQ(fx.F().StatusCodes()[0].by, "BoardEarly");
  EXPECT_EQ(fx.F().StatusCodes()[0].atNs, fx.M().Clock().NowNs());
}

// Gives each test a store with one readable variable of five bytes and one whose configured status
// makes its read fail.
class Variables : public ::testing::Test {
 protected:
  Variables()
      : fx(R"({"producers": {"variables": {"items": [
              {"name": "Setup", "guid": "SetupVariableGuid", "data": "01 02 03 04 05"},
              {"name": "Broken", "guid": "SetupVariableGuid", "data": "00", "status": "device_error"}]}}})") {
    fx.StartProducers();
    v2 = static_cast<const EFI_PEI_READ_ONLY_VARIABLE2_PPI*>(fx.F().FindPpi(guids::kReadOnlyVariable2PpiGuid));
    v1 = static_cast<const EFI_PEI_READ_ONLY_VARIABLE_PPI*>(fx.F().FindPpi(guids::kReadOnlyVariablePpiGuid));
  }
  MachineFixture fx;
  const EFI_PEI_READ_ONLY_VARIABLE2_PPI* v2 = nullptr;
  const EFI_PEI_READ_ONLY_VARIABLE_PPI* v1 = nullptr;
};

TEST_F(Variables, ReadsWithEnoughRoomCopyAndReportTheSize) {
  ASSERT_NE(v2, nullptr);
  std::uint8_t buf[8];
  std::memset(buf, 0xEE, sizeof buf);
  // In and out: the room in the buffer goes in (8), the size of the variable comes back (5).
  UINTN size = sizeof buf;
  EXPECT_EQ(v2->GetVariable(v2, u"Setup", &guids::kSetupVariableGuid, nullptr, &size, buf), EFI_SUCCESS);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(buf[4], 5);
  EXPECT_EQ(buf[5], 0xEE);  // nothing past the variable
}

TEST_F(Variables, ATooSmallBufferGetsTheNeededSizeAndNoBytes) {
  std::uint8_t buf[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  UINTN size = sizeof buf;
  // Four bytes of room for a five-byte variable: nothing is copied, not even the part that would
  // fit, and the returned 5 lets the caller retry with a large enough buffer.
  EXPECT_EQ(v2->GetVariable(v2, u"Setup", &guids::kSetupVariableGuid, nullptr, &size, buf), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(buf[0], 0xEE);
}

TEST_F(Variables, NameAndGuidMustBothMatch) {
  std::uint8_t buf[8];
  UINTN size = sizeof buf;
  EXPECT_EQ(v2->GetVariable(v2, u"Setup", &guids::kHubBringupVariableGuid, nullptr, &size, buf), EFI_NOT_FOUND);
  // Shares its first five characters with a stored name, so a prefix comparison would wrongly find
  // it.
  EXPECT_EQ(v2->GetVariable(v2, u"SetupX", &guids::kSetupVariableGuid, nullptr, &size, buf), EFI_NOT_FOUND);
  // This entry exists, and the status set on the board is returned instead of its data.
  EXPECT_EQ(v2->GetVariable(v2, u"Broken", &guids::kSetupVariableGuid, nullptr, &size, buf), EFI_DEVICE_ERROR);
  EXPECT_EQ(v2->GetVariable(v2, nullptr, &guids::kSetupVariableGuid, nullptr, &size, buf), EFI_INVALID_PARAMETER);
}

TEST_F(Variables, TheOlderPpiReadsTheSameStoreThroughTheServicesPointer) {
  ASSERT_NE(v1, nullptr);
  std::uint8_t buf[8];
  UINTN size = sizeof buf;
  UINT32 attributes = 0;
  // This generation takes the services pointer first, where the newer one takes its own PPI
  // pointer.
  EXPECT_EQ(v1->GetVariable(fx.Services(), u"Setup", &guids::kSetupVariableGuid, &attributes, &size, buf), EFI_SUCCESS);
  EXPECT_EQ(size, 5u);
  // Non-volatile (1), boot service (2) and runtime (4) access together; the board names no
  // attributes, so this is the default.
  EXPECT_EQ(attributes, 7u);
  EXPECT_EQ(fx.Producer<sim::foundation::VariableServices>()->Reads().size(), 1u);
}

TEST(VariablesAbsent, EachGenerationCanBeLeftOut) {
  MachineFixture fx(R"({"producers": {"variables": {"present": false}}})");
  fx.StartProducers();
  // "present" governs the newer PPI alone; the older one stays installed.
  EXPECT_EQ(fx.F().FindPpi(guids::kReadOnlyVariable2PpiGuid), nullptr);
  EXPECT_NE(fx.F().FindPpi(guids::kReadOnlyVariablePpiGuid), nullptr);
}
