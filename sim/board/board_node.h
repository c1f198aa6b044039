// Reading a board description. Every key a reader asks for is marked as used; after the platform
// has been built, any key nobody asked for is an error that names its path, so a misspelt knob
// never goes silently unnoticed. Numbers may be JSON numbers or strings ("0x8c44", "4096").
#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sim::board {
// Board files keep their key order: initial contents apply in the order they are written.
using Json = nlohmann::ordered_json;
}  // namespace sim::board

namespace sim::board {

// A problem in a board file; what() is one line: "PATH: problem". Whatever the message quotes
// from the file (a key, a value) has its control characters escaped, so a newline in a board can
// never split the message or forge a line after it.
struct BoardError : std::runtime_error {
  explicit BoardError(const std::string& what);
};

// What a board file may be. A board is a hand-written description of some kilobytes; these
// bounds only keep a mistaken path (a disk image, /dev/zero) or a hostile file from exhausting
// the host. Generated boards with a million `init` keys still fit.
inline constexpr std::size_t kMaxBoardBytes = 64u << 20;  // 64 MiB
inline constexpr unsigned kMaxBoardNesting = 64;          // objects and arrays inside each other

// Shared by the nodes of one document: the paths asked for, and an index of large objects so a
// lookup costs the same in an object of a million keys as in one of ten.
struct BoardContext;

class BoardNode {
 public:
  BoardNode(const Json* json, std::string path, std::shared_ptr<BoardContext> context);

  const std::string& Path() const { return path_; }
  bool Exists() const { return json_ != nullptr; }
  bool IsObject() const { return json_ != nullptr && json_->is_object(); }
  bool IsArray() const { return json_ != nullptr && json_->is_array(); }
  bool Has(const std::string& key) const;
  // Member keys of an object node, in file order (for maps such as "init").
  std::vector<std::string> Keys() const;

  // A child object; an absent child is an empty node whose getters return their defaults.
  BoardNode Child(const std::string& key) const;
  // The elements of an array child (absent: none).
  std::vector<BoardNode> Items(const std::string& key) const;
  // A child of whatever type (absent: an empty node), for readers that take a list or a value
  // node as it stands; and the elements of this node when it is an array.
  BoardNode Any(const std::string& key) const;
  std::vector<BoardNode> Elements() const;

  std::uint64_t Number(const std::string& key, std::uint64_t def, std::uint64_t max = ~0ull) const;
  std::uint64_t RequireNumber(const std::string& key, std::uint64_t max = ~0ull) const;
  template <class T>
  T Num(const std::string& key, T def) const {
    return static_cast<T>(Number(key, def, std::numeric_limits<T>::max()));
  }
  // A signed value (millivolt offsets and the like): a JSON integer or a decimal string, "-50".
  std::int64_t Signed(const std::string& key, std::int64_t def, std::int64_t min, std::int64_t max) const;
  bool Bool(const std::string& key, bool def) const;
  std::string String(const std::string& key, const std::string& def) const;
  std::string RequireString(const std::string& key) const;
  // A string that must be one of choices.
  std::string Choice(const std::string& key, const std::string& def, const std::vector<std::string>& choices) const;
  // Bytes as a hex string ("00 1a ff", spaces optional) or an array of numbers.
  std::vector<std::uint8_t> Bytes(const std::string& key) const;

  // The node's own value (for array elements that are plain values).
  std::uint64_t AsNumber(std::uint64_t max = ~0ull) const;
  std::string AsString() const;

  [[noreturn]] void Fail(const std::string& key, const std::string& problem) const;

  // Parses a number the way boards write them; nothing when it is not one.
  static std::optional<std::uint64_t> ParseNumber(const Json& j);

 private:
  const Json* Lookup(const std::string& key) const;
  std::string KeyPath(const std::string& key) const { return path_ + "/" + key; }

  // The member `key` of this object node, or null; does not mark it as used.
  const Json* Member(const std::string& key) const;

  const Json* json_;
  std::string path_;
  std::shared_ptr<BoardContext> context_;
};

// A parsed board file and the record of which keys were read.
class BoardDocument {
 public:
  // Parses JSON with comments; throws BoardError naming the file and the line of a syntax error,
  // or the path of a key written twice in one object. Linear in the size of the text.
  static BoardDocument Parse(const std::string& text, const std::string& origin);

  BoardNode Root() const { return BoardNode(json_.get(), "", context_); }
  const std::string& Origin() const { return origin_; }
  // Throws BoardError for the first key (in file order) that no reader asked for.
  void CheckAllUsed() const;

 private:
  std::shared_ptr<Json> json_;
  std::shared_ptr<BoardContext> context_;
  std::string origin_;
};

}  // namespace sim::board
