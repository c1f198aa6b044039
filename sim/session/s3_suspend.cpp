// Between boots: the operating system suspends the platform to S3 after every boot that reaches
// the end of PEI, so the next boot is a resume. The hub's ACPI block keeps how the platform went
// to sleep in its resume well: PM1 control (+ 0x04) gets sleep type 5 (S3) in bits 12:10 and PM1
// status (+ 0x00) the wake status, bit 15. Board key "later_phase"/"suspends_to_s3".
#include "sim/hw/devices/acpi_block.h"
#include "sim/hw/devices/lpc_bridge.h"
#include "sim/hw/location.h"
#include "sim/session/later_phase.h"
#include "sim/session/session.h"

namespace sim::session {
namespace {

constexpr std::uint32_t kSleepTypeMask = 0x1C00, kSleepTypeS3 = 5u << 10;
constexpr std::uint32_t kWakeStatus = 0x8000;

class SuspendToS3 : public BetweenBootAction {
 public:
  void AfterBoot(hw::Machine& m, const BootOutcome& boot) const override {
    if (boot.end != hw::EndReason::Completed) return;
    // The ACPI block where the boot left its base; an operating system without it cannot sleep.
    const auto base = m.Peek(hw::Location::Cfg(0, 31, 0, hw::lpc::kPmBase, 4));
    const auto control = m.Peek(hw::Location::Cfg(0, 31, 0, hw::lpc::kAcpiCntl, 1));
    if (!base || !control || !(*control & 0x80)) return;
    const std::uint64_t pm = *base & 0xFF80;
    const hw::Location pm1Control{hw::Space::Io, pm + hw::acpi::kPm1Control, 2};
    const hw::Location pm1Status{hw::Space::Io, pm + hw::acpi::kPm1Status, 2};
    const auto sleep = m.Peek(pm1Control);
    if (!sleep) return;
    (void)m.Poke(pm1Control, (*sleep & ~kSleepTypeMask) | kSleepTypeS3);
    (void)m.Poke(pm1Status, kWakeStatus);
  }
};

const BetweenBootRegistry::Add kRegistered{{30, "suspends_to_s3", [](const board::BoardNode& node) {
                                              std::unique_ptr<BetweenBootAction> action;
                                              if (node.Bool("suspends_to_s3", false)) action = std::make_unique<SuspendToS3>();
                                              return action;
                                            }}};

}  // namespace
}  // namespace sim::session
