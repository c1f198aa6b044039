/*
 * Compares two boot outcomes and lists each difference as a label with its two values: how the
 * boots ended, their boot modes, the final value of written locations and how often each PPI name
 * occurs. The checks append to one list, and a last pass keeps the first entry for each label.
 */
#include <map>
#include <set>

#include "sim/report/report.h"

namespace sim::report {

std::vector<Difference> Diff(const session::BootOutcome& a, const session::BootOutcome& b) {
  std::vector<Difference> out;
  auto value = [](const session::WrittenLocation& w) {
    return w.finalValue ? hw::Hex(*w.finalValue, w.loc.width) : std::string("(unclaimed)");
  };
  if (a.end != b.end || a.endDetail != b.endDetail)
    out.push_back({"end", std::string(hw::EndReasonName(a.end)) + " (" + a.endDetail + ")",
                   std::string(hw::EndReasonName(b.end)) + " (" + b.endDetail + ")"});
  if (a.bootMode != b.bootMode) out.push_back({"boot mode", hw::Hex(a.bootMode, 1), hw::Hex(b.bootMode, 1)});
  // Keyed by location, so that the union of both sides can be walked below. When one side lists a
  // location twice, its last entry wins.
  std::map<hw::Location, std::string> left, right;
  for (const auto& w : a.written) left[w.loc] = value(w);
  for (const auto& w : b.written) right[w.loc] = value(w);
  std::set<hw::Location> all;
  for (const auto& [k, v] : left) all.insert(k);
  for (const auto& [k, v] : right) all.insert(k);
  for (const auto& loc : all) {
    auto l = left.find(loc), r = right.find(loc);
    const std::string lv = l == left.end() ? "(not written)" : l->second;
    const std::string rv = r == right.end() ? "(not written)" : r->second;
    if (lv != rv) out.push_back({hw::FormatLocation(loc), lv, rv});
  }
  std::multiset<std::string> ppisA, ppisB;
  for (const auto& p : a.ppis) ppisA.insert(p.name);
  for (const auto& p : b.ppis) ppisB.insert(p.name);
  // Walking a multiset visits a name once per copy: with counts 2 and 1 the same PPI line is
  // pushed twice, and the pass over seen drops the second.
  for (const auto& n : ppisA)
    if (ppisA.count(n) != ppisB.count(n)) out.push_back({"PPI " + n, std::to_string(ppisA.count(n)), std::to_string(ppisB.count(n))});
  for (const auto& n : ppisB)
    if (!ppisA.count(n)) out.push_back({"PPI " + n, "0", std::to_string(ppisB.count(n))});
  // A multiset lists repeats; report each name once.
  std::set<std::string> seen;
  std::vector<Difference> unique;
  for (auto& d : out)
    if (seen.insert(d.what).second) unique.push_back(std::move(d));
  return unique;
}

}  // namespace sim::report
