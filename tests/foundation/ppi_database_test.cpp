/*
 * Drives the PPI database through the PEI services table, as firmware does, and checks lookup
 * order, notification order and the refusal of malformed lists. Callbacks are plain function
 * pointers and cannot capture, so they write to the log of the running test through g_log, which
 * the fixture sets before each test and clears after it. The database reads GUIDs through the
 * installed descriptors at lookup time, so a test must keep its descriptors and GUIDs alive for as
 * long as it uses the database.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/include/guids.h"
#include "tests/support/sim_fixture.h"

using namespace testsupport;

namespace {

constexpr EFI_GUID kGuidA = {0x11111111, 0x1111, 0x1111, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr EFI_GUID kGuidB = {0x22222222, 0x2222, 0x2222, {2, 2, 2, 2, 2, 2, 2, 2}};
constexpr UINTN kPpiLast = EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;
constexpr UINTN kNotifyLast = EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;

// Callbacks log what they saw; the fixture is reached through this pointer for the test's life.
std::vector<std::string>* g_log = nullptr;
// Interfaces are plain ints so that a log entry shows which one arrived: 0xA appears as 10 and 0xB
// as 11.
int g_interfaceA = 0xA, g_interfaceB = 0xB;

// Reads the interface as an int, so it may be registered only for PPIs installed with a pointer to
// int.
EFI_STATUS LogFirst(PeiServicesPtr, const EFI_PEI_NOTIFY_DESCRIPTOR*, void* ppi) {
  g_log->push_back("first:" + std::to_string(*static_cast<int*>(ppi)));
  return EFI_SUCCESS;
}
EFI_STATUS LogSecond(PeiServicesPtr, const EFI_PEI_NOTIFY_DESCRIPTOR*, void* ppi) {
  g_log->push_back("second:" + std::to_string(*static_cast<int*>(ppi)));
  return EFI_SUCCESS;
}

const EFI_PEI_PPI_DESCRIPTOR kInstallB = {kPpiLast, &kGuidB, &g_interfaceB};
// On A, installs B from inside the callback: B's notifications must run before this returns.
EFI_STATUS InstallBOnA(PeiServicesPtr s, const EFI_PEI_NOTIFY_DESCRIPTOR*, void*) {
  g_log->push_back("A-callback-begin");
  (*s)->InstallPpi(s, &kInstallB);
  g_log->push_back("A-callback-end");
  return EFI_SUCCESS;
}

class PpiDatabase : public ::testing::Test {
 protected:
  void SetUp() override { g_log = &log; }
  void TearDown() override { g_log = nullptr; }
  EFI_STATUS Install(const EFI_PEI_PPI_DESCRIPTOR* d) { return (*fx.Services())->InstallPpi(fx.Services(), d); }
  EFI_STATUS Notify(const EFI_PEI_NOTIFY_DESCRIPTOR* d) { return (*fx.Services())->NotifyPpi(fx.Services(), d); }
  // Gives the interface, or the null it starts with if the service stores nothing. Instances count
  // from 0, and the status is handed out only on request.
  void* Locate(const EFI_GUID& g, UINTN instance = 0, EFI_STATUS* status = nullptr) {
    void* ppi = nullptr;
    EFI_STATUS s = (*fx.Services())->LocatePpi(fx.Services(), &g, instance, nullptr, &ppi);
    if (status) *status = s;
    return ppi;
  }
  MachineFixture fx;
  std::vector<std::string> log;
};

}  // namespace

TEST_F(PpiDatabase, LocateFindsInstancesInInstallationOrder) {
  int second = 2;
  const EFI_PEI_PPI_DESCRIPTOR one = {kPpiLast, &kGuidA, &g_interfaceA};
  const EFI_PEI_PPI_DESCRIPTOR two = {kPpiLast, &kGuidA, &second};
  Install(&one);
  Install(&two);
  EXPECT_EQ(Locate(kGuidA, 0), &g_interfaceA);
  EXPECT_EQ(Locate(kGuidA, 1), &second);
  EFI_STATUS s = 0;
  EXPECT_EQ(Locate(kGuidA, 2, &s), nullptr);
  EXPECT_EQ(s, EFI_NOT_FOUND);
  EXPECT_EQ(Locate(kGuidB, 0, &s), nullptr);
  EXPECT_EQ(s, EFI_NOT_FOUND);
}

TEST_F(PpiDatabase, TheGuidIsReadFromTheDescriptorAtLookupTime) {
  EFI_GUID changing = kGuidA;
  const EFI_PEI_PPI_DESCRIPTOR d = {kPpiLast, &changing, &g_interfaceA};
  Install(&d);
  // The installed descriptor still points at this variable, so the PPI changes its GUID without a
  // new install.
  changing = kGuidB;
  EXPECT_EQ(Locate(kGuidA), nullptr);
  EXPECT_EQ(Locate(kGuidB), &g_interfaceA);
}

TEST_F(PpiDatabase, ANotificationOnAnInstalledPpiRunsAtRegistration) {
  const EFI_PEI_PPI_DESCRIPTOR a = {kPpiLast, &kGuidA, &g_interfaceA};
  Install(&a);
  const EFI_PEI_NOTIFY_DESCRIPTOR n = {kNotifyLast, &kGuidA, LogFirst};
  Notify(&n);
  EXPECT_EQ(log, (std::vector<std::string>{"first:10"}));
}

TEST_F(PpiDatabase, NotificationsRunAtInstallInRegistrationOrder) {
  // One list of two entries, with the terminate flag on the last alone. LogSecond is registered
  // first, so the expected log follows registration and not the functions' names.
  const EFI_PEI_NOTIFY_DESCRIPTOR list[] = {{EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK, &kGuidA, LogSecond},
                                            {kNotifyLast, &kGuidA, LogFirst}};
  Notify(list);
  EXPECT_TRUE(log.empty());
  const EFI_PEI_PPI_DESCRIPTOR a = {kPpiLast, &kGuidA, &g_interfaceA};
  Install(&a);
  EXPECT_EQ(log, (std::vector<std::string>{"second:10", "first:10"}));
}

TEST_F(PpiDatabase, NestedInstallsNotifySynchronouslyInsideTheOuterCallback) {
  const EFI_PEI_NOTIFY_DESCRIPTOR onA = {kNotifyLast, &kGuidA, InstallBOnA};
  const EFI_PEI_NOTIFY_DESCRIPTOR onB1 = {kNotifyLast, &kGuidB, LogFirst};
  const EFI_PEI_NOTIFY_DESCRIPTOR onB2 = {kNotifyLast, &kGuidB, LogSecond};
  Notify(&onA);
  Notify(&onB1);
  Notify(&onB2);
  const EFI_PEI_PPI_DESCRIPTOR a = {kPpiLast, &kGuidA, &g_interfaceA};
  Install(&a);
  // Installing A calls InstallBOnA, which logs its begin and installs B; both B callbacks run with
  // 11 inside that call. If notifications were queued instead, they would appear after the end
  // entry.
  EXPECT_EQ(log, (std::vector<std::string>{"A-callback-begin", "first:11", "second:11", "A-callback-end"}));
}

TEST_F(PpiDatabase, CallbacksRunAsTheirRegistrantInTheTrace) {
  const EFI_PEI_NOTIFY_DESCRIPTOR n = {kNotifyLast, &guids::kHubPolicyPpiGuid, LogFirst};
  {
    // The registration belongs to HubBringup and the later install to BoardEarly; two different
    // actors are needed to tell whose name each record keeps.
    sim::foundation::Foundation::ActorScope scope(fx.F(), "HubBringup");
    Notify(&n);
  }
  std::string actorInCallback;
  const EFI_PEI_PPI_DESCRIPTOR p = {kPpiLast, &guids::kHubPolicyPpiGuid, &g_interfaceA};
  sim::foundation::Foundation::ActorScope scope(fx.F(), "BoardEarly");
  Install(&p);
  EXPECT_EQ(fx.F().Ppis().back().by, "BoardEarly");
  EXPECT_EQ(fx.F().Notifies().back().by, "HubBringup");
  EXPECT_EQ(fx.F().Actor(), "BoardEarly");  // restored after the callback
}

TEST_F(PpiDatabase, MalformedListsInstallNothing) {
  const EFI_PEI_PPI_DESCRIPTOR noPpiFlag[] = {{EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &kGuidA, &g_interfaceA}};
  EXPECT_EQ(Install(noPpiFlag), EFI_INVALID_PARAMETER);
  const EFI_PEI_PPI_DESCRIPTOR secondBad[] = {{EFI_PEI_PPI_DESCRIPTOR_PPI, &kGuidA, &g_interfaceA},
                                              {kPpiLast, nullptr, &g_interfaceB}};
  EXPECT_EQ(Install(secondBad), EFI_INVALID_PARAMETER);
  // The first entry of that list was valid, so finding nothing shows that a list goes in whole or
  // not at all.
  EXPECT_EQ(Locate(kGuidA), nullptr);
  // A list that never terminates is cut off, not walked off the end of memory.
  std::vector<EFI_PEI_PPI_DESCRIPTOR> endless(100, {EFI_PEI_PPI_DESCRIPTOR_PPI, &kGuidA, &g_interfaceA});
  // No entry carries the terminate flag and the vector holds 100: the limit on list length has to
  // stay at or below that, or the walk would read past the end.
  EXPECT_EQ(Install(endless.data()), EFI_INVALID_PARAMETER);
  const EFI_PEI_NOTIFY_DESCRIPTOR notNotify = {kPpiLast, &kGuidA, LogFirst};
  EXPECT_EQ(Notify(&notNotify), EFI_INVALID_PARAMETER);
}
