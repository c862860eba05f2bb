// Strict JSON reader and the two writers. The reader is a small recursive-descent parser so
// that it can keep duplicate keys and name problems by position; the writers are nlohmann's.
#include "json/json.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace velmora::json {
namespace {

// Containers nested deeper than this fail with "recursion limit exceeded" instead of recursing
// further. The top value has depth 0, and each array element or object member is one deeper, so
// 257 nested "[" still parse and 258 fail.
constexpr int kMaxDepth = 256;

// Parses one text. Each step advances pos_; on a problem it records it in problem_ and returns
// false, and every caller passes that straight up until run turns it into the positioned error.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  // Accepts exactly one value with optional white space on both sides: " [1] " parses, while "1 x"
  // fails.
  Result<Value> run() {
    Value v;
    skip_ws();
    if (!value(v, 0)) return fail(error_text());
    skip_ws();
    if (pos_ < s_.size()) {
      ++pos_;
      problem_ = "trailing characters";
      return fail(error_text());
    }
    return v;
  }

 private:
  std::string_view s_;
  // Index of the next unread byte. Steps that refuse a byte step over it first, so error_text
  // points at that byte; errors at the end of the text leave pos_ at the end.
  size_t pos_ = 0;
  std::string problem_;

  // The problem at the last byte read.
  std::string error_text() const { return at_position(problem_, s_, pos_); }

  // Always returns false, so a step can fail with `return err(...)`.
  bool err(std::string problem) {
    problem_ = std::move(problem);
    return false;
  }

  bool eof() const { return pos_ >= s_.size(); }
  // No bounds check: every caller tests eof() first.
  char peek() const { return s_[pos_]; }

