/*
 * Turns board text into a JSON tree and hands out typed, range-checked views of it.
 * BoardDocument::Parse feeds the SAX parser into DocumentBuilder, which fills the tree and stops
 * on duplicate keys or deep nesting. Readers then start at Root() and walk down through BoardNode
 * getters, which record each path they look up in the shared BoardContext. CheckAllUsed compares
 * the tree with that record, so it must run after the last reader. Nodes hold raw pointers into
 * the tree, so the document must outlive them.
 */
#include "sim/board/board_node.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "sim/hw/printable.h"

namespace sim::board {

struct BoardContext {
  // Full paths such as "/memory/car_base". A path is entered when it is looked up, whether or not
  // the key exists; extra entries do no harm because CheckAllUsed walks only the keys that are
  // present.
  std::unordered_set<std::string> used;
  // Built on the first lookup in an object larger than kIndexFrom keys; the views point into the
  // document's own keys, which never change after parsing.
  std::unordered_map<const Json*, std::unordered_map<std::string_view, const Json*>> index;
};

namespace {

// Below this, a linear scan of the members is as quick as a hash lookup.
constexpr std::size_t kIndexFrom = 32;

// Builds the document as the parser reads it. The library's own builder looks every new key up
// in the object it is filling, which is quadratic in an ordered object and keeps the last of two
// equal keys; this one appends in file order, refuses a key written twice and bounds nesting.
class DocumentBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  // The root must outlive the builder, which keeps only a reference and writes the tree straight
  // into it.
  explicit DocumentBuilder(Json& root) : root_(root) {}

  // The parser calls these handlers in text order, and a false return stops it. Scalars go through
  // Put, which accepts them all; only key, Open and parse_error return false.
  bool null() { return Put(Json(nullptr)); }
  bool boolean(bool v) { return Put(Json(v)); }
  bool number_integer(number_integer_t v) { return Put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) { return Put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) { return Put(Json(v)); }
  bool string(string_t& v) { return Put(Json(std::move(v))); }
  bool binary(binary_t& v) { return Put(Json::binary(std::move(v))); }

  bool start_object(std::size_t) { return Open(Json::object()); }
  bool start_array(std::size_t) { return Open(Json::array()); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }

  // Called only inside an object, so there is an open frame. The set takes a copy of the key,
  // which leaves the original free to be moved into pendingKey_ for the value that follows.
  bool key(string_t& k) {
    Frame& f = frames_.back();
    if (!f.keys.insert(k).second) {
      problem_ = Path() + "/" + k + ": written twice in one object (a later value would silently win)";
      return false;
    }
    pendingKey_ = std::move(k);
    return true;
  }

  // The library's message starts with a bracketed exception name; the text up to and including "]
  // " is cut, leaving the readable part. Parse turns the position into a line.
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    errorAt_ = position;
    std::string what = e.what();
    if (auto p = what.find("] "); p != std::string::npos) what = what.substr(p + 2);
    syntax_ = what;
    return false;
  }

  // Set when the builder stopped the parser: a structural problem, by path.
  const std::string& Problem() const { return problem_; }
  // Set when the text is not JSON: the parser's message and the byte it stopped at.
  const std::string& Syntax() const { return syntax_; }
  std::size_t ErrorAt() const { return errorAt_; }

 private:
  // One open object or array. The set of keys stays empty for an array.
  struct Frame {
    // Stays valid while the frame is open: new values go only into the innermost container, so the
    // vectors holding its ancestors cannot reallocate. A sibling may move a closed container, but
    // by then no frame points to it.
    Json* node;
    std::string name;  // the key or index under which the node sits in its parent
    std::unordered_set<std::string> keys;
  };

  // Where the next value goes; null when the root is done.
  Json* Place(Json value, std::string* name) {
    // No open frame means this value is the document itself, be it an object or a bare scalar;
    // Parse rejects what is not an object.
    if (frames_.empty()) {
      root_ = std::move(value);
      *name = "";
      return &root_;
    }
    Json& parent = *frames_.back().node;
    if (parent.is_array()) {
      *name = std::to_string(parent.size());
      parent.get_ref<Json::array_t&>().push_back(std::move(value));
      return &parent.get_ref<Json::array_t&>().back();
    }
    // Append without the ordered map's search: the key is already known to be new.
    auto& members = static_cast<std::vector<std::pair<const std::string, Json>>&>(parent.get_ref<Json::object_t&>());
    *name = pendingKey_;
    // The name has to be copied out before this line, since the move empties pendingKey_.
    members.emplace_back(std::move(pendingKey_), std::move(value));
    return &members.back().second;
  }

