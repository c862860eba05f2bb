// The window page's reach: its own origin and the addresses it may open.
#include "shell/page_policy.h"

#include <algorithm>
#include <cctype>

namespace velmora::shell {
namespace {

// Compares lengths first, then each byte lowered as unsigned char, so bytes above 0x7f never reach
// tolower as negative values.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Splits "scheme:rest"; false for an address with white space or a control character.
bool split_scheme(std::string_view url, std::string_view& scheme, std::string_view& rest) {
  // Bytes at or below 0x20 cover space and the control characters, and 0x7f is DEL; bytes above
  // 0x7f pass.
  if (std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; }))
    return false;
  size_t colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  scheme = url.substr(0, colon);
  rest = url.substr(colon + 1);
  return true;
}

}  // namespace

bool is_own_page(std::string_view uri) {
  return uri.size() > kPageOrigin.size() && uri.starts_with(kPageOrigin) && uri[kPageOrigin.size()] == '/';
}

bool is_openable_url(std::string_view url) {
  std::string_view scheme, rest;
  if (!split_scheme(url, scheme, rest)) return false;
  if (iequals(scheme, "mailto")) return !rest.empty();
  if (!iequals(scheme, "http") && !iequals(scheme, "https")) return false;
  if (!rest.starts_with("//")) return false;
  std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
  std::string_view host =
      authority.substr(authority.rfind('@') == std::string_view::npos ? 0 : authority.rfind('@') + 1);
  return !host.empty() && host[0] != ':';
}

bool is_link_url(std::string_view url) {
  std::string_view scheme, rest;
  if (!split_scheme(url, scheme, rest)) return false;
  // tel: is accepted only here; every other scheme goes through is_openable_url.
  if (iequals(scheme, "tel")) return !rest.empty();
  return is_openable_url(url);
}

}  // namespace velmora::shell
