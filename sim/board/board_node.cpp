#include "sim/board/board_node.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <functional>

namespace sim::board {
namespace {

std::string HexLimit(std::uint64_t max) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(max));
  return buf;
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

BoardNode::BoardNode(const Json* json, std::string path, std::shared_ptr<std::set<std::string>> used)
    : json_(json), path_(std::move(path)), used_(std::move(used)) {
  if (json_ && used_) used_->insert(path_);
}

const Json* BoardNode::Lookup(const std::string& key) const {
  used_->insert(KeyPath(key));
  if (!json_ || !json_->is_object()) return nullptr;
  auto it = json_->find(key);
  return it == json_->end() ? nullptr : &*it;
}

bool BoardNode::Has(const std::string& key) const {
  return json_ && json_->is_object() && json_->contains(key);
}

std::vector<std::string> BoardNode::Keys() const {
  std::vector<std::string> keys;
  if (!json_ || !json_->is_object()) return keys;
  for (auto it = json_->begin(); it != json_->end(); ++it) keys.push_back(it.key());
  return keys;
}

void BoardNode::Fail(const std::string& key, const std::string& problem) const {
  throw BoardError((key.empty() ? (path_.empty() ? std::string("/") : path_) : KeyPath(key)) + ": " + problem);
}

BoardNode BoardNode::Child(const std::string& key) const {
  const Json* j = Lookup(key);
  if (j && !j->is_object()) Fail(key, std::string("expected an object, found ") + TypeName(*j));
  return BoardNode(j, KeyPath(key), used_);
}

std::vector<BoardNode> BoardNode::Items(const std::string& key) const {
  const Json* j = Lookup(key);
  std::vector<BoardNode> out;
  if (!j) return out;
  if (!j->is_array()) Fail(key, std::string("expected an array, found ") + TypeName(*j));
  for (std::size_t i = 0; i < j->size(); ++i) out.emplace_back(&(*j)[i], KeyPath(key) + "/" + std::to_string(i), used_);
  return out;
}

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
  if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
    base = 16;
    v.remove_prefix(2);
  }
  if (v.empty()) return std::nullopt;
  std::uint64_t out = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out, base);
  if (ec != std::errc() || p != v.data() + v.size()) return std::nullopt;
  return out;
}

std::uint64_t BoardNode::Number(const std::string& key, std::uint64_t def, std::uint64_t max) const {
  const Json* j = Lookup(key);
  if (!j) return def;
  auto v = ParseNumber(*j);
  if (!v || *v > max)
    Fail(key, "expected a number from 0 to " + HexLimit(max) + " (a JSON number or a \"0x...\" string), found " +
                  (j->is_string() ? "\"" + j->get<std::string>() + "\"" : j->dump()));
  return *v;
}

std::uint64_t BoardNode::RequireNumber(const std::string& key, std::uint64_t max) const {
  if (!Has(key)) Fail(key, "missing (required)");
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
  std::string v = String(key, def);
  for (const auto& c : choices)
    if (c == v) return v;
  std::string list;
  for (const auto& c : choices) list += (list.empty() ? "" : ", ") + ("\"" + c + "\"");
  Fail(key, "\"" + v + "\" is not one of " + list);
}

std::vector<std::uint8_t> BoardNode::Bytes(const std::string& key) const {
  const Json* j = Lookup(key);
  std::vector<std::uint8_t> out;
  if (!j) return out;
  if (j->is_array()) {
    for (std::size_t i = 0; i < j->size(); ++i) {
      auto v = ParseNumber((*j)[i]);
      if (!v || *v > 0xFF) Fail(key + "/" + std::to_string(i), "expected a byte (0 to 0xff)");
      out.push_back(std::uint8_t(*v));
    }
    return out;
  }
  if (!j->is_string()) Fail(key, "expected bytes as a hex string or an array of numbers");
  std::string digits;
  for (char c : j->get<std::string>()) {
    if (std::isspace(static_cast<unsigned char>(c)) || c == ':' || c == '-') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) Fail(key, std::string("'") + c + "' is not a hex digit");
    digits += c;
  }
  if (digits.size() % 2) Fail(key, "odd number of hex digits");
  for (std::size_t i = 0; i < digits.size(); i += 2) out.push_back(std::uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return out;
}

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
  doc.used_ = std::make_shared<std::set<std::string>>();
  try {
    doc.json_ = std::make_shared<Json>(Json::parse(text, nullptr, true, /*ignore_comments=*/true));
  } catch (const nlohmann::json::parse_error& e) {
    // Turn the byte position into a line number a person can go to.
    std::size_t line = 1;
    for (std::size_t i = 0; i < e.byte && i < text.size(); ++i)
      if (text[i] == '\n') ++line;
    std::string what = e.what();
    if (auto p = what.find("parse error"); p != std::string::npos) what = what.substr(p);
    throw BoardError(origin + ":" + std::to_string(line) + ": not valid JSON (" + what + ")");
  } catch (const nlohmann::json::exception& e) {
    // A number too large for any field, for instance: still the file's fault, still one line.
    std::string what = e.what();
    if (auto p = what.find("] "); p != std::string::npos) what = what.substr(p + 2);
    throw BoardError(origin + ": not a usable JSON document (" + what + ")");
  }
  if (!doc.json_->is_object()) throw BoardError(origin + ": a board is a JSON object");
  return doc;
}

void BoardDocument::CheckAllUsed() const {
  std::function<void(const Json&, const std::string&)> walk = [&](const Json& j, const std::string& path) {
    if (j.is_object()) {
      for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string p = path + "/" + it.key();
        if (!used_->count(p)) throw BoardError(origin_ + ": " + p + ": unknown key");
        walk(it.value(), p);
      }
    } else if (j.is_array()) {
      for (std::size_t i = 0; i < j.size(); ++i) walk(j[i], path + "/" + std::to_string(i));
    }
  };
  walk(*json_, "");
}

}  // namespace sim::board
