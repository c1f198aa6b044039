// The board's link faults and the lane model's veto of 8 GT/s, each where the firmware would
// meet it, and the same script giving the same story on every run.
#include <gtest/gtest.h>

#include "sim/hw/signal.h"
#include "tests/pcie_link/link_fixture.h"

using namespace pcie_link_test;

namespace {
// Short timings plus whatever faults the callback sets. It takes a plain function pointer, so
// callers pass lambdas without captures.
PcieLinkSettings WithFaults(void (*set)(PcieLinkFaults&)) {
  PcieLinkSettings s = ShortSettings();
  set(s.faults);
  return s;
}
}  // namespace

TEST(PcieLinkFaults, ALinkThatNeverTrainsStaysInTrainingThroughRetrainsAndToggles) {
  LinkFixture f(WithFaults([](PcieLinkFaults& x) { x.neverTrains = true; }));
  f.clock.Advance(1000 * kTrainNs);
  EXPECT_EQ(f.Status().state, PcieLinkState::Training);
  EXPECT_FALSE(f.Status().dataLinkActive);
  // Neither remedy helps: the retrain leaves the link in training, and the disable and enable only
  // start a training that does not end either.
  f.link->RequestRetrain();
  f.link->SetLinkDisable(true);
  EXPECT_EQ(f.Status().state, PcieLinkState::Disabled);
  f.link->SetLinkDisable(false);
  f.clock.Advance(1000 * kTrainNs);
  EXPECT_EQ(f.Status().state, PcieLinkState::Training);
  EXPECT_FALSE(f.Status().dataLinkActive);
  // Presence does not depend on training, so the slot still shows a device.
  EXPECT_TRUE(f.Status().partnerPresent);
}

TEST(PcieLinkFaults, ASpeedCapBelow8GTsSettlesRightAfterTrainingWithoutEqualizing) {
  LinkFixture f(WithFaults([](PcieLinkFaults& x) { x.speedCap = kSpeed5GT; }));
  f.clock.Advance(kTrainNs);
  EXPECT_EQ(f.Status().state, PcieLinkState::Up);
  EXPECT_EQ(f.Status().speed, kSpeed5GT);
  EXPECT_FALSE(f.Status().equalizationComplete);
  // Even a retrain that asks for equalization settles after one training time, since the cap keeps
  // the link below 8 GT/s.
  f.link->RequestRetrain(true);
  f.clock.Advance(kTrainNs);
  EXPECT_EQ(f.Status().speed, kSpeed5GT);
}

// The failed attempt takes the full equalization time and then settles at 5 GT/s with the width
// kept. Only phase 1 is reported, and the complete flag stays clear.
TEST(PcieLinkFaults, EqualizationThatNeverCompletesFallsBackTo5GTsWithTheFlagClear) {
  LinkFixture f(WithFaults([](PcieLinkFaults& x) { x.equalizationNeverCompletes = true; }));
  f.clock.Advance(kTrainNs);
  EXPECT_EQ(f.Status().state, PcieLinkState::Equalizing);
  f.clock.Advance(kEqualizeNs);
  EXPECT_EQ(f.Status().state, PcieLinkState::Up);
  EXPECT_FALSE(f.Status().Training());
  EXPECT_EQ(f.Status().speed, kSpeed5GT);
  EXPECT_EQ(f.Status().width, 16u);
  EXPECT_FALSE(f.Status().equalizationComplete);
  EXPECT_EQ(f.Status().equalizationPhases, kEqualizationPhase1);
  // The next retrain tries again, since the link never equalized, and fails again.
  f.link->RequestRetrain();
  f.clock.Advance(kTrainNs);
  EXPECT_EQ(f.Status().state, PcieLinkState::Equalizing);
  // A hundred times the usual duration shows that the equalization has failed and is not merely
  // slow.
  f.clock.Advance(kEqualizeNs * 100);
  EXPECT_FALSE(f.Status().equalizationComplete);
  EXPECT_EQ(f.Status().speed, kSpeed5GT);
}

