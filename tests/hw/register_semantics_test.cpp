// The register core, the clock's events and the declared address maps: the semantics every
// device model rests on.
#include <gtest/gtest.h>

#include "sim/hw/address_map.h"
#include "sim/hw/clock.h"
#include "sim/hw/device.h"
#include "sim/hw/register_file.h"
#include "tests/support/cli_runner.h"
#include "tests/support/sim_fixture.h"

using namespace sim::hw;

// Which well each kind of reset clears, as the hub's wells behave: the core well goes with every
// reset, the resume well only with the supply, the RTC well never (the coin cell keeps it).
TEST(Wells, EachResetKindClearsTheWellsItPowersDown) {
  struct Case {
    Well well;
    ResetKind kind;
    bool cleared;
  };
  const Case cases[] = {
      {Well::Core, ResetKind::Warm, true},        {Well::Core, ResetKind::Cold, true},
      {Well::Core, ResetKind::PowerLoss, true},   {Well::Resume, ResetKind::Warm, false},
      {Well::Resume, ResetKind::Cold, false},     {Well::Resume, ResetKind::PowerLoss, true},
      {Well::Rtc, ResetKind::Warm, false},        {Well::Rtc, ResetKind::Cold, false},
      {Well::Rtc, ResetKind::PowerLoss, false},
  };
  for (const auto& c : cases) {
    RegisterFile regs(4);
    regs.Define({0, 4, 0x11111111, 0, 0, "R", c.well});
    ASSERT_EQ(regs.Write(0, 4, 0xCAFE), AccessStatus::Ok);
    regs.Reset(c.kind);
    EXPECT_EQ(regs.Get(0, 4), c.cleared ? 0x11111111u : 0xCAFEu) << int(c.well) << "/" << int(c.kind);
  }
}

TEST(RegisterCore, AWidthTheRegisterDoesNotAnswerIsADeviceErrorNotANarrowing) {
  RegisterFile regs(8);
  regs.Define({0, 4, 0x12345678, 0, 0, "DWORD_ONLY", Well::Core, kWidth32});
  std::uint32_t v = 0;
  EXPECT_EQ(regs.Read(0, 4, v), AccessStatus::Ok);
  EXPECT_EQ(v, 0x12345678u);
  EXPECT_EQ(regs.Read(1, 1, v), AccessStatus::DeviceError);
  EXPECT_EQ(regs.Write(0, 2, 0), AccessStatus::DeviceError);
  EXPECT_EQ(regs.Get(0, 4), 0x12345678u) << "a refused write changes nothing";
  EXPECT_EQ(regs.Read(4, 2, v), AccessStatus::Ok) << "plain storage beside it takes any width";
}

TEST(RegisterCore, AComputedReadIsSplicedIntoWhateverBytesAnAccessCovers) {
  RegisterFile regs(8);
  regs.Define({2, 2, 0, 0xFFFF, 0, "COUNTER"});
  regs.Set(0, 2, 0xBBAA);
  regs.OnRead(2, [](std::uint32_t) { return 0xDDCCu; });
  std::uint32_t v = 0;
  ASSERT_EQ(regs.Read(0, 4, v), AccessStatus::Ok);
  EXPECT_EQ(v, 0xDDCCBBAAu);
  ASSERT_EQ(regs.Read(3, 1, v), AccessStatus::Ok);
  EXPECT_EQ(v, 0xDDu);
  EXPECT_EQ(regs.Peek(1, 2), 0xCCBBu);
}

