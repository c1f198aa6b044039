// Training over virtual time: when the link comes up, how 8 GT/s equalization shows, and how
// Link Disable, Retrain, the partner's presence and reset and a platform reset act on a link in
// every phase, with nothing stale firing afterwards.
#include <gtest/gtest.h>

#include "sim/hw/signal.h"
#include "tests/pcie_link/link_fixture.h"

using namespace pcie_link_test;

namespace {
PcieLinkNearEnd AtGen2() {
  PcieLinkNearEnd n;
  n.targetSpeed = kSpeed5GT;
  return n;
}
}  // namespace

TEST(PcieLinkTraining, TrainsForExactlyTheTrainingTimeThenRunsWithTheDataLinkActive) {
  LinkFixture f(ShortSettings(), AtGen2());
  EXPECT_EQ(f.Status().state, PcieLinkState::Training);
  EXPECT_TRUE(f.Status().Training());
  EXPECT_FALSE(f.Status().dataLinkActive);
  EXPECT_EQ(f.Status().width, 0u);
  EXPECT_EQ(f.Status().speed, kSpeed2_5GT);
  f.clock.Advance(kTrainNs - 1);
  EXPECT_EQ(f.Status().state, PcieLinkState::Training);
  f.clock.Advance(1);
  EXPECT_EQ(f.Status().state, PcieLinkState::Up);
  EXPECT_FALSE(f.Status().Training());
  EXPECT_TRUE(f.Status().dataLinkActive);
  EXPECT_EQ(f.Status().speed, kSpeed5GT);
  EXPECT_EQ(f.Status().width, 16u);
  ASSERT_EQ(f.heard.size(), 1u) << f.Story();
  EXPECT_EQ(f.heard[0].atNs, kTrainNs);
}

TEST(PcieLinkTraining, EightGigaTransfersWaitForEqualizationWithTheTrainingBitSet) {
  LinkFixture f;
  f.clock.Advance(kTrainNs);
  // Trained, data link up, but still in recovery at the speed it trained at.
  EXPECT_EQ(f.Status().state, PcieLinkState::Equalizing);
  EXPECT_TRUE(f.Status().Training());
  EXPECT_FALSE(f.Status().LinkUp());
  EXPECT_TRUE(f.Status().dataLinkActive);
  EXPECT_EQ(f.Status().speed, kSpeed2_5GT);
  EXPECT_EQ(f.Status().width, 16u);
  EXPECT_FALSE(f.Status().equalizationComplete);
  EXPECT_EQ(f.Status().equalizationPhases, 0u);
  f.clock.Advance(kEqualizeNs - 1);
  EXPECT_FALSE(f.Status().equalizationComplete);
  f.clock.Advance(1);
  EXPECT_EQ(f.Status().state, PcieLinkState::Up);
  EXPECT_EQ(f.Status().speed, kSpeed8GT);
  EXPECT_TRUE(f.Status().equalizationComplete);
  EXPECT_EQ(f.Status().equalizationPhases, kEqualizationPhase1 | kEqualizationPhase2 | kEqualizationPhase3);
  ASSERT_EQ(f.heard.size(), 2u) << f.Story();
  EXPECT_EQ(f.heard[1].atNs, kTrainNs + kEqualizeNs);
}

TEST(PcieLinkTraining, TheTargetSpeedIsReadWhenTrainingEndsNotWhenItStarts) {
  LinkFixture f(ShortSettings(), AtGen2());
  f.clock.Advance(kTrainNs / 2);
  f.link->SetTargetSpeed(kSpeed2_5GT);
  f.clock.Advance(kTrainNs);
  EXPECT_EQ(f.Status().speed, kSpeed2_5GT);
  // Written while the link runs, it waits for the next training.
  f.link->SetTargetSpeed(kSpeed5GT);
  EXPECT_EQ(f.Status().speed, kSpeed2_5GT);
  f.link->RequestRetrain();
  f.clock.Advance(kTrainNs);
  EXPECT_EQ(f.Status().speed, kSpeed5GT);
}