  bool Put(Json value) {
    std::string name;
    Place(std::move(value), &name);
    return true;
  }

  bool Open(Json container) {
    // The check comes before the push, so 64 open containers are allowed and the 65th is refused.
    // The path reported is that of the enclosing container, as the new one has no frame yet.
    if (frames_.size() >= kMaxBoardNesting) {
      problem_ = Path() + ": nested deeper than " + std::to_string(kMaxBoardNesting) + " levels";
      return false;
    }
    std::string name;
    Json* node = Place(std::move(container), &name);
    frames_.push_back({node, std::move(name), {}});
    return true;
  }

  bool Close() {
    frames_.pop_back();
    return true;
  }

  // Starts at 1 because frame 0 is the root, which has no name. With the root, "a" and element 0
  // open, the result is "/a/0"; with only the root open it is empty.
  std::string Path() const {
    std::string p;
    for (std::size_t i = 1; i < frames_.size(); ++i) p += "/" + frames_[i].name;
    return p;
  }

  Json& root_;
  std::vector<Frame> frames_;
  std::string pendingKey_;
  std::string problem_, syntax_;
  std::size_t errorAt_ = 0;
};

std::string HexLimit(std::uint64_t max) {
  // The longest result is 0xffffffffffffffff, 18 characters and the terminator, so 32 bytes are
  // enough.
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(max));
  return buf;
}

// A value quoted in a message: enough of it to recognise, never a megabyte of it.
std::string Quote(const std::string& value) {
  constexpr std::size_t kShown = 60;
  return "\"" + (value.size() > kShown ? value.substr(0, kShown) + "..." : value) + "\"";
}

const char* TypeName(const Json& j) {
  if (j.is_object()) return "an object";
  if (j.is_array()) return "an array";
  if (j.is_string()) return "a string";
  if (j.is_boolean()) return "a boolean";
  if (j.is_number()) return "a number";
  return "null";
}

}  // namespace

// Escaping happens here, so code that throws passes keys and values as they were written.
BoardError::BoardError(const std::string& what) : std::runtime_error(hw::Printable(what)) {}

BoardNode::BoardNode(const Json* json, std::string path, std::shared_ptr<BoardContext> context)
    : json_(json), path_(std::move(path)), context_(std::move(context)) {
  // Marks the node's own path, which matters for array elements: Items and Elements create them
  // without a Lookup. An absent node adds nothing here.
  if (json_ && context_) context_->used.insert(path_);
}

// Returns null both for an absent key and for a node that is not an object, so getters on an empty
// node fall back to their defaults.
const Json* BoardNode::Member(const std::string& key) const {
  if (!json_ || !json_->is_object()) return nullptr;
  const auto& members = json_->get_ref<const Json::object_t&>();
  if (members.size() < kIndexFrom || !context_) {
    auto it = json_->find(key);
    return it == json_->end() ? nullptr : &*it;
  }
  // Keyed by the object's address, which is stable because the tree is not changed after parsing.
  // The index is filled once: an object that gets here has at least 32 members, so an empty map
  // can only mean a first visit.
  auto& index = context_->index[json_];
  if (index.empty())
    for (const auto& [k, v] : members) index.emplace(k, &v);
  auto it = index.find(key);
  return it == index.end() ? nullptr : it->second;
}

// The getters go through here so that asking for a key marks it. Has uses Member instead: testing
// for a key does not count as reading it.
const Json* BoardNode::Lookup(const std::string& key) const {
  if (context_) context_->used.insert(KeyPath(key));
  return Member(key);
}

bool BoardNode::Has(const std::string& key) const { return Member(key) != nullptr; }

// Does not mark the keys it returns; a reader of a map must still look each one up or CheckAllUsed
// will refuse it.
std::vector<std::string> BoardNode::Keys() const {
  std::vector<std::string> keys;
  if (!json_ || !json_->is_object()) return keys;
  for (auto it = json_->begin(); it != json_->end(); ++it) keys.push_back(it.key());
  return keys;
}

// An empty key means the node itself, and the root is shown as "/". On the node "/memory", the key
// "car_size" gives "/memory/car_size: " and the problem.
void BoardNode::Fail(const std::string& key, const std::string& problem) const {
  throw BoardError((key.empty() ? (path_.empty() ? std::string("/") : path_) : KeyPath(key)) + ": " + problem);
}

// A key holding null is present, so it is an error here, not an absent child.
BoardNode BoardNode::Child(const std::string& key) const {
  const Json* j = Lookup(key);
  if (j && !j->is_object()) Fail(key, std::string("expected an object, found ") + TypeName(*j));
  return BoardNode(j, KeyPath(key), context_);
}

