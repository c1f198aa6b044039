/*
 * Finds which device answers an access of a given address and width, and at what offset. Decoders
 * are functions that report where a range currently lies, and attachments place devices inside
 * them. Rebuild flattens these into sorted segments with ranked candidates whenever the decode
 * generation has moved; DecodeAndRemember looks up that table and memoizes the result.
 * DecodeUncached works out the answer directly from the decoders, and Validate looks for
 * attachments that conflict.
 */
#include "sim/hw/address_map.h"

#include <algorithm>
#include <cstdio>

#include "sim/hw/register_file.h"

namespace sim::hw {

// The returned index is what attachments store. Decoders are only appended here, so it stays
// valid.
int AddressMap::AddDecoder(std::string name, DecodeFn range, bool fixed) {
  decoders_.push_back({std::move(name), std::move(range), fixed});
  DecodeChanged();
  return int(decoders_.size() - 1);
}

// Returns the first match, or -1; names need not be unique, since a device added twice gives two
// decoders of one name.
int AddressMap::FindDecoder(const std::string& name) const {
  for (std::size_t i = 0; i < decoders_.size(); ++i)
    if (decoders_[i].name == name) return int(i);
  return -1;
}

void AddressMap::Attach(const Attachment& a) {
  attachments_.push_back(a);
  DecodeChanged();
}

void AddressMap::Add(RangeDevice* device, DecodeFn range, unsigned widths, int priority) {
  // Offset 0 and size 0 mean the whole range of the decoder, however large it is at the time.
  Attach({device, AddDecoder(std::string(device->Name()), std::move(range)), 0, 0, priority, widths});
}

void AddressMap::AddFixed(RangeDevice* device, std::uint64_t base, std::uint64_t size, unsigned widths, int priority) {
  Attach({device, AddDecoder(std::string(device->Name()), [base, size] { return Range{base, size, true}; }, true), 0, 0,
          priority, widths});
}

Range AddressMap::Placed(const Attachment& a, const Range& d) const {
  const std::uint64_t size = a.size ? a.size : d.size;
  // A window that does not fit is disabled, not clipped: offset 0xF00 with size 0x200 ends at
  // 0x1100, past a decoder of 0x1000.
  return {d.base + a.offset, size, d.enabled && a.offset + size <= d.size};
}

void AddressMap::Rebuild() const {
  std::vector<Range> decoded(decoders_.size());
  for (std::size_t i = 0; i < decoders_.size(); ++i) decoded[i] = decoders_[i].range();
  std::vector<Range> placed(attachments_.size());
  for (std::size_t i = 0; i < attachments_.size(); ++i) placed[i] = Placed(attachments_[i], decoded[attachments_[i].decoder]);
  // Most moves of the generation change nothing here (a reset, a write of a base with the value
  // it had, another map's decode): the table and its memo then stand as they are.
  auto same = [](const Range& a, const Range& b) { return a.base == b.base && a.size == b.size && a.enabled == b.enabled; };
  // builtAt_ 0 means never built. The comparison includes the lengths, so a new attachment always
  // forces a rebuild.
  if (builtAt_ != 0 && std::equal(placed.begin(), placed.end(), placed_.begin(), placed_.end(), same)) {
    builtAt_ = DecodeGeneration();
    return;
  }
  placed_ = std::move(placed);
  std::vector<std::uint64_t> edges;
  for (std::size_t i = 0; i < attachments_.size(); ++i) {
    if (!placed_[i].enabled || placed_[i].size == 0) continue;
    // Every start and end becomes a cut. Ranges 0x0-0x1000 and 0x400-0x500 give the edges 0x0,
    // 0x400, 0x500 and 0x1000, hence three segments.
    edges.push_back(placed_[i].base);
    edges.push_back(placed_[i].base + placed_[i].size);
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  segments_.clear();
  candidates_.clear();
  std::vector<std::uint32_t> here;
  for (std::size_t e = 0; e + 1 < edges.size(); ++e) {
    here.clear();
    for (std::uint32_t i = 0; i < attachments_.size(); ++i) {
      const Range& r = placed_[i];
      // Testing the segment's first address is enough, because no range starts or ends between two
      // neighbouring edges.
      if (r.enabled && r.base <= edges[e] && edges[e] < r.base + r.size) here.push_back(i);
    }
    // A gap gets no segment, so lookups must also check a segment's end.
    if (here.empty()) continue;
    // Highest priority first; within one priority, declaration order.
    std::stable_sort(here.begin(), here.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return attachments_[a].priority > attachments_[b].priority; });
    segments_.push_back({edges[e], edges[e + 1], std::uint32_t(candidates_.size()), std::uint32_t(here.size())});
    candidates_.insert(candidates_.end(), here.begin(), here.end());
  }
  // Both caches refer to the old table, recent_ by segment index and memo_ by finished hit, so
  // neither may survive it.
  for (auto& r : recent_) r = 0;
  for (auto& m : memo_) m = Memo{};
  builtAt_ = DecodeGeneration();
}

AddressMap::Hit AddressMap::DecodeAndRemember(std::uint64_t addr, unsigned width) const {
  if (builtAt_ != DecodeGeneration()) Rebuild();
  const Hit hit = DecodeInTable(addr, width);
  // Misses are remembered as well. Address and width are stored with the hit to tell apart
  // accesses that share a slot.
  memo_[MemoSlot(addr, width)] = {addr, width, hit};
  return hit;
}

AddressMap::Hit AddressMap::DecodeInTable(std::uint64_t addr, unsigned width) const {
  const Segment* seg = nullptr;
  // The index check matters after a rebuild: the entries are reset to 0, which is out of range
  // when the table is empty.
  for (std::size_t r : recent_)
    if (r < segments_.size() && segments_[r].start <= addr && addr < segments_[r].end) {
      seg = &segments_[r];
      break;
    }
  if (!seg) {
    // Finds the first segment starting above addr, so only the one before it can hold addr. With
    // segments 0x0-0x400 and 0x800-0x900, address 0x500 steps back to the first and misses, as
    // that ends at 0x400.
    auto it = std::upper_bound(segments_.begin(), segments_.end(), addr,
                               [](std::uint64_t a, const Segment& s) { return a < s.start; });
    if (it == segments_.begin()) return {};
    --it;
    if (addr >= it->end) return {};
    recent_[nextRecent_++ % kRecent] = std::size_t(it - segments_.begin());
    seg = &*it;
  }
  for (std::uint32_t k = 0; k < seg->count; ++k) {
    const std::uint32_t i = candidates_[seg->first + k];
    const Attachment& a = attachments_[i];
    // Bit n of the mask allows accesses of n bytes, so 1, 2 and 4 bytes are 0x2, 0x4 and 0x10; a
    // mask of 0 allows every width.
    if (a.widths != 0 && !(a.widths & (1u << width))) continue;
    // The segment was chosen by the first byte alone, so the width is checked here; a candidate
    // that fails leaves the access to the next in rank.
    if (placed_[i].Holds(addr, width)) return {a.device, std::uint32_t(addr - placed_[i].base), a.device->TracesItself()};
  }
  return {};
}

AddressMap::Hit AddressMap::DecodeUncached(std::uint64_t addr, unsigned width) const {
  const Attachment* best = nullptr;
  Range bestRange;
  for (const auto& a : attachments_) {
    if (a.widths != 0 && !(a.widths & (1u << width))) continue;
    const Range r = Placed(a, decoders_[a.decoder].range());
    if (!r.Holds(addr, width)) continue;
    // Strictly greater, so the earlier attachment wins a tie, as with the stable sort in Rebuild.
    if (!best || a.priority > best->priority) {
      best = &a;
      bestRange = r;
    }
  }
  if (!best) return {};
  return {best->device, std::uint32_t(addr - bestRange.base), best->device->TracesItself()};
}

std::vector<AddressMap::Placement> AddressMap::Placements() const {
  std::vector<Placement> out;
  for (const auto& a : attachments_)
    out.push_back({a.device, decoders_[a.decoder].name, Placed(a, decoders_[a.decoder].range()), a.priority});
  return out;
}

std::vector<std::string> AddressMap::Validate() const {
  std::vector<std::string> errors;
  char line[320];
  // Two attachments can be compared when they sit on one decoder, or both on fixed ranges.
  auto frame = [&](const Attachment& a, std::uint64_t& start, std::uint64_t& end) {
    const Range d = decoders_[a.decoder].range();
    // A movable decoder counts from 0, which compares offsets within it. Fixed ones use real
    // addresses, so they can be compared with each other.
    const std::uint64_t base = decoders_[a.decoder].fixed ? d.base : 0;
    start = base + a.offset;
    end = start + (a.size ? a.size : d.size);
  };
  auto comparable = [&](const Attachment& a, const Attachment& b) {
    return a.decoder == b.decoder || (decoders_[a.decoder].fixed && decoders_[b.decoder].fixed);
  };
  for (std::size_t i = 0; i < attachments_.size(); ++i) {
    const Attachment& a = attachments_[i];
    std::uint64_t as, ae;
    frame(a, as, ae);
    for (std::size_t j = i + 1; j < attachments_.size(); ++j) {
      const Attachment& b = attachments_[j];
      // Overlap at different priorities is a deliberate overlay; only equals compete.
      if (!comparable(a, b) || a.priority != b.priority) continue;
      // Attachments that split the widths between them do not compete.
      if (a.widths && b.widths && !(a.widths & b.widths)) continue;
      std::uint64_t bs, be;
      frame(b, bs, be);
      // Ends are exclusive: 0x0-0x40 and 0x40-0x80 touch without a conflict.
      if (as < be && bs < ae) {
        std::snprintf(line, sizeof line, "%s and %s both claim %s + 0x%llx at one priority", std::string(a.device->Name()).c_str(),
                      std::string(b.device->Name()).c_str(), decoders_[a.decoder].name.c_str(),
                      static_cast<unsigned long long>(std::max(as, bs)));
        errors.push_back(line);
      }
    }
    // Registers of this attachment's device that a higher attachment covers whole, at every width.
    const RegisterFile* regs = a.device->Registers();
    if (!regs) continue;
    for (const auto& spec : regs->Specs()) {
      const std::uint64_t rs = as + spec.offset, re = rs + spec.width;
      if (re > ae) continue;
      for (const auto& b : attachments_) {
        // A higher attachment limited to some widths lets the others through, so only one that
        // takes every width can hide a register.
        if (&b == &a || b.priority <= a.priority || b.widths != 0 || !comparable(a, b)) continue;
        std::uint64_t bs, be;
        frame(b, bs, be);
        // Only full cover counts: a 4-byte register at 0x10 is hidden by 0x10-0x14 but not by
        // 0x12-0x20.
        if (bs <= rs && re <= be) {
          std::snprintf(line, sizeof line, "register %s of %s at %s + 0x%llx lies under %s: no access can reach it", spec.name,
                        std::string(a.device->Name()).c_str(), decoders_[a.decoder].name.c_str(),
                        static_cast<unsigned long long>(rs), std::string(b.device->Name()).c_str());
          errors.push_back(line);
          break;
        }
      }
    }
  }
  return errors;
}

}  // namespace sim::hw
