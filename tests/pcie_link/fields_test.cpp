// The capability fields a device maps the link onto, checked bit by bit against the register
// layouts the firmware reads (Link Status speed 3:0, width 9:4, training 11, data link active 13;
// Link Status 2 Equalization Complete 1; Slot Status presence 6; Link Control disable 4, retrain 5).
#include <gtest/gtest.h>

#include "sim/hw/link/pcie_link_fields.h"
#include "tests/pcie_link/link_fixture.h"

using namespace pcie_link_test;
namespace fields = sim::hw::link::fields;

TEST(PcieLinkFields, StatusRegistersReadAsTheFirmwareDecodesThem) {
  LinkFixture f;
  EXPECT_EQ(fields::LinkStatus(f.Status()), 0x0801);  // training at 2.5 GT/s, no width yet
  EXPECT_EQ(fields::SlotPresence(f.Status()), 0x0040);
  f.clock.Advance(kTrainNs);
  EXPECT_EQ(fields::LinkStatus(f.Status()), 0x2000 | 0x0800 | (16 << 4) | 1);  // equalizing, active, x16
  EXPECT_EQ(fields::LinkStatus2(f.Status()), 0x0000);
  f.clock.Advance(kEqualizeNs);
  EXPECT_EQ(fields::LinkStatus(f.Status()), 0x2103);  // x16 at 8 GT/s, active, not training
  EXPECT_EQ(fields::LinkStatus2(f.Status()), 0x001E);  // complete, phases 1 to 3
  f.link->SetPartnerPresent(false);
  EXPECT_EQ(fields::LinkStatus(f.Status()), 0x0001);
  EXPECT_EQ(fields::SlotPresence(f.Status()), 0x0000);
}

TEST(PcieLinkFields, FirmwareWritesReachTheLink) {
  LinkFixture f;
  fields::ApplyLinkCapabilities(*f.link, 0xFFFFFC00 | (8 << 4) | 2);  // other bits left alone
  EXPECT_EQ(f.link->NearEnd().maxWidth, 8u);
  EXPECT_EQ(f.link->NearEnd().maxSpeed, 2u);
  fields::ApplyLinkControl2(*f.link, 0xFFF1);
  EXPECT_EQ(f.link->NearEnd().targetSpeed, 1u);

  fields::ApplyLinkControl(*f.link, 0x0010 | 0x0020, false);  // disable and retrain together
  EXPECT_EQ(f.Status().state, PcieLinkState::Disabled);
  EXPECT_EQ(f.link->Retrains(), 0u);
  fields::ApplyLinkControl(*f.link, 0x0000, false);
  EXPECT_EQ(f.Status().state, PcieLinkState::Training);
  f.clock.Advance(kTrainNs);
  EXPECT_EQ(fields::LinkStatus(f.Status()), 0x2000 | (8 << 4) | 1);
  fields::ApplyLinkControl(*f.link, 0x0020, false);
  EXPECT_EQ(f.link->Retrains(), 1u);
  EXPECT_EQ(fields::LinkStatus(f.Status()) & fields::kLinkTraining, fields::kLinkTraining);
}
