// Registries: a part of the simulator that others pick up by kind (an outside producer, a record
// decoder, an action between boots, a device) registers itself from its own file, so adding one
// is a new file, not an edit of a list. Entries come out ordered by their `order`, then their
// name, whatever order the files were initialised in, so runs do not depend on link order.
//
// The simulator libraries are linked whole (see sim/CMakeLists.txt): a file that only registers
// itself would otherwise be left out of the link.
#pragma once
#include <algorithm>
#include <string>
#include <vector>

namespace sim {

template <class Entry>
class Registry {
 public:
  static const std::vector<Entry>& Entries() { return Store(); }

  // A namespace-scope object of this type registers its entry.
  struct Add {
    explicit Add(Entry entry) {
      auto& all = Store();
      auto at = std::upper_bound(all.begin(), all.end(), entry, [](const Entry& a, const Entry& b) {
        return a.order != b.order ? a.order < b.order : std::string(a.name) < std::string(b.name);
      });
      all.insert(at, std::move(entry));
    }
  };

 private:
  static std::vector<Entry>& Store() {
    static std::vector<Entry> entries;
    return entries;
  }
};

}  // namespace sim