TEST(RegisterCore, WriteEnablesHoldARegisterAndAfterWriteActionsSeeWhatTheAccessCovered) {
  RegisterFile regs(8);
  bool open = false;
  regs.Define({0, 2, 0x1111, 0, 0, "GATED"});
  regs.Define({4, 4, 0, 0, 0, "CMD"});
  regs.WritableWhen(0, [&] { return open; });
  std::vector<RegisterWrite> seen;
  regs.OnWrite(4, [&](const RegisterWrite& w) { seen.push_back(w); });
  ASSERT_EQ(regs.Write(0, 4, 0x2222), AccessStatus::Ok);  // reaches GATED and the plain bytes 2-3
  EXPECT_EQ(regs.Get(0, 2), 0x1111u);
  EXPECT_EQ(regs.Get(2, 2), 0x0000u);
  open = true;
  ASSERT_EQ(regs.Write(0, 2, 0x2222), AccessStatus::Ok);
  EXPECT_EQ(regs.Get(0, 2), 0x2222u);
  // A byte write to the command register's third byte: value and coverage in register positions.
  ASSERT_EQ(regs.Write(6, 1, 0x80), AccessStatus::Ok);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].covered, 0x00FF0000u);
  EXPECT_EQ(seen[0].value, 0x00800000u);
  EXPECT_TRUE(seen[0].Rose(0x00800000u));
}

TEST(RegisterCore, ARegisterOverlappingAnotherIsAModellingError) {
  RegisterFile regs(8);
  regs.Define({0, 4, 0, 0, 0, "A"});
  EXPECT_THROW(regs.Define({2, 2, 0, 0, 0, "B"}), std::logic_error);
}

TEST(TimedEvents, RescheduleReplacesCancelForgetsAndPendingTells) {
  VirtualClock clock;
  TimedEvent e(clock);
  int fired = 0;
  e.In(100, [&] { fired += 1; });
  e.In(200, [&] { fired += 10; });  // replaces the first
  EXPECT_TRUE(e.Pending());
  clock.Advance(150);
  EXPECT_EQ(fired, 0);
  clock.Advance(100);
  EXPECT_EQ(fired, 10);
  EXPECT_FALSE(e.Pending());
  e.In(10, [&] { fired += 100; });
  e.Cancel();
  clock.Advance(50);
  EXPECT_EQ(fired, 10);
  e.In(10, [&] { fired += 1000; });
  clock.CancelAll();  // a platform reset
  clock.Advance(50);
  EXPECT_EQ(fired, 10);
  EXPECT_EQ(clock.Pending(), 0u);
}

namespace {
class Block : public RegisterBlockDevice {
 public:
  Block(const char* name, std::uint32_t size) : RegisterBlockDevice(name, size) {}
};
}  // namespace

TEST(DeclaredMachine, OverlapsAtOnePriorityAndUnreachableRegistersAreFound) {
  Block big("big", 0x100), window("window", 0x10), twin("twin", 0x10);
  big.Regs().Define({0x40, 4, 0, 0, 0, "HIDDEN"});
  big.Regs().Define({0x80, 4, 0, 0, 0, "SEEN"});
  AddressMap map;
  const int base = map.AddDecoder("Base", [] { return Range{0x1000, 0x100, true}; });
  map.Attach({&big, base, 0, 0, kPriorityDevice});
  map.Attach({&window, base, 0x40, 0x10, kPriorityRegisterWindow});
  map.Attach({&twin, base, 0x48, 0x10, kPriorityRegisterWindow});
  const auto errors = map.Validate();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("HIDDEN"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("window and twin both claim Base + 0x48"), std::string::npos) << errors[1];
  // Decode: the window in front, the block behind it.
  EXPECT_EQ(map.Decode(0x1044, 4).device, &window);
  EXPECT_EQ(map.Decode(0x1080, 4).device, &big);
  EXPECT_EQ(map.Decode(0x1080, 4).offset, 0x80u);
}

TEST(DeclaredMachine, TheDefaultBoardDeclaresASoundMachine) {
  auto platform = testsupport::MakePlatform();
  EXPECT_TRUE(platform->machine->Io().Validate().empty());
  EXPECT_TRUE(platform->machine->Mem().Validate().empty());
  // The hub's register windows sit on the Rcba decoder, in front of the block.
  std::size_t onRcba = 0, windows = 0;
  for (const auto& p : platform->machine->Mem().Placements()) {
    onRcba += p.decoder == "Rcba";
    windows += p.decoder == "Rcba" && p.priority == kPriorityRegisterWindow;
  }
  EXPECT_GE(onRcba, 10u);
  EXPECT_EQ(onRcba, windows + 1) << "one block behind the windows";
}