std::vector<BoardNode> BoardNode::Items(const std::string& key) const {
  const Json* j = Lookup(key);
  std::vector<BoardNode> out;
  if (!j) return out;
  if (!j->is_array()) Fail(key, std::string("expected an array, found ") + TypeName(*j));
  // The index becomes a path step, as in "/list/0". CheckAllUsed builds its paths in the same
  // form, and the two must stay alike for the lookup there to match.
  for (std::size_t i = 0; i < j->size(); ++i) out.emplace_back(&(*j)[i], KeyPath(key) + "/" + std::to_string(i), context_);
  return out;
}

BoardNode BoardNode::Any(const std::string& key) const { return BoardNode(Lookup(key), KeyPath(key), context_); }

std::vector<BoardNode> BoardNode::Elements() const {
  std::vector<BoardNode> out;
  if (!json_ || !json_->is_array()) return out;
  for (std::size_t i = 0; i < json_->size(); ++i) out.emplace_back(&(*json_)[i], path_ + "/" + std::to_string(i), context_);
  return out;
}

// Accepts 4096, "4096" and "0x1000" alike. Fractions, negative values and numbers beyond 64 bits
// give nothing.
std::optional<std::uint64_t> BoardNode::ParseNumber(const Json& j) {
  if (j.is_number_unsigned()) return j.get<std::uint64_t>();
  if (j.is_number_integer()) {
    const auto v = j.get<std::int64_t>();
    if (v < 0) return std::nullopt;
    return std::uint64_t(v);
  }
  if (!j.is_string()) return std::nullopt;
  std::string s = j.get<std::string>();
  int base = 10;
  std::string_view v = s;
  // A bare "0x" fails the size test, is then read as decimal and stops at the x, so it is refused.
  // A leading zero does not mean octal: "010" is 10.
  if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
    base = 16;
    v.remove_prefix(2);
  }
  if (v.empty()) return std::nullopt;
  std::uint64_t out = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out, base);
  // The end pointer must reach the end of the text, or "12ms" would pass as 12.
  if (ec != std::errc() || p != v.data() + v.size()) return std::nullopt;
  return out;
}

// The default is returned without a range check; max applies only to what the board wrote.
std::uint64_t BoardNode::Number(const std::string& key, std::uint64_t def, std::uint64_t max) const {
  const Json* j = Lookup(key);
  if (!j) return def;
  auto v = ParseNumber(*j);
  if (!v || *v > max)
    Fail(key, "expected a number from 0 to " + HexLimit(max) + " (a JSON number or a \"0x...\" string), found " +
                  (j->is_string() ? Quote(j->get<std::string>()) : j->dump()));
  return *v;
}

std::uint64_t BoardNode::RequireNumber(const std::string& key, std::uint64_t max) const {
  if (!Has(key)) Fail(key, "missing (required)");
  // Has has already ruled out an absent key, so the default of 0 is never returned.
  return Number(key, 0, max);
}

std::int64_t BoardNode::Signed(const std::string& key, std::int64_t def, std::int64_t min, std::int64_t max) const {
  const Json* j = Lookup(key);
  if (!j) return def;
  std::optional<std::int64_t> v;
  if (j->is_number_integer()) {
    v = j->is_number_unsigned() && j->get<std::uint64_t>() > std::uint64_t(max) ? max + 1 : j->get<std::int64_t>();
  } else if (j->is_string()) {
    const std::string s = j->get<std::string>();
    std::int64_t out = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out, 10);
    // Only decimal is read here, so "-50" gives -50 while "0x10" stops at the x and leaves v
    // empty, which fails below.
    if (!s.empty() && ec == std::errc() && p == s.data() + s.size()) v = out;
  }
  if (!v || *v < min || *v > max)
    Fail(key, "expected a whole number from " + std::to_string(min) + " to " + std::to_string(max) + ", found " +
                  (j->is_string() ? "\"" + j->get<std::string>() + "\"" : j->dump()));
  return *v;
}

bool BoardNode::Bool(const std::string& key, bool def) const {
  const Json* j = Lookup(key);
  if (!j) return def;
  if (!j->is_boolean()) Fail(key, std::string("expected true or false, found ") + TypeName(*j));
  return j->get<bool>();
}

std::string BoardNode::String(const std::string& key, const std::string& def) const {
  const Json* j = Lookup(key);
  if (!j) return def;
  if (!j->is_string()) Fail(key, std::string("expected a string, found ") + TypeName(*j));
  return j->get<std::string>();
}

std::string BoardNode::RequireString(const std::string& key) const {
  if (!Has(key)) Fail(key, "missing (required)");
  return String(key, "");
}

