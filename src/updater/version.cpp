// Parsing and ordering semantic versions. Numeric parts are compared as digit texts, so
// that no size of number overflows anything.
#include "updater/version.h"

#include <algorithm>
#include <string>
#include <vector>

namespace velmora::updater {
namespace {

// A semantic version (semver 2.0.0): the numeric core as digit texts without leading
// zeros (so that longer means greater, whatever their size) and the pre-release
// identifiers; build metadata is checked and dropped, as precedence ignores it.
struct Version {
  std::string core[3];
  std::vector<std::string> pre;
};

bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool numeric_id(std::string_view s) { return !s.empty() && all_digits(s) && (s.size() == 1 || s[0] != '0'); }

bool alnum_id(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
  });
}

// The dot-separated identifiers of `s`, each accepted by `ok`; none when one is not.
std::optional<std::vector<std::string>> identifiers(std::string_view s, bool (*ok)(std::string_view)) {
  std::vector<std::string> out;
  for (;;) {
    size_t dot = s.find('.');
    std::string_view id = s.substr(0, dot);
    if (!ok(id)) return std::nullopt;
    out.emplace_back(id);
    if (dot == std::string_view::npos) return out;
    s.remove_prefix(dot + 1);
  }
}

bool pre_release_id(std::string_view s) { return numeric_id(s) || (alnum_id(s) && !all_digits(s)); }

std::optional<Version> parse_version(std::string_view s) {
  if (size_t plus = s.find('+'); plus != std::string_view::npos) {
    if (!identifiers(s.substr(plus + 1), alnum_id)) return std::nullopt;
    s = s.substr(0, plus);
  }
  Version v;
  if (size_t dash = s.find('-'); dash != std::string_view::npos) {
    auto pre = identifiers(s.substr(dash + 1), pre_release_id);
    if (!pre) return std::nullopt;
    v.pre = std::move(*pre);
    s = s.substr(0, dash);
  }
  auto core = identifiers(s, numeric_id);
  if (!core || core->size() != 3) return std::nullopt;
  for (int i = 0; i < 3; ++i) v.core[i] = std::move((*core)[i]);
  return v;
}

// Digit texts without leading zeros: the longer is the greater.
int compare_numbers(const std::string& x, const std::string& y) {
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  return x.compare(y) < 0 ? -1 : (x == y ? 0 : 1);
}

// <0, 0, >0 by semver precedence.
int compare(const Version& a, const Version& b) {
  for (int i = 0; i < 3; ++i)
    if (int c = compare_numbers(a.core[i], b.core[i])) return c;
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  for (size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
    const auto &x = a.pre[i], &y = b.pre[i];
    bool nx = all_digits(x), ny = all_digits(y);
    int c = nx && ny ? compare_numbers(x, y) : (nx != ny ? (nx ? -1 : 1) : x.compare(y));
    if (c != 0) return c < 0 ? -1 : 1;
  }
  if (a.pre.size() != b.pre.size()) return a.pre.size() < b.pre.size() ? -1 : 1;
  return 0;
}

}  // namespace

std::optional<bool> is_newer(std::string_view offered, std::string_view current) {
  auto a = parse_version(offered), b = parse_version(current);
  if (!a || !b) return std::nullopt;
  return compare(*a, *b) > 0;
}

}  // namespace velmora::updater
