// A strict reader of the XML subset our SVG pictures use, for tests: it rejects what a browser's
// XML parser rejects (unbalanced or crossed tags, a raw '<' or '&' in text or attributes, unknown
// entities, characters XML cannot carry, bytes that are not UTF-8, two roots, duplicate
// attributes) and gives back the element tree so tests can check coordinates and classes.
// No DOCTYPE, CDATA or processing instructions besides the declaration: the pictures use none.
#pragma once
#include <cctype>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace xmltest {

// A node owns its attributes, text and whole subtree by value, so a tree stays valid after the
// parsed string is gone. Children keep document order, while the attribute map sorts by name and
// so loses the order of the source.
struct Element {
  std::string name;
  std::map<std::string, std::string> attrs;
  std::vector<Element> children;
  std::string text;  // the element's own character data, entities resolved

  // Padding both sides with spaces makes this a whole-word match: with class="pin on", "pin" is
  // found in " pin on " but "pi" is not. Only spaces separate classes here, not tabs or newlines.
  bool HasClass(const std::string& c) const {
    const auto it = attrs.find("class");
    if (it == attrs.end()) return false;
    const std::string s = " " + it->second + " ";
    return s.find(" " + c + " ") != std::string::npos;
  }
  // A missing attribute throws std::out_of_range and text that starts with no number
  // std::invalid_argument, neither of them an XmlError. std::stod ignores what follows the number,
  // so "12px" gives 12.
  double Num(const std::string& a) const { return std::stod(attrs.at(a)); }
  // Every descendant (and this one) for which `pred` holds, in document order.
  template <class P>
  void Collect(P pred, std::vector<const Element*>& out) const {
    if (pred(*this)) out.push_back(this);
    for (const Element& c : children) c.Collect(pred, out);
  }
  // The pointers lead into this tree: keep the root in a variable while using them, and do not
  // change any `children` vector meanwhile.
  std::vector<const Element*> ByClass(const std::string& c) const {
    std::vector<const Element*> out;
    Collect([&](const Element& e) { return e.HasClass(c); }, out);
    return out;
  }
  // Text of this element and all descendants.
  std::string AllText() const {
    // An element's own text comes before that of its children, so this is not reading order:
    // `<a>x<b>y</b>z</a>` has the text "xz" and gives "xzy".
    std::string s = text;
    for (const Element& c : children) s += c.AllText();
    return s;
  }
};

struct XmlError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A recursive-descent parser with one cursor, `i_`, which the parsing methods move past what they
// accept. There is no backtracking and no recovery: the first error throws. One Reader is good for
// one Document() call, since nothing resets the cursor.
class Reader {
 public:
  // Keeps a reference, not a copy, so the string must outlive the Reader.
  explicit Reader(const std::string& s) : s_(s) {}

  Element Document() {
    // Runs over the whole input first, so an encoding error anywhere is reported ahead of a syntax
    // error that comes earlier in the text.
    CheckCharacters();
    // The declaration counts only at byte 0. After leading white space its '<' is taken for the
    // root element, and Name() then refuses the '?'.
    if (s_.compare(0, 5, "<?xml") == 0) {
      const auto end = s_.find("?>");
      if (end == std::string::npos) Fail("unterminated declaration");
      i_ = end + 2;
    }
    Misc();
    if (!At('<')) Fail("no root element");
    Element root = ElementAt();
    Misc();
    if (i_ != s_.size()) Fail("content after the root element");
    return root;
  }