TEST(PcieLinkFaults, ALinkThatDropsAfterARetrainComesBackOnlyFromAFreshTraining) {
  PcieLinkNearEnd gen2;
  // A 5 GT/s target keeps equalization out of the way, so one training time is enough to reach the
  // final state.
  gen2.targetSpeed = kSpeed5GT;
  LinkFixture f(WithFaults([](PcieLinkFaults& x) { x.dropsAfterRetrain = true; }), gen2);
  f.clock.Advance(kTrainNs);
  ASSERT_TRUE(f.Status().LinkUp());
  f.link->RequestRetrain();
  EXPECT_TRUE(f.Status().dataLinkActive);  // running until the retrain settles
  f.clock.Advance(kTrainNs);
  EXPECT_EQ(f.Status().state, PcieLinkState::Down);
  EXPECT_FALSE(f.Status().dataLinkActive);
  EXPECT_FALSE(f.Status().Training());
  f.clock.Advance(100 * kTrainNs);
  EXPECT_EQ(f.Status().state, PcieLinkState::Down);
  f.link->RequestRetrain();  // another retrain drops it again
  EXPECT_EQ(f.Status().state, PcieLinkState::Training);
  f.clock.Advance(kTrainNs);
  EXPECT_EQ(f.Status().state, PcieLinkState::Down);
  // Disable and enable happen at the same clock time. Even so this counts as a fresh training,
  // which the fault does not touch, unlike the retrain before it.
  f.link->SetLinkDisable(true);
  f.link->SetLinkDisable(false);
  f.clock.Advance(kTrainNs);
  EXPECT_TRUE(f.Status().LinkUp());
}

TEST(PcieLinkFaults, ALinkThatTrainsOnlyAfterARetrainNeedsTheFirmwareToKickIt) {
  // Declared before the fixture and so destroyed after it: the signal outlives the link wired to
  // it. It is driven high first because low is the level that holds the partner in reset.
  Signal line("slot.reset");
  line.Drive(true);
  PcieLinkNearEnd gen2;
  gen2.targetSpeed = kSpeed5GT;
  LinkFixture f(WithFaults([](PcieLinkFaults& x) { x.trainsOnlyAfterRetrain = true; }), gen2);
  f.link->WirePartnerReset(line, false);
  f.clock.Advance(kTrainNs);
  EXPECT_EQ(f.Status().state, PcieLinkState::Down);
  f.link->SetLinkDisable(true);  // a toggle is a fresh training: it fails too
  f.link->SetLinkDisable(false);
  f.clock.Advance(kTrainNs);
  EXPECT_EQ(f.Status().state, PcieLinkState::Down);
  // The same training time as before now ends with the link up; the only difference is that a
  // retrain started it.
  f.link->RequestRetrain();
  f.clock.Advance(kTrainNs);
  EXPECT_TRUE(f.Status().LinkUp());
  EXPECT_EQ(f.Status().speed, kSpeed5GT);
  // The pulse takes no clock time, yet it wipes out the effect of the earlier retrain.
  line.Drive(false);  // a slot reset pulse: fresh again, so down again
  line.Drive(true);
  f.clock.Advance(kTrainNs);
  EXPECT_EQ(f.Status().state, PcieLinkState::Down);
}

TEST(PcieLinkFaults, ADeviceThatFailsAboveASpeedNeedsTheTargetLoweredAndARetrain) {
  LinkFixture f(WithFaults([](PcieLinkFaults& x) { x.failsAboveSpeed = kSpeed2_5GT; }));
  f.clock.Advance(kTrainNs);
  EXPECT_EQ(f.Status().state, PcieLinkState::Down);  // no slowing down by itself
  // Changing the target starts nothing by itself. The retrain that follows picks it up, which is
  // also why raising it again further down leaves the link up for the moment.
  f.link->SetTargetSpeed(kSpeed2_5GT);
  f.link->RequestRetrain();
  f.clock.Advance(kTrainNs);
  EXPECT_TRUE(f.Status().LinkUp());
  EXPECT_EQ(f.Status().speed, kSpeed2_5GT);
  f.link->SetTargetSpeed(kSpeed5GT);  // raised again: up until the next training
  EXPECT_TRUE(f.Status().LinkUp());
  f.link->RequestRetrain();
  f.clock.Advance(kTrainNs);
  EXPECT_EQ(f.Status().state, PcieLinkState::Down);
}