  // Skips only the four RFC white-space bytes; any other byte, such as a form feed, is left to
  // fail as an unexpected byte.
  void skip_ws() {
    while (!eof() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++pos_;
  }

  // Picks the kind of value from its first byte and parses it into out. The end-of-text check
  // comes before the depth check, so an empty text reports EOF.
  bool value(Value& out, int depth) {
    if (eof()) return err("EOF while parsing a value");
    if (depth > kMaxDepth) return err("recursion limit exceeded");
    switch (peek()) {
      // Only the first letter picks the literal and literal checks the rest, so "nul" at the end
      // of the text fails with EOF and "nux" fails with "expected ident" at the x.
      case 'n': return literal("null", out, Value(nullptr));
      case 't': return literal("true", out, Value(true));
      case 'f': return literal("false", out, Value(false));
      case '"': {
        std::string str;
        if (!string(str)) return false;
        out = std::move(str);
        return true;
      }
      case '[': return array(out, depth);
      case '{': return object(out, depth);
      default:
        // A number starts with '-' or a digit; "+1" or ".5" fall through to "expected value".
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return number(out);
        ++pos_;
        return err("expected value");
    }
  }

  bool literal(std::string_view word, Value& out, Value v) {
    for (char c : word) {
      if (eof()) return err("EOF while parsing a value");
      if (peek() != c) {
        ++pos_;
        return err("expected ident");
      }
      ++pos_;
    }
    out = std::move(v);
    return true;
  }

  // Follows the RFC grammar: an optional minus, then 0 or a digit run not starting with 0, then an
  // optional fraction and an optional exponent, each needing at least one digit. So "01" fails at
  // the 1, "1." and "1e+" fail at the end, and "1.x" fails at the x.
  bool number(Value& out) {
    size_t start = pos_;
    bool negative = false, is_float = false;
    if (peek() == '-') {
      negative = true;
      ++pos_;
      if (eof()) return err("EOF while parsing a value");
    }
    if (peek() == '0') {
      ++pos_;
      if (!eof() && peek() >= '0' && peek() <= '9') {
        ++pos_;
        return err("invalid number");
      }
    } else if (peek() >= '1' && peek() <= '9') {
      while (!eof() && peek() >= '0' && peek() <= '9') ++pos_;
    } else {
      ++pos_;
      return err("invalid number");
    }
    if (!eof() && peek() == '.') {
      is_float = true;
      ++pos_;
      if (eof()) return err("EOF while parsing a value");
      if (!(peek() >= '0' && peek() <= '9')) {
        ++pos_;
        return err("invalid number");
      }
      while (!eof() && peek() >= '0' && peek() <= '9') ++pos_;
    }
    if (!eof() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      ++pos_;
      if (!eof() && (peek() == '+' || peek() == '-')) ++pos_;
      if (eof()) return err("EOF while parsing a value");
      if (!(peek() >= '0' && peek() <= '9')) {
        ++pos_;
        return err("invalid number");
      }
      while (!eof() && peek() >= '0' && peek() <= '9') ++pos_;
    }
    // Holds exactly the bytes just validated, so the standard conversions below read all of it.
    std::string text(s_.substr(start, pos_ - start));
    // A number with no fraction or exponent is kept as an exact integer when it fits: signed from
    // -9223372036854775808 to 9223372036854775807, unsigned from 9223372036854775808 to
    // 18446744073709551615. Beyond that, errno becomes ERANGE and the text falls through to a
    // double, so 18446744073709551616 reads as 1.8446744073709552e19.
    if (!is_float) {
      // strtoll and strtoull set errno only on overflow, so it must be cleared first.
      errno = 0;
      if (negative) {
        long long v = std::strtoll(text.c_str(), nullptr, 10);
        if (errno == 0) {
          out = static_cast<int64_t>(v);
          return true;
        }
      } else {
        unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
        if (errno == 0) {
          // Non-negative values that fit are stored as signed, so ordinary integers have one
          // representation whatever their sign.
          if (v <= static_cast<unsigned long long>(std::numeric_limits<int64_t>::max()))
            out = static_cast<int64_t>(v);
          else
            out = static_cast<uint64_t>(v);
          return true;
        }
      }
    }
    // A double that overflows comes back infinite and is refused, as with "1e400"; one that
    // underflows comes back finite and is kept.
    double d = std::strtod(text.c_str(), nullptr);
    if (!std::isfinite(d)) return err("number out of range");
    out = d;
    return true;
  }

  // Reads exactly four hex digits of either case, most significant first: "00e9" gives 0xE9.
  bool hex4(uint32_t& cp) {
    cp = 0;
    for (int i = 0; i < 4; ++i) {
      if (eof()) return err("EOF while parsing a string");
      char c = s_[pos_++];
      cp <<= 4;
      if (c >= '0' && c <= '9')
        cp |= c - '0';
      else if (c >= 'a' && c <= 'f')
        cp |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        cp |= c - 'A' + 10;
      else
        return err("invalid escape");
    }
    return true;
  }

  // Writes cp as UTF-8 in one to four bytes: 0xE9 becomes C3 A9, and 0x1F600 becomes F0 9F 98 80.
  static void put_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Length of a valid UTF-8 sequence starting at pos_, 0 when invalid.
  size_t utf8_length() const {
    // Reads bytes as unsigned so the comparisons with 0x80 and the bit patterns hold. b(0) is in
    // range because string() checked eof.
    auto b = [&](size_t i) { return static_cast<unsigned char>(s_[pos_ + i]); };
    unsigned char c = b(0);
    // The lead byte gives the length: 0xxxxxxx one, 110xxxxx two, 1110xxxx three, 11110xxx four. A
    // continuation byte, or anything higher, cannot start a sequence.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // The whole sequence must lie inside the text.
    if (n == 0 || pos_ + n > s_.size()) return 0;
    for (size_t i = 1; i < n; ++i)
      if ((b(i) & 0xC0) != 0x80) return 0;
    uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (size_t i = 1; i < n; ++i) cp = (cp << 6) | (b(i) & 0x3F);
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms (C0 80 decodes to 0, below the two-byte minimum 0x80), code points
    // above U+10FFFF, and directly encoded surrogates (ED A0 80 decodes to 0xD800).
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
  }

  // Called with pos_ on the opening quote. It appends the decoded content to out and leaves pos_
  // past the closing quote, and everything it appends is valid UTF-8.
  bool string(std::string& out) {
    ++pos_;  // opening quote
    for (;;) {
      if (eof()) return err("EOF while parsing a string");
      char c = peek();
      if (c == '"') {
        ++pos_;
        return true;
      }
      // Raw bytes below 0x20 must come escaped, so a literal newline inside a string fails.
      if (static_cast<unsigned char>(c) < 0x20) {
        ++pos_;
        return err("control character (\\u0000-\\u001F) found while parsing a string");
      }
      if (c != '\\') {
        // Unescaped bytes are copied only as whole, validated UTF-8 sequences.
        size_t n = utf8_length();
        if (n == 0) {
          ++pos_;
          return err("invalid unicode code point");
        }
        out.append(s_.substr(pos_, n));
        pos_ += n;
        continue;
      }
      ++pos_;
      if (eof()) return err("EOF while parsing a string");
      char e = s_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t cp;
          if (!hex4(cp)) return false;
          // A low surrogate with no high surrogate before it is refused.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return err("lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (pos_ + 1 >= s_.size() || s_[pos_] != '\\' || s_[pos_ + 1] != 'u')
              return err("lone leading surrogate in hex escape");
            pos_ += 2;
            uint32_t low;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return err("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          put_utf8(out, cp);
          break;
        }
        default: return err("invalid escape");
      }
    }
  }

  // Called with pos_ on '['. Elements are parsed one level deeper, and each must be followed by
  // ',' or ']': "[]" is empty, "[1 2]" fails at the 2, and "[1,]" fails with "trailing comma".
  bool array(Value& out, int depth) {
    ++pos_;
    out = Value::array();
    skip_ws();
    if (eof()) return err("EOF while parsing a list");
    if (peek() == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      Value element;
      if (!value(element, depth + 1)) return false;
      out.push_back(std::move(element));
      skip_ws();
      if (eof()) return err("EOF while parsing a list");
      // The separator is consumed before it is judged, so an error's column names it.
      char c = s_[pos_++];
      if (c == ']') return true;
      if (c != ',') return err("expected `,` or `]`");
      skip_ws();
      if (!eof() && peek() == ']') {
        ++pos_;
        return err("trailing comma");
      }
    }
  }