std::string BoardNode::Choice(const std::string& key, const std::string& def, const std::vector<std::string>& choices) const {
  // The default goes through the same list, so it must be one of the choices or an absent key
  // fails too.
  std::string v = String(key, def);
  for (const auto& c : choices)
    if (c == v) return v;
  std::string list;
  for (const auto& c : choices) list += (list.empty() ? "" : ", ") + ("\"" + c + "\"");
  Fail(key, Quote(v) + " is not one of " + list);
}

// An absent key and an empty string both give an empty vector.
std::vector<std::uint8_t> BoardNode::Bytes(const std::string& key) const {
  const Json* j = Lookup(key);
  std::vector<std::uint8_t> out;
  if (!j) return out;
  if (j->is_array()) {
    for (std::size_t i = 0; i < j->size(); ++i) {
      // Elements follow the number rules, so 31 and "0x1f" are the same byte. A bad one is
      // reported with its index added to the key.
      auto v = ParseNumber((*j)[i]);
      if (!v || *v > 0xFF) Fail(key + "/" + std::to_string(i), "expected a byte (0 to 0xff)");
      out.push_back(std::uint8_t(*v));
    }
    return out;
  }
  if (!j->is_string()) Fail(key, "expected bytes as a hex string or an array of numbers");
  std::string digits;
  for (char c : j->get<std::string>()) {
    // Separators are dropped before pairing, so "00 1a:ff" becomes 001aff and then 00, 1a, ff.
    // They need not fall between bytes. A "0x" prefix is refused at the x.
    if (std::isspace(static_cast<unsigned char>(c)) || c == ':' || c == '-') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) Fail(key, std::string("'") + c + "' is not a hex digit");
    digits += c;
  }
  if (digits.size() % 2) Fail(key, "odd number of hex digits");
  for (std::size_t i = 0; i < digits.size(); i += 2) out.push_back(std::uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return out;
}

// Takes no default: an absent node fails just as a wrong type does, under the node's own path.
std::uint64_t BoardNode::AsNumber(std::uint64_t max) const {
  auto v = json_ ? ParseNumber(*json_) : std::nullopt;
  if (!v || *v > max) Fail("", "expected a number from 0 to " + HexLimit(max));
  return *v;
}

std::string BoardNode::AsString() const {
  if (!json_ || !json_->is_string()) Fail("", "expected a string");
  return json_->get<std::string>();
}

BoardDocument BoardDocument::Parse(const std::string& text, const std::string& origin) {
  BoardDocument doc;
  doc.origin_ = origin;
  doc.context_ = std::make_shared<BoardContext>();
  if (text.size() > kMaxBoardBytes)
    throw BoardError(origin + ": larger than " + std::to_string(kMaxBoardBytes >> 20) + " MiB, the most a board may be");
  // Held by shared pointer, so the tree keeps its address when the document is returned or copied
  // and the nodes' pointers remain good.
  doc.json_ = std::make_shared<Json>();
  DocumentBuilder builder(*doc.json_);
  // Strict mode also refuses text left over after the first complete value.
  const bool ok = Json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, /*strict=*/true,
                                  /*ignore_comments=*/true);
  if (!ok) {
    // The builder's own refusals come first: they also make the parse return false, but leave the
    // syntax message and position unset.
    if (!builder.Problem().empty()) throw BoardError(origin + ": " + builder.Problem());
    // Turn the byte position into a line number a person can go to.
    std::size_t line = 1;
    for (std::size_t i = 0; i < builder.ErrorAt() && i < text.size(); ++i)
      if (text[i] == '\n') ++line;
    throw BoardError(origin + ":" + std::to_string(line) + ": not valid JSON (" + builder.Syntax() + ")");
  }
  if (!doc.json_->is_object()) throw BoardError(origin + ": a board is a JSON object");
  return doc;
}

// Nodes that were read as a whole still have their inner keys checked, each by its own path.
void BoardDocument::CheckAllUsed() const {
  std::function<void(const Json&, const std::string&)> walk = [&](const Json& j, const std::string& path) {
    if (j.is_object()) {
      for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string p = path + "/" + it.key();
        // The parent is tested before its members, so an unknown object is reported by its own key
        // and not by the first key inside it. Array elements are not tested, only the keys of
        // objects within them.
        if (!context_->used.count(p)) throw BoardError(origin_ + ": " + p + ": unknown key");
        walk(it.value(), p);
      }
    } else if (j.is_array()) {
      for (std::size_t i = 0; i < j.size(); ++i) walk(j[i], path + "/" + std::to_string(i));
    }
  };
  walk(*json_, "");
}

}  // namespace sim::board