TEST(PcieLinkFaults, FailingAboveASpeedAndTrainingOnlyAfterARetrainNeedBothRemedies) {
  PcieLinkNearEnd gen1;
  // The target is low enough from the start, so the speed fault is already satisfied and only the
  // missing retrain keeps the link down.
  gen1.targetSpeed = kSpeed2_5GT;
  LinkFixture f(WithFaults([](PcieLinkFaults& x) {
                  x.failsAboveSpeed = kSpeed2_5GT;
                  x.trainsOnlyAfterRetrain = true;
                }),
                gen1);
  f.clock.Advance(kTrainNs);
  EXPECT_EQ(f.Status().state, PcieLinkState::Down);  // at 2.5 GT/s, but not retrained
  f.link->RequestRetrain();
  f.clock.Advance(kTrainNs);
  EXPECT_TRUE(f.Status().LinkUp());
}

TEST(PcieLinkFaults, TheLaneModelsVetoIsAskedWhenEachEqualizationEnds) {
  LinkFixture f;
  bool blocked = true;
  unsigned asked = 0;
  // Captures by reference, so the test can change the answer while the link runs and count how
  // often it is asked.
  f.link->SetGen3Blocked([&] {
    ++asked;
    return blocked;
  });
  f.clock.Advance(kTrainNs + kEqualizeNs);
  EXPECT_EQ(asked, 1u);
  EXPECT_EQ(f.Status().speed, kSpeed5GT);
  EXPECT_FALSE(f.Status().equalizationComplete);

  // Coefficients forced, then Perform Equalization with a retrain: the lanes now allow it.
  f.link->RequestRetrain(true);
  // Stops halfway through equalization. The count must still be 1, because the question comes at
  // the end and not at the start.
  f.clock.Advance(kTrainNs + kEqualizeNs / 2);
  blocked = false;  // what counts is the lanes' state when equalization ends
  EXPECT_EQ(asked, 1u);
  f.clock.Advance(kEqualizeNs / 2);
  EXPECT_EQ(asked, 2u);
  EXPECT_EQ(f.Status().speed, kSpeed8GT);
  EXPECT_TRUE(f.Status().equalizationComplete);

  // A retrain that keeps the done equalization does not ask.
  blocked = true;
  // The veto is back on, but equalization is already done and is not repeated. The link therefore
  // returns to 8 GT/s without asking.
  f.link->RequestRetrain();
  f.clock.Advance(kTrainNs);
  EXPECT_EQ(asked, 2u);
  EXPECT_EQ(f.Status().speed, kSpeed8GT);
}

// The expected times follow from the script, with training taking 1000 ns and equalization 3000.
// The retrain at 333 restarts training, so equalizing begins at 1333 and ends at 4333. The reset
// pulse lasts 7 ns, so training starts again at 4340, and the next steps come at 5340 and 8340.
TEST(PcieLinkFaults, TheSameScriptGivesTheSameStoryEveryRun) {
  auto run = [] {
    Signal line("slot.reset");
    line.Drive(true);
    LinkFixture f(WithFaults([](PcieLinkFaults& x) { x.equalizationNeverCompletes = true; }));
    f.link->WirePartnerReset(line, false);
    f.clock.Advance(kTrainNs / 3);
    f.link->RequestRetrain();
    f.clock.Advance(kTrainNs + kEqualizeNs);
    line.Drive(false);
    f.clock.Advance(7);
    line.Drive(true);
    // Set while the link is training, so the width settles at x8 when that training ends.
    f.link->SetPoweredLanes(0x00FF);
    f.clock.Advance(kTrainNs + kEqualizeNs);
    // With a 2.5 GT/s target there is no equalization to retry, so the link is up one training
    // time later, at 9340.
    f.link->SetTargetSpeed(kSpeed2_5GT);
    f.link->RequestRetrain();
    f.clock.Advance(kTrainNs);
    return f.Story();
  };
  // Each run builds its own signal and fixture, so a difference between the two could only come
  // from state kept outside them or from a source that is not repeatable.
  const std::string first = run();
  EXPECT_EQ(first, run());
  // And the story is the one the rules tell, not merely a repeatable one.
  EXPECT_EQ(first,
            "1333: equalizing speed 1 x16 active phases 0 present\n"
            "4333: up speed 2 x16 active phases 1 present\n"
            "4333: down speed 1 x0 phases 0 present\n"
            "4340: training speed 1 x0 phases 0 present\n"
            "5340: equalizing speed 1 x8 active phases 0 present\n"
            "8340: up speed 2 x8 active phases 1 present\n"
            "8340: training speed 2 x8 active phases 1 present\n"
            "9340: up speed 1 x8 active phases 1 present\n");
}