TEST(PcieLinkTraining, LinkDisableTakesTheLinkDownAndHoldsItEnablingTrainsAfresh) {
  LinkFixture f;
  f.clock.Advance(kTrainNs + kEqualizeNs);
  ASSERT_TRUE(f.Status().equalizationComplete);
  f.link->SetLinkDisable(true);
  EXPECT_EQ(f.Status().state, PcieLinkState::Disabled);
  EXPECT_FALSE(f.Status().dataLinkActive);
  EXPECT_EQ(f.Status().width, 0u);
  EXPECT_FALSE(f.Status().equalizationComplete);  // the next link equalizes again
  EXPECT_TRUE(f.Status().partnerPresent);          // the card is still in the slot
  f.link->RequestRetrain();                        // a retrain of a disabled link does nothing
  EXPECT_EQ(f.link->Retrains(), 0u);
  f.clock.Advance(100 * kTrainNs);
  EXPECT_EQ(f.Status().state, PcieLinkState::Disabled);
  EXPECT_EQ(f.clock.Pending(), 0u);

  const std::uint64_t enabledAt = f.clock.NowNs();
  f.link->SetLinkDisable(false);
  EXPECT_EQ(f.Status().state, PcieLinkState::Training);
  f.clock.Advance(kTrainNs + kEqualizeNs);
  EXPECT_EQ(f.Status().state, PcieLinkState::Up);
  EXPECT_EQ(f.Status().speed, kSpeed8GT);
  EXPECT_EQ(f.heard.back().atNs, enabledAt + kTrainNs + kEqualizeNs);
}

TEST(PcieLinkTraining, DisableInTheMiddleOfTrainingCancelsIt) {
  LinkFixture f;
  f.clock.Advance(kTrainNs / 2);
  f.link->SetLinkDisable(true);
  f.link->SetLinkDisable(false);  // a quick toggle, as the firmware does to kick a port
  f.clock.Advance(kTrainNs / 2);
  EXPECT_EQ(f.Status().state, PcieLinkState::Training) << "the first training's end fired";
  f.clock.Advance(kTrainNs / 2);
  EXPECT_EQ(f.Status().state, PcieLinkState::Equalizing);
}

TEST(PcieLinkTraining, ARetrainOfARunningLinkKeepsTheDataLinkActiveAndSkipsADoneEqualization) {
  LinkFixture f;
  f.clock.Advance(kTrainNs + kEqualizeNs);
  f.link->RequestRetrain();
  EXPECT_EQ(f.link->Retrains(), 1u);
  EXPECT_EQ(f.Status().state, PcieLinkState::Training);
  EXPECT_TRUE(f.Status().dataLinkActive);
  EXPECT_EQ(f.Status().speed, kSpeed8GT);  // still running while it retrains
  EXPECT_EQ(f.Status().width, 16u);
  EXPECT_TRUE(f.Status().equalizationComplete);
  f.clock.Advance(kTrainNs);
  EXPECT_EQ(f.Status().state, PcieLinkState::Up);
  EXPECT_EQ(f.Status().speed, kSpeed8GT);

  // Perform Equalization with the retrain: equalization runs again.
  f.link->RequestRetrain(/*redoEqualization=*/true);
  f.clock.Advance(kTrainNs);
  EXPECT_EQ(f.Status().state, PcieLinkState::Equalizing);
  EXPECT_FALSE(f.Status().equalizationComplete);
  EXPECT_EQ(f.Status().speed, kSpeed8GT);  // recovery at the speed it ran
  f.clock.Advance(kEqualizeNs);
  EXPECT_EQ(f.Status().state, PcieLinkState::Up);
  EXPECT_TRUE(f.Status().equalizationComplete);
}

TEST(PcieLinkTraining, ARetrainRequestReplacesTheOneInFlightAndNoStaleEndFires) {
  LinkFixture f(ShortSettings(), AtGen2());
  f.clock.Advance(kTrainNs);
  ASSERT_TRUE(f.Status().LinkUp());
  f.heard.clear();
  const std::uint64_t first = f.clock.NowNs();
  f.link->RequestRetrain();
  f.clock.Advance(kTrainNs / 2);
  f.link->RequestRetrain();  // a second request before the first settled
  EXPECT_EQ(f.clock.Pending(), 1u);
  f.clock.Advance(kTrainNs / 2);  // when the first would have ended
  EXPECT_EQ(f.Status().state, PcieLinkState::Training);
  f.clock.Advance(kTrainNs / 2);
  EXPECT_EQ(f.Status().state, PcieLinkState::Up);
  EXPECT_EQ(f.link->Retrains(), 2u);
  // Heard: into training once, up once, at the second request's end.
  ASSERT_EQ(f.heard.size(), 2u) << f.Story();
  EXPECT_EQ(f.heard[0].atNs, first);
  EXPECT_EQ(f.heard[1].atNs, first + kTrainNs / 2 + kTrainNs);
  f.clock.Advance(10 * kTrainNs);
  EXPECT_EQ(f.heard.size(), 2u) << f.Story();
}

