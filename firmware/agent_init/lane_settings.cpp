/*
 * Programs the lanes, bundles and ports of a link from one table of read-modify-write rows.
 * ProgramLaneSettings describes the link and the processor, ApplyLaneSettingRows walks the table
 * and drops the rows LaneRowApplies rejects, and ApplyRow repeats a row over the units its scope
 * names. ValueOf picks the bits to set where they depend on processor, variant or policy. Rows run
 * in array order, and several change different fields of the same register, so each mask has to
 * keep the bits that belong to the others.
 */
#include "firmware/agent_init/lane_settings.h"

#include "firmware/agent_init/agent_mailbox.h"
#include "firmware/include/agent_policy_revision.h"
#include "firmware/platform/pci_config.h"
#include "firmware/platform/register_access.h"
#include "firmware/platform/registers/graphics_port.h"
#include "firmware/platform/registers/link_lanes.h"

namespace agent_init {
namespace {

using reg::Mem;
using Cfg = pci::HostWindow<pci::PortBus>;
namespace ll = regs::link_lanes;

// Register and value are each stored twice, so a row built here gives the same result for either
// processor group and variant.
constexpr LaneSettingRow Row(std::uint8_t step, LaneScope scope, LaneLinks links, LaneCpu cpu, std::uint32_t reg,
                             std::uint32_t andMask, std::uint32_t orValue) {
  return {step, scope, links, cpu, LaneValue::Fixed, 0, 0, reg, reg, andMask, orValue, orValue};
}
// orValue is used for the First1 processors or for variant 1, depending on `by`, and otherOr for
// the rest. With LaneValue::BundleSetting, orValue is a shift count instead of register bits.
constexpr LaneSettingRow Chosen(std::uint8_t step, LaneScope scope, LaneLinks links, LaneCpu cpu, LaneValue by,
                                std::uint32_t reg, std::uint32_t andMask, std::uint32_t orValue, std::uint32_t otherOr) {
  return {step, scope, links, cpu, by, 0, 0, reg, reg, andMask, orValue, otherOr};
}
// An otherOr of ~0u stands for "same as orValue", so all ones cannot be given as a distinct second
// value. A select left at 0 is filled in by ApplyRow according to the processor.
constexpr LaneSettingRow Mailbox(std::uint8_t step, LaneLinks links, LaneCpu cpu, std::uint32_t address,
                                 std::uint32_t otherAddress, std::uint32_t andMask, std::uint32_t orValue,
                                 std::uint32_t otherOr = ~0u, LaneValue by = LaneValue::Fixed, std::uint8_t readSelect = 0,
                                 std::uint8_t writeSelect = 0) {
  return {step,    LaneScope::Mailbox, links, cpu,     by, readSelect, writeSelect, address, otherAddress, andMask,
          orValue, otherOr == ~0u ? orValue : otherOr};
}

constexpr auto kLane = LaneScope::EachLane;
constexpr auto kBundle = LaneScope::EachBundle;
constexpr auto kBoth = LaneLinks::Both;
constexpr auto kDmi = LaneLinks::Dmi;
constexpr auto kPeg = LaneLinks::GraphicsPort;
constexpr auto kAll = LaneCpu::All;
// Rows marked this way are skipped unless the context has First1 set.
constexpr auto kS1 = LaneCpu::First1;

// clang-format off
constexpr LaneSettingRow kLaneSettings[] = {
  Row(1,  kLane,   kBoth, kAll, ll::kLaneA00.Offset,  0xFFFFFFECu, 0x0000000Cu),                // bits 4:0 = 0x0C
  Row(2,  kLane,   kBoth, kS1,  ll::kLaneA04.Offset,  0xFFFFFFFFu, 0x00000800u),                // bit 11
  Chosen(3, kBundle, kPeg, kAll, LaneValue::ByVariant, ll::kBundle904.Offset, 0xFFFFFFE0u, 0x0Cu, 0x02u),       // bits 4:0
  Chosen(4, kBundle, kPeg, kAll, LaneValue::ByVariant, ll::kBundle904.Offset, 0xFFFFFC1Fu, 0x0Eu << 5, 0x03u << 5),  // bits 9:5
  Row(5,  kBundle, kBoth, kS1,  ll::kBundle904.Offset, 0xFE3FFFFFu, 0),                         // clear bits 24:22
  Row(6,  kBundle, kBoth, kS1,  ll::kBundle904.Offset, 0xBFFFFFFFu, 0x20000000u),               // clear 30, set 29
  Row(7,  kBundle, kBoth, kAll, ll::kBundle90C.Offset, 0xFFFFF93Fu, 0x00000120u),
  Row(8,  kBundle, kBoth, kS1,  ll::kBundle90C.Offset, 0xFFF1FFFFu, 0),                         // clear bits 19:17
  Row(9,  kBundle, kPeg,  kAll, ll::kBundle90C.Offset, 0xFEBFFFFFu, 0x00A00000u),               // clear 24, 22; set 23, 21
  Chosen(10, kBundle, kPeg, kAll, LaneValue::BundleSetting, ll::kBundle910.Offset, 0xFFFFFC3Fu, 6, 6),  // bits 9:6
  Row(11, kBundle, kBoth, kAll, ll::kBundle910.Offset, 0xFFFFC3FFu, 0),                         // clear bits 13:10
  Row(12, kBundle, kBoth, kS1,  ll::kBundle910.Offset, 0x1FFFFFFFu, 0x80000000u),               // bits 31:29 = 0b100
  Row(13, kBundle, kBoth, kS1,  ll::kBundle80C.Offset, 0xFFFFFF7Fu, 0x00000100u),               // clear 7, set 8
  Row(14, kBundle, kBoth, kS1,  ll::kBundle80C.Offset, 0xFFFFCFFFu, 0),                         // clear bits 13:12
  Row(15, kBundle, kBoth, kAll, ll::kBundle80C.Offset, 0xFFE3FFFFu, 0),                         // clear bits 20:18
  Row(16, kBundle, kBoth, kS1,  ll::kBundle80C.Offset, 0xFFFFFFFFu, 0x00600000u),               // set bits 22:21
  Mailbox(17, kDmi, kS1,  ll::kMailboxLane8018, ll::kMailboxLane8018, 0xFFFFEDFFu, 0x00000C00u),  // clear 12, 9; set 11:10
  Mailbox(18, kPeg, kAll, ll::kMailboxLane8018, ll::kMailboxLane8001, 0xC1FFFFFFu, 0x0Eu << 25, 0x03u << 25,
          LaneValue::ByVariant),                                                                 // bits 29:25
  Mailbox(19, kDmi, kS1,  ll::kMailboxLane88018, ll::kMailboxLane88018, 0x91FFFFFFu, 0x10000000u),
  Mailbox(20, kDmi, kS1,  ll::kMailboxLaneC8018, ll::kMailboxLaneC8018, 0xFFEFFFFFu, 0),          // clear bit 20
  Mailbox(21, kDmi, kAll, ll::kMailboxLaneC8018, ll::kMailboxLaneC8001, 0xE07FFFFFu, 0),          // clear bits 28:23
  Mailbox(22, kDmi, kS1,  ll::kMailboxLane308803, ll::kMailboxLane308803, 0xCFFE7FFFu, 0x40064000u, ~0u,
          LaneValue::Fixed, kMailboxReadA, kMailboxWriteA),  // clear 16:15 and 29:28; set 18, 17, 14 and 30
  Row(23, LaneScope::Link, kPeg, kS1, ll::kLinkC24.Offset, 0xFFFF827Fu, 0x00000200u),
  Chosen(24, LaneScope::Link, kBoth, kAll, LaneValue::ByProcessor, ll::kLinkC28.Offset, 0xFFFFFFE0u, 0, 0x13u),  // bits 4:0
  Chosen(25, LaneScope::EachPort, kBoth, kAll, LaneValue::ByProcessor, ll::kLinkC38.Offset, 0xFFFFFFBFu, 0x40u, 0),  // bit 6
  Row(26, LaneScope::EachPort, kBoth, kAll, ll::kLink260.Offset, 0xFFFFFFFCu, 0x00000002u),     // bits 1:0 = 2
  Row(27, kBundle, kBoth, kAll, ll::kBundle900.Offset, 0xF3FFFFFFu, 0),                         // clear bits 27:26
  Row(28, kBundle, kBoth, kAll, ll::kBundle904.Offset, 0xFFFFFFFFu, 0x00000C00u),               // set bits 11:10
  Row(29, kBundle, kPeg,  kAll, ll::kBundle90C.Offset, 0xCFFFFFFFu, 0x0E000000u),               // clear 29:28, set 27:25
  Row(30, LaneScope::GraphicsBundles, kBoth, kAll, ll::kBundle91C.Offset, 0xEFFFFFFFu, 0x28000000u),  // clear 28; set 29, 27
};
// clang-format on
static_assert(sizeof(kLaneSettings) / sizeof(kLaneSettings[0]) == 30);
// An EachPort row carries a single offset, used for the DMI register block as well as for the
// graphics port functions. That works only while both register sets place these registers at the
// same offsets.
static_assert(ll::kPortC38.Offset == ll::kLinkC38.Offset && ll::kPort260.Offset == ll::kLink260.Offset);

// `bundle` matters only for BundleSetting; the other kinds return the same value for each unit of
// a scope.
std::uint32_t ValueOf(const LaneSettingRow& row, const LaneContext& c, std::uint32_t bundle) {
  switch (row.ValueBy) {
    case LaneValue::Fixed: return row.OrValue;
    case LaneValue::ByProcessor: return c.First1 ? row.OrValue : row.OtherOrValue;
    case LaneValue::ByVariant: return c.Variant == 1 ? row.OrValue : row.OtherOrValue;
    case LaneValue::BundleSetting: {
      // PegBundleValue keeps the low four bits: a value above 15 would reach bits outside the field.
      const std::uint32_t v = c.PcieConfig ? PegBundleValue(c.Revision, *c.PcieConfig, bundle) : kPegDefaultBundleSetting;
      // Here OrValue is the position of the field. In step 10 it is 6, so a setting of 5 becomes
      // 0x140, inside bits 9:6 that the row's mask has cleared.
      return v << row.OrValue;
    }
  }
  return row.OrValue;
}

// A 32-bit register of the link: DmiBar + r, or 0:1.0 + r.
void ChangeLinkRegister(const LaneLink& link, std::uint32_t offset, std::uint32_t andMask, std::uint32_t orValue) {
  // The graphics port is reached through the configuration space of function 0 and link.Base is
  // ignored; DMI registers are memory at link.Base.
  if (link.GraphicsPort)
    Cfg::AndThenOr(Cfg::At(regs::graphics_port::Port(0), regs::Reg32{offset}), andMask, orValue);
  else
    Mem::AndThenOr(Mem::At(link.Base, regs::Reg32{offset}), andMask, orValue);
}

// Does not check whether the row suits the link or processor; the caller must have asked
// LaneRowApplies.
void ApplyRow(const LaneSettingRow& row, const LaneLink& link, const LaneContext& c) {
  switch (row.Scope) {
    case LaneScope::EachLane:
      for (std::uint32_t lane = 0; lane < link.Lanes; ++lane)
        ChangeLinkRegister(link, row.Register + ll::kLaneStride * lane, row.AndMask, ValueOf(row, c, 0));
      break;
    case LaneScope::EachBundle:
      for (std::uint32_t bundle = 0; bundle < link.Bundles; ++bundle)
        ChangeLinkRegister(link, row.Register + ll::kBundleStride * bundle, row.AndMask, ValueOf(row, c, bundle));
      break;
    case LaneScope::Link: ChangeLinkRegister(link, row.Register, row.AndMask, ValueOf(row, c, 0)); break;
    case LaneScope::EachPort:
      // DMI has one such register, changed as 32 bits in its memory block, where the graphics port
      // has one in each function.
      if (!link.GraphicsPort) {
        ChangeLinkRegister(link, row.Register, row.AndMask, ValueOf(row, c, 0));
        break;
      }
      // These accesses are 16 bits wide and cut the mask and value to match: 0xFFFFFFBF becomes
      // 0xFFBF. A row with bits to change above bit 15 would lose them here without notice.
      for (std::uint32_t fn = 0; fn < regs::graphics_port::kPorts; ++fn)
        Cfg::AndThenOr(Cfg::At(regs::graphics_port::Port(fn), regs::Reg16{row.Register}), std::uint16_t(row.AndMask),
                       std::uint16_t(ValueOf(row, c, 0)));
      break;
    case LaneScope::GraphicsBundles:
      // The writes go to function 0 of the graphics port even when the link is DMI. Only the count
      // comes from the link, so a DMI pass changes bundles 0 and 1.
      for (std::uint32_t bundle = 0; bundle < link.Bundles; ++bundle)
        Cfg::AndThenOr(Cfg::At(regs::graphics_port::Port(0), regs::Reg32{row.Register + ll::kBundleStride * bundle}),
                       row.AndMask, ValueOf(row, c, bundle));
      break;
    case LaneScope::Mailbox: {
      // The two processor groups may keep the same setting at different mailbox addresses; the
      // read and the write below must use the same one.
      const std::uint32_t address = c.First1 ? row.Register : row.OtherRegister;
      // A nonzero select in the row takes precedence, as in step 22; otherwise the processor group
      // chooses it.
      const std::uint8_t readSelect = row.ReadSelect ? row.ReadSelect : (c.First1 ? kMailboxReadB : kMailboxReadOther);
      const std::uint8_t writeSelect = row.WriteSelect ? row.WriteSelect : (c.First1 ? kMailboxWriteB : kMailboxWriteOther);
      // The mailbox has no masked write, so the old value is fetched first and merged. In step 17
      // an old value of 0x1200 loses bits 12 and 9 and is written back as 0x0C00.
      const std::uint32_t old = MailboxAccess(c.MchBar, address, readSelect, 0);
      static_cast<void>(MailboxAccess(c.MchBar, address, writeSelect, (old & row.AndMask) | ValueOf(row, c, 0)));
      break;
    }
  }
}

}  // namespace

// The table has static storage, so the returned pointer stays valid for the whole run.
LaneSettingRows LaneSettingTable() { return {kLaneSettings, sizeof(kLaneSettings) / sizeof(kLaneSettings[0])}; }

// A row must pass both tests, link and processor. One marked LaneLinks::Both passes the link test
// for either kind of link.
bool LaneRowApplies(const LaneSettingRow& row, const LaneLink& link, const LaneContext& context) {
  if (row.Links == LaneLinks::Dmi && link.GraphicsPort) return false;
  if (row.Links == LaneLinks::GraphicsPort && !link.GraphicsPort) return false;
  return row.Cpu == LaneCpu::All || context.First1;
}

// Keeps the order of the rows it is given, so a later row sees what an earlier one wrote: steps 3,
// 4 and 28 each fill a different field of the register at kBundle904.
void ApplyLaneSettingRows(LaneSettingRows rows, const LaneLink& link, const LaneContext& context) {
  for (std::uint32_t i = 0; i < rows.Count; ++i)
    if (LaneRowApplies(rows.Rows[i], link, context)) ApplyRow(rows.Rows[i], link, context);
}

void ProgramLaneSettings(const AgentPolicyPpi* policy, std::uint32_t mchBar, std::uint32_t base, std::uint32_t port,
                         std::uint8_t variant) {
  // Any port value other than 1 selects the DMI link with its four lanes.
  const bool graphicsPort = port == 1;
  const std::uint32_t lanes = graphicsPort ? kPegLanes : 4;
  // A bundle is two lanes, so the four DMI lanes make two bundles.
  const LaneLink link{graphicsPort, base, lanes, lanes / 2};
  // The processor group that picks the longer list is the one with the first mailbox select set.
  const LaneContext context{MailboxFirstSelectSet(), variant,
                            policy ? policy->Revision : std::uint8_t{0}, policy ? policy->PcieConfig : nullptr, mchBar};
  // A null policy is accepted: the context then holds revision 0 and no PcieConfig, and step 10
  // falls back to kPegDefaultBundleSetting.
  ApplyLaneSettingRows(LaneSettingTable(), link, context);
}

}  // namespace agent_init