 private:
  // Reports the cursor, which stands where the failing construct was noticed and not always where
  // it began: an unclosed element is reported at the end of the input.
  [[noreturn]] void Fail(const std::string& what) const {
    throw XmlError(what + " at byte " + std::to_string(i_));
  }
  bool At(char c) const { return i_ < s_.size() && s_[i_] == c; }
  // At the end of the input this compares an empty piece and returns false, so callers need no
  // length check of their own.
  bool Starts(const char* t) const { return s_.compare(i_, std::char_traits<char>::length(t), t) == 0; }
  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
  }
  void Misc() {
    for (;;) {
      Space();
      if (Starts("<!--")) {
        Comment();
      } else {
        return;
      }
    }
  }
  void Comment() {
    // The search starts behind the opening "<!--", so its own dashes cannot serve as the end, as
    // they otherwise would in "<!-->".
    const auto end = s_.find("-->", i_ + 4);
    if (end == std::string::npos) Fail("unterminated comment");
    if (s_.substr(i_ + 4, end - i_ - 4).find("--") != std::string::npos) Fail("'--' inside a comment");
    i_ = end + 3;
  }

  // Every byte sequence is UTF-8 and every character is one XML allows.
  void CheckCharacters() {
    for (std::size_t k = 0; k < s_.size();) {
      const auto b0 = static_cast<unsigned char>(s_[k]);
      // The lead byte gives the length; 0 marks a byte that cannot start a sequence, such as a
      // stray continuation byte.
      std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
      if (len == 0 || k + len > s_.size()) throw XmlError("not UTF-8 at byte " + std::to_string(k));
      // Keeps the payload bits of the lead byte, then adds six per continuation byte: E2 82 AC
      // goes 0x2, 0x82, 0x20AC.
      char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
      for (std::size_t j = 1; j < len; ++j) {
        const auto b = static_cast<unsigned char>(s_[k + j]);
        if ((b & 0xC0) != 0x80) throw XmlError("not UTF-8 at byte " + std::to_string(k));
        c = (c << 6) | (b & 0x3F);
      }
      // Indexed by length, the smallest character that needs that many bytes. C0 AF decodes to
      // 0x2F, below the 0x80 for two bytes, and is refused as overlong.
      const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
      if (c < least[len]) throw XmlError("overlong UTF-8 at byte " + std::to_string(k));
      if (!IsXmlChar(c)) throw XmlError("character not allowed in XML at byte " + std::to_string(k));
      k += len;
    }
  }
  static bool IsXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
  }

  std::string Name() {
    const std::size_t start = i_;
    const auto first = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':'; };
    const auto rest = [&](char c) { return first(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.'; };
    if (i_ >= s_.size() || !first(s_[i_])) Fail("bad name");
    while (i_ < s_.size() && rest(s_[i_])) ++i_;
    return s_.substr(start, i_ - start);
  }

  // Character data up to `stop`, entities resolved; a raw '<' or '&' not starting an entity fails.
  std::string CharData(char stop) {
    std::string out;
    // Stops at `stop` without consuming it, or at the end of the input. The return value does not
    // tell which, so both callers check afterwards.
    while (i_ < s_.size() && s_[i_] != stop) {
      const char c = s_[i_];
      if (c == '<') {
        if (stop == '<') break;
        Fail("'<' in an attribute value");
      }
      if (Starts("]]>")) Fail("']]>' in character data");
      if (c == '&') {
        const auto semi = s_.find(';', i_);
        // The limit leaves at most nine characters between '&' and ';', hence at most eight digits
        // in a reference, so std::stoul below cannot overflow and the cast to char32_t loses
        // nothing.
        if (semi == std::string::npos || semi - i_ > 10) Fail("'&' that starts no entity");
        const std::string ent = s_.substr(i_ + 1, semi - i_ - 1);
        static const std::map<std::string, std::string> kNamed = {
            {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
        if (const auto it = kNamed.find(ent); it != kNamed.end()) {
          out += it->second;
        } else if (ent.size() > 1 && ent[0] == '#') {
          const bool hex = ent[1] == 'x';
          const std::string digits = ent.substr(hex ? 2 : 1);
          // std::stoul alone would accept a sign or stop quietly at a bad digit, and would throw
          // something other than XmlError for "&#x;".
          if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
            Fail("bad character reference");
          const unsigned long v = std::stoul(digits, nullptr, hex ? 16 : 10);
          if (!IsXmlChar(char32_t(v))) Fail("character reference to a character XML does not allow");
          out += "?";  // the tests never look at referenced characters
        } else {
          Fail("unknown entity &" + ent + ";");
        }
        i_ = semi + 1;
        continue;
      }
      out += c;
      ++i_;
    }
    return out;
  }

  // Expects the cursor on '<' and leaves it just behind the element's last '>'. The first loop
  // reads the attributes, the second the content, calling itself for each child, so nesting depth
  // is stack depth.
  Element ElementAt() {
    ++i_;  // '<'
    Element e;
    e.name = Name();
    for (;;) {
      const std::size_t before = i_;
      Space();
      if (At('/')) {
        if (!Starts("/>")) Fail("bad empty-element tag");
        i_ += 2;
        return e;
      }
      if (At('>')) {
        ++i_;
        break;
      }
      // Tested only after '/' and '>' have been ruled out, so `<a b="1">` passes while `<a
      // b="1"c="2">` fails at the c.
      if (i_ == before) Fail("attributes need white space between them");
      const std::string an = Name();
      Space();
      if (!At('=')) Fail("attribute without '='");
      ++i_;
      Space();
      if (!At('"') && !At('\'')) Fail("unquoted attribute value");
      const char q = s_[i_++];
      std::string v = CharData(q);
      if (!At(q)) Fail("unterminated attribute value");
      ++i_;
      if (!e.attrs.emplace(an, v).second) Fail("duplicate attribute " + an);
    }
    for (;;) {
      // Appends, because children and comments split the text into several runs.
      e.text += CharData('<');
      if (i_ >= s_.size()) Fail("unclosed element <" + e.name + ">");
      if (Starts("</")) {
        i_ += 2;
        // Crossed tags fail here: in `<a><b></a></b>` the call reading b meets the end tag of a.
        if (Name() != e.name) Fail("end tag does not match <" + e.name + ">");
        Space();
        if (!At('>')) Fail("bad end tag");
        ++i_;
        return e;
      }
      if (Starts("<!--")) {
        Comment();
        continue;
      }
      if (Starts("<!") || Starts("<?")) Fail("markup the pictures do not use");
      e.children.push_back(ElementAt());
    }
  }

  const std::string& s_;
  std::size_t i_ = 0;
};

inline Element Parse(const std::string& document) { return Reader(document).Document(); }

}  // namespace xmltest