  // Same shape as array, with a key and ':' before each value. Members are appended to the ordered
  // object's underlying vector, so document order and any repeated key are kept.
  bool object(Value& out, int depth) {
    ++pos_;
    out = Value::object();
    // Taken once; out is not reassigned in this method, so the reference stays valid.
    auto& members = out.get_ref<Value::object_t&>();
    skip_ws();
    if (eof()) return err("EOF while parsing an object");
    if (peek() == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      if (eof()) return err("EOF while parsing an object");
      if (peek() != '"') {
        ++pos_;
        return err("key must be a string");
      }
      std::string key;
      if (!string(key)) return false;
      skip_ws();
      if (eof()) return err("EOF while parsing an object");
      if (s_[pos_++] != ':') return err("expected `:`");
      skip_ws();
      Value v;
      if (!value(v, depth + 1)) return false;
      // Pushed directly so that a repeated key stays visible to record readers.
      members.push_back({std::move(key), std::move(v)});
      skip_ws();
      if (eof()) return err("EOF while parsing an object");
      char c = s_[pos_++];
      if (c == '}') return true;
      if (c != ',') return err("expected `,` or `}`");
      skip_ws();
      if (!eof() && peek() == '}') {
        ++pos_;
        return err("trailing comma");
      }
    }
  }
};

// With replace, dump writes invalid UTF-8 inside a string as U+FFFD instead of throwing. Strings
// from parse are already valid, but Values built in code may not be.
constexpr auto kReplace = nlohmann::json::error_handler_t::replace;

}  // namespace

std::string at_position(std::string_view problem, std::string_view text, size_t read) {
  size_t line = 1, col = 0;
  for (size_t i = 0; i < read && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      col = 0;
    } else {
      ++col;
    }
  }
  return fmt::format("{} at line {} column {}", problem, line, col);
}

// A fresh Parser per call, so calls share no state.
Result<Value> parse(std::string_view text) { return Parser(text).run(); }

// Searches from the back, so for {"a":1,"a":2} it returns 2. Anything other than an object gives
// nullptr.
const Value* member(const Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto& members = object.get_ref<const Value::object_t&>();
  for (auto it = members.rbegin(); it != members.rend(); ++it)
    if (it->first == key) return &it->second;
  return nullptr;
}

std::string describe(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Value::value_t::number_integer: return fmt::format("integer `{}`", v.get<int64_t>());
    case Value::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<uint64_t>());
    case Value::value_t::number_float: return fmt::format("floating point `{}`", v.dump());
    // The string is quoted and escaped as compact writes it: a"b becomes "a\"b".
    case Value::value_t::string: return "string " + Value(v.get<std::string>()).dump(-1, ' ', false, kReplace);
    case Value::value_t::array: return "sequence";
    case Value::value_t::object: return "map";
    // Covers the other nlohmann kinds, such as binary or discarded, which parse never produces.
    default: return "value";
  }
}

Error type_error(const Value& found, std::string_view expected) {
  return Error(fmt::format("invalid type: {}, expected {}", describe(found), expected));
}

// Indent -1 writes no white space, and ensure_ascii false keeps non-ASCII text as UTF-8 bytes.
std::string compact(const Value& v) { return v.dump(-1, ' ', false, kReplace); }
std::string compact(const Sorted& v) { return v.dump(-1, ' ', false, kReplace); }

// Copies recursively into std::map objects. items() walks in document order and assigns each key,
// so a later duplicate wins: {"b":1,"a":2,"b":3} becomes {"a":2,"b":3}. Kinds not listed become
// null.
Sorted to_sorted(const Value& v) {
  switch (v.type()) {
    case Value::value_t::object: {
      Sorted out = Sorted::object();
      for (const auto& [k, m] : v.items()) out[k] = to_sorted(m);
      return out;
    }
    case Value::value_t::array: {
      Sorted out = Sorted::array();
      for (const auto& m : v) out.push_back(to_sorted(m));
      return out;
    }
    case Value::value_t::string: return v.get<std::string>();
    case Value::value_t::boolean: return v.get<bool>();
    case Value::value_t::number_integer: return v.get<int64_t>();
    case Value::value_t::number_unsigned: return v.get<uint64_t>();
    case Value::value_t::number_float: return v.get<double>();
    default: return nullptr;
  }
}

// Indent 2, and dump adds no final newline.
std::string pretty_sorted(const Sorted& v) { return v.dump(2, ' ', false, kReplace); }
// Sorts first, because Value itself keeps document order.
std::string pretty_sorted(const Value& v) { return pretty_sorted(to_sorted(v)); }

}  // namespace velmora::json