TEST(PcieLinkTraining, ARetrainDuringEqualizationStartsOverAndTheOldEqualizationNeverEnds) {
  LinkFixture f;
  f.clock.Advance(kTrainNs + kEqualizeNs / 2);
  ASSERT_EQ(f.Status().state, PcieLinkState::Equalizing);
  const std::uint64_t retrainAt = f.clock.NowNs();
  f.link->RequestRetrain();
  EXPECT_EQ(f.Status().state, PcieLinkState::Training);
  f.clock.Advance(kEqualizeNs / 2);  // the old equalization's end: the new one has only begun
  ASSERT_GT(kEqualizeNs / 2, kTrainNs);
  EXPECT_EQ(f.Status().state, PcieLinkState::Equalizing);
  EXPECT_FALSE(f.Status().equalizationComplete);
  f.clock.Advance(retrainAt + kTrainNs + kEqualizeNs - 1 - f.clock.NowNs());
  EXPECT_EQ(f.Status().state, PcieLinkState::Equalizing);
  f.clock.Advance(1);
  EXPECT_EQ(f.Status().state, PcieLinkState::Up);
  EXPECT_TRUE(f.Status().equalizationComplete);
}

TEST(PcieLinkTraining, PresenceDetectFollowsThePartnerAndAnEmptySlotNeverTrains) {
  PcieLinkSettings s = ShortSettings();
  s.partner.present = false;
  LinkFixture f(s);
  EXPECT_EQ(f.Status().state, PcieLinkState::Down);
  EXPECT_FALSE(f.Status().partnerPresent);
  EXPECT_FALSE(f.Status().Training());
  EXPECT_EQ(f.clock.Pending(), 0u);
  f.link->RequestRetrain();
  f.clock.Advance(10 * kTrainNs);
  EXPECT_EQ(f.Status().state, PcieLinkState::Down);

  f.link->SetPartnerPresent(true);  // a card arrives
  EXPECT_TRUE(f.Status().partnerPresent);
  EXPECT_EQ(f.Status().state, PcieLinkState::Training);
  f.clock.Advance(kTrainNs + kEqualizeNs);
  EXPECT_TRUE(f.Status().LinkUp());
  f.link->SetPartnerPresent(false);  // and leaves
  EXPECT_FALSE(f.Status().partnerPresent);
  EXPECT_EQ(f.Status().state, PcieLinkState::Down);
  EXPECT_FALSE(f.Status().dataLinkActive);
}

TEST(PcieLinkTraining, ThePartnersResetLineHoldsTheLinkDownAndReleasingItTrainsAgain) {
  Signal gpio("hub.gpio.50");  // made before the link, so it outlives the link's observer use
  gpio.Drive(true);            // released: the slot's reset is active low
  LinkFixture f(ShortSettings(), AtGen2());
  f.link->WirePartnerReset(gpio, /*activeHigh=*/false);
  EXPECT_FALSE(f.link->PartnerInReset());
  f.clock.Advance(kTrainNs);
  ASSERT_TRUE(f.Status().LinkUp());

  gpio.Drive(false);  // assert
  EXPECT_TRUE(f.link->PartnerInReset());
  EXPECT_EQ(f.Status().state, PcieLinkState::Down);
  EXPECT_TRUE(f.Status().partnerPresent);  // in reset, still in the slot
  f.link->RequestRetrain();
  f.link->SetLinkDisable(true);
  f.link->SetLinkDisable(false);  // neither brings a link while the partner is held
  f.clock.Advance(100 * kTrainNs);
  EXPECT_EQ(f.Status().state, PcieLinkState::Down);
  EXPECT_FALSE(f.Status().dataLinkActive);

  const std::uint64_t releasedAt = f.clock.NowNs();
  gpio.Drive(true);  // release
  EXPECT_EQ(f.Status().state, PcieLinkState::Training);
  f.clock.Advance(kTrainNs);
  EXPECT_TRUE(f.Status().LinkUp());
  EXPECT_EQ(f.heard.back().atNs, releasedAt + kTrainNs);
  EXPECT_THROW(f.link->WirePartnerReset(gpio, true), std::logic_error);
}