TEST(DeclaredMachine, TheFlatTableFollowsADecodingRegister) {
  RegisterFile regs(8);
  regs.Define({0, 4, 0x2000, 0, 0, "BASE", Well::Core, 0, true});
  Block dev("dev", 0x10);
  AddressMap map;
  map.Add(&dev, [&regs] { return Range{regs.Get(0, 4), 0x10, true}; });
  EXPECT_EQ(map.Decode(0x2004, 4).device, &dev);
  ASSERT_EQ(regs.Write(0, 4, 0x3000), AccessStatus::Ok);
  EXPECT_EQ(map.Decode(0x2004, 4).device, nullptr);
  EXPECT_EQ(map.Decode(0x3004, 4).device, &dev);
}

// The example boards run with every decode checked against the decoders themselves.
TEST(DeclaredMachine, NoStaleDecodeInAWholeBoot) {
  auto platform = testsupport::MakePlatform();
  platform->machine->SetDecodeCheck(true);
  sim::session::Session session(*platform);
  for (int i = 0; i < 2; ++i) EXPECT_NO_THROW(session.RunBoot());
}

// A read after boot K shows the hardware as boot K left it, before the later phases act.
TEST(Sessions, GetAfterABootShowsThatBootsEnd) {
  const std::string board = std::string(BRINGUP_SOURCE_DIR) + "/boards/mgmt-update.jsonc";
  const auto one = testsupport::RunSim("get --board " + board + " --boot 1 cfg:00:16.0+0x68/32");
  const auto two = testsupport::RunSim("get --board " + board + " --boot 2 cfg:00:16.0+0x68/32");
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(two.status, 0) << two.err;
  EXPECT_NE(one.out.find("0x12345678"), std::string::npos) << one.out;
  EXPECT_EQ(two.out.find("0x12345678"), std::string::npos) << two.out;
}

#include "sim/hw/devices/acpi_block.h"

// The timer carried on from reading to reading gives exactly what the closed formula gives.
TEST(PmTimer, CarriedReadingsMatchTheFormula) {
  VirtualClock clock;
  Signal writable("test");
  AcpiBlock acpi(clock, writable);
  std::uint32_t v = 0;
  for (int i = 0; i < 200000; ++i) {
    clock.Advance(i % 7 == 0 ? 799 : i % 11 == 0 ? 123457 : 500 + i % 3);
    ASSERT_EQ(acpi.Read(acpi::kPmTimer, 4, v), AccessStatus::Ok);
    ASSERT_EQ(v, AcpiBlock::PmTimerAt(clock.NowNs())) << "at " << clock.NowNs();
  }
}

#include "sim/hw/devices/host_bridge.h"

// The host bridge's device-enable register hides the agent's functions through signals: the
// error-counter function 0:7.0 answers only while bit 14 of 0:0.0 + 0x54 is set.
TEST(Signals, DeviceEnableBitsHideTheAgentsFunctions) {
  auto platform = testsupport::MakePlatform();
  Machine& m = *platform->machine;
  auto* host = static_cast<HostBridge*>(m.Pci().Root(0, 0));
  ASSERT_NE(host, nullptr);
  ASSERT_NE(m.Pci().Root(7, 0), nullptr) << "the board builds the error-counter function";
  const Location vid{Space::Cfg, 7u << 15, 2};
  EXPECT_EQ(m.Peek(vid), 0xFFFFu) << "hidden by default";
  m.ConfigWrite(hostbridge::kDeviceEnable, 2, hostbridge::kDeviceEnableDefault | 1u << hostbridge::kEnableErrorCounters, Via::Direct);
  EXPECT_EQ(m.Peek(vid), 0x0C0Du);
  m.ConfigWrite(hostbridge::kDeviceEnable, 2, hostbridge::kDeviceEnableDefault, Via::Direct);
  EXPECT_EQ(m.Peek(vid), 0xFFFFu);
  // Two functions at one address are refused, not replaced.
  EXPECT_THROW(m.Pci().AttachRoot(7, 0, std::make_unique<PciFunction>("twin", PciIdentity{})), std::logic_error);
}
