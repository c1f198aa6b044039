// Every access the firmware makes, in order: virtual time, space, address, width, value,
// direction, outcome and who made it (the module entry or callback the Foundation is running).
// Consecutive reads of one location by the same actor collapse into one record with a count, so a
// long poll stays one line and the trace stays small.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/hw/location.h"
#include "sim/hw/space.h"

namespace sim::hw {

struct TraceRecord {
  std::uint64_t timeNs;      // first access
  std::uint64_t lastTimeNs;  // last access of a collapsed poll
  std::uint64_t address;
  std::uint64_t value;       // last value read or the value written
  std::uint64_t firstValue;  // first value of a collapsed poll
  std::uint32_t repeat;      // accesses this record stands for (1 for most)
  std::uint16_t actor;
  Space space;
  Dir dir;
  std::uint8_t width;
  AccessStatus status;
  Via via;

  Location Loc() const { return {space, address, width}; }
};

class Trace {
 public:
  Trace();

  // Who is running; the Foundation sets it around every entry point and callback it calls.
  std::uint16_t ActorId(std::string_view name);
  void SetActor(std::uint16_t id) { actor_ = id; }
  std::uint16_t Actor() const { return actor_; }
  const std::string& ActorName(std::uint16_t id) const { return actors_[id]; }
  const std::vector<std::string>& Actors() const { return actors_; }

  // Inline for the hot path: most reads of a boot are one poll collapsing into its record.
  void Record(std::uint64_t timeNs, Space space, Dir dir, std::uint64_t address, unsigned width,
              std::uint64_t value, AccessStatus status, Via via = Via::Direct) {
    (dir == Dir::Read ? reads_ : writes_)++;
    if (status == AccessStatus::Unclaimed) ++unclaimed_;
    if (!recording_) return;
    if (dir == Dir::Read && !records_.empty()) {
      TraceRecord& last = records_.back();
      if (last.dir == Dir::Read && last.address == address && last.space == space && last.width == width &&
          last.actor == actor_ && last.status == status && last.via == via) {
        ++last.repeat;
        last.lastTimeNs = timeNs;
        last.value = value;
        return;
      }
    }
    Append(timeNs, space, dir, address, width, value, status, via);
  }

  const std::vector<TraceRecord>& Records() const { return records_; }
  std::uint64_t Reads() const { return reads_; }
  std::uint64_t Writes() const { return writes_; }
  std::uint64_t Unclaimed() const { return unclaimed_; }
  void Clear();
  // A device refused a write that was recorded before it acted.
  void SetLastStatus(AccessStatus status);

  // Off for hot benchmarks that only count.
  void SetRecording(bool on) { recording_ = on; }

 private:
  void Append(std::uint64_t timeNs, Space space, Dir dir, std::uint64_t address, unsigned width, std::uint64_t value,
              AccessStatus status, Via via);
  std::vector<std::string> actors_;
  std::vector<TraceRecord> records_;
  std::uint16_t actor_ = 0;
  std::uint64_t reads_ = 0, writes_ = 0, unclaimed_ = 0;
  bool recording_ = true;
};

}  // namespace sim::hw