TEST(PcieLinkTraining, ALineAlreadyAtItsActiveLevelHoldsThePartnerFromTheStart) {
  Signal line("slot.reset");  // low, and active low
  LinkFixture f;
  f.link->WirePartnerReset(line, false);
  EXPECT_EQ(f.Status().state, PcieLinkState::Down);
  EXPECT_EQ(f.clock.Pending(), 0u);  // the training begun at construction is gone
  f.clock.Advance(10 * kTrainNs);
  EXPECT_EQ(f.Status().state, PcieLinkState::Down);
}

TEST(PcieLinkTraining, PoweringDownLanesInUseRetrainsNarrowerPoweringUpWaitsForATraining) {
  LinkFixture f(ShortSettings(), AtGen2());
  f.clock.Advance(kTrainNs);
  ASSERT_EQ(f.Status().width, 16u);
  f.link->SetPoweredLanes(0xFFFF);  // no change: nothing happens
  EXPECT_TRUE(f.Status().LinkUp());
  f.link->SetPoweredLanes(0x00FF);
  EXPECT_EQ(f.Status().state, PcieLinkState::Training);
  f.clock.Advance(kTrainNs);
  EXPECT_EQ(f.Status().width, 8u);
  f.link->SetPoweredLanes(0xFFFF);
  EXPECT_EQ(f.Status().width, 8u);
  f.link->RequestRetrain();
  f.clock.Advance(kTrainNs);
  EXPECT_EQ(f.Status().width, 16u);
  f.link->SetPoweredLanes(0);  // every lane gone
  f.clock.Advance(kTrainNs);
  EXPECT_EQ(f.Status().state, PcieLinkState::Down);
}

TEST(PcieLinkTraining, APlatformResetCancelsWhatWasInFlightAndTrainsFromTheStart) {
  LinkFixture f;
  f.clock.Advance(kTrainNs / 2);
  f.link->Reset();
  EXPECT_EQ(f.clock.Pending(), 1u);
  f.clock.Advance(kTrainNs / 2);
  EXPECT_EQ(f.Status().state, PcieLinkState::Training) << "the training begun before the reset ended";
  f.clock.Advance(kTrainNs / 2);
  EXPECT_EQ(f.Status().state, PcieLinkState::Equalizing);

  // As the machine does it: the clock forgets every event, then each device resets.
  f.link->SetLinkDisable(true);
  f.clock.CancelAll();
  f.link->Reset();
  EXPECT_EQ(f.Status().state, PcieLinkState::Training);  // Link Disable is a register: reset clears it
  EXPECT_EQ(f.link->Retrains(), 0u);
  f.clock.Advance(kTrainNs + kEqualizeNs);
  EXPECT_TRUE(f.Status().LinkUp());
  EXPECT_TRUE(f.Status().equalizationComplete);
}

TEST(PcieLinkTraining, ALineDrivenAfterItsLinkIsGoneReachesNothing) {
  Signal line("slot.reset");
  {
    LinkFixture f;
    f.link->WirePartnerReset(line, true);
  }
  line.Drive(true);  // would touch a destroyed link (the sanitizers tell)
  line.Drive(false);
  SUCCEED();
}

TEST(PcieLinkTraining, AResetKeepsThePartnerHeldWhenItsLineStillHoldsIt) {
  Signal line("slot.reset");
  line.Drive(true);
  LinkFixture f;
  f.link->WirePartnerReset(line, true);
  f.clock.CancelAll();
  f.link->Reset();
  EXPECT_EQ(f.Status().state, PcieLinkState::Down);
  EXPECT_EQ(f.clock.Pending(), 0u);
  line.Drive(false);
  f.clock.Advance(kTrainNs + kEqualizeNs);
  EXPECT_TRUE(f.Status().LinkUp());
}

TEST(PcieLinkTraining, ObserversHearEachChangeOnceAndNothingThatChangesNothing) {
  LinkFixture f(ShortSettings(), AtGen2());
  f.link->SetLinkDisable(false);  // already clear
  f.link->SetPartnerPresent(true);
  f.link->SetPartnerInReset(false);
  f.link->SetTargetSpeed(kSpeed5GT);
  EXPECT_TRUE(f.heard.empty()) << f.Story();
  f.clock.Advance(kTrainNs);
  f.link->SetLinkDisable(true);
  f.link->SetLinkDisable(true);
  EXPECT_EQ(f.heard.size(), 2u) << f.Story();
  EXPECT_EQ(f.heard[0].status.state, PcieLinkState::Up);
  EXPECT_EQ(f.heard[1].status.state, PcieLinkState::Disabled);
}
