// Boots a platform, one boot after another on the same hardware: what a reset keeps, the model
// keeps. Each boot yields an outcome with everything the reports show.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/board/platform.h"
#include "sim/foundation/foundation.h"
#include "sim/hw/boot_end.h"
#include "sim/hw/trace.h"

namespace sim::session {

struct PpiInfo {
  EFI_GUID guid;
  std::string name, by;
  std::uint64_t atNs;
};

struct HobInfo {
  std::uint16_t type;
  EFI_GUID guid{};  // GUID-extension HOBs only
  bool hasGuid = false;
  std::string name;
  std::vector<std::uint8_t> bytes;  // the whole HOB, header included
  nlohmann::ordered_json decoded;   // the fields the reports know, or null
};

struct PostCode {
  std::uint8_t value;
  std::uint64_t atNs;
};

struct WrittenLocation {
  hw::Location loc;
  std::optional<std::uint64_t> finalValue;  // nothing when no device holds it
  std::uint64_t writes;
};

struct BootOutcome {
  int index = 0;  // 1-based
  hw::EndReason end = hw::EndReason::Completed;
  std::string endDetail;
  bool coldReset = false;
  EFI_BOOT_MODE bootMode = 0;
  std::uint64_t startNs = 0, endNs = 0;
  std::vector<PpiInfo> ppis;
  std::vector<HobInfo> hobs;
  std::vector<foundation::StatusCodeRecord> statusCodes;
  std::vector<foundation::BootModeChange> bootModeChanges;
  std::vector<foundation::DispatchRecord> dispatched;
  std::vector<foundation::ActorSpan> spans;
  std::vector<PostCode> postCodes;
  std::vector<hw::TraceRecord> trace;
  std::vector<std::string> actors;  // trace actor ids to names
  std::uint64_t reads = 0, writes = 0, unclaimed = 0;
  // Accesses a device (or a board `error` fault) failed, and reads a board `all_ones` fault
  // answered: a failing device and a dead one look the same to firmware, not to the report.
  std::uint64_t deviceErrors = 0, forcedAllOnes = 0;
  std::uint32_t poolUsed = 0;
  std::vector<WrittenLocation> written;
  // Decoded records and the outside producers' logs, as JSON for the reports.
  nlohmann::ordered_json records = nlohmann::ordered_json::object();
  nlohmann::ordered_json producers = nlohmann::ordered_json::object();
  // The final state of links and the like (sim/report/hardware_state.h).
  nlohmann::ordered_json hardware = nlohmann::ordered_json::object();
};

// Why a boot did not end as a boot of its board can, or "" when it did: it completed, or the
// firmware asked for a reset, and no module returned an error. A hang, a halt, a call the model
// does not provide or a module's error status is a failure `bringup-sim run` reports with exit 1.
std::string BootProblem(const BootOutcome& boot);

class Session {
 public:
  explicit Session(board::Platform& platform) : platform_(platform) {}

  BootOutcome RunBoot();
  int BootsRun() const { return boots_; }
  board::Platform& Platform() { return platform_; }

 private:
  board::Platform& platform_;
  int boots_ = 0;
  hw::ResetKind lastReset_ = hw::ResetKind::Warm;
  // The boot before this one, for what the later phases do between the two.
  std::optional<BootOutcome> previous_;
};

}  // namespace sim::session
