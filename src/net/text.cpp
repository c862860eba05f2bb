// Status texts and reply-body decoding for the HTTP client's callers.
#include <fmt/format.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "base/unicode.h"
#include "net/http_client.h"

namespace velmora::net {
namespace {

// Maps each listed status code to its standard reason phrase and gives nullptr for any other code
// (such as 306 or 599), which status_text replaces with a placeholder.
const char* reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return nullptr;
  }
}

// The charset parameter of a Content-Type, lower-cased and unquoted; empty when none.
std::string declared_charset(std::string_view type) {
  // The whole value is lower-cased before searching, so "charset=" is found in any case and the
  // charset comes back lower-cased: "text/html; Charset=\"ISO-8859-1\"" gives iso-8859-1.
  std::string lower(type);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  auto at = lower.find("charset=");
  if (at == std::string::npos) return {};
  // 8 is the length of "charset="; the value then runs only to the next ';', and trailing spaces
  // and tabs are dropped.
  std::string value = lower.substr(at + 8);
  value = value.substr(0, value.find(';'));
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
  // Quotes come off only when both ends are quote marks, so a lone quote stays part of the value.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return value;
}

// Decodes through ICU (undecodable bytes become its substitution character); none when ICU
// does not know the charset.
std::optional<std::string> decode_with(const std::string& charset, std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  // The unique_ptr closes the converter on every return path below.
  std::unique_ptr<UConverter, void (*)(UConverter*)> from(ucnv_open(charset.c_str(), &status), ucnv_close);
  if (U_FAILURE(status)) return std::nullopt;
  const auto in_len = static_cast<int32_t>(bytes.size());
  status = U_ZERO_ERROR;
  // A preflight with no buffer: ICU reports the needed UTF-16 length in n with
  // U_BUFFER_OVERFLOW_ERROR, which is expected here and not treated as failure.
  int32_t n = ucnv_toUChars(from.get(), nullptr, 0, bytes.data(), in_len, &status);
  if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) return std::nullopt;
  // One unit more than the preflight length leaves room for the terminator, so the second call
  // fits without an overflow or warning status.
  std::u16string units(static_cast<size_t>(n) + 1, u'\0');
  status = U_ZERO_ERROR;
  // The preflight left state in the converter; resetting it makes the real pass start clean, as
  // needed for stateful charsets.
  ucnv_reset(from.get());
  n = ucnv_toUChars(from.get(), units.data(), static_cast<int32_t>(units.size()), bytes.data(), in_len, &status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out;
  int32_t out_len = 0;
  status = U_ZERO_ERROR;
  // Same preflight for UTF-8; 0xFFFD stands in for unpaired surrogates rather than failing the
  // conversion.
  u_strToUTF8WithSub(nullptr, 0, &out_len, units.data(), n, 0xFFFD, nullptr, &status);
  if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) return std::nullopt;
  // The extra byte holds the terminator, which the resize after the second pass drops again.
  out.resize(static_cast<size_t>(out_len) + 1);
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &out_len, units.data(), n, 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<size_t>(out_len));
  return out;
}

}  // namespace

// For example, 404 gives "404 Not Found" and 599 gives "599 <unknown status code>".
std::string status_text(int status) {
  const char* phrase = reason_phrase(status);
  return fmt::format("{} {}", status, phrase ? phrase : "<unknown status code>");
}

std::string body_text(const Response& response) {
  std::string_view bytes = response.body;
  // A byte-order mark overrides the declared charset and is stripped. The three-byte UTF-8 mark is
  // tested first, then the two UTF-16 marks.
  std::string charset = declared_charset(response.content_type);
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    bytes.remove_prefix(3);
    charset = "utf-8";
  } else if (bytes.substr(0, 2) == "\xFF\xFE") {
    bytes.remove_prefix(2);
    charset = "utf-16le";
  } else if (bytes.substr(0, 2) == "\xFE\xFF") {
    bytes.remove_prefix(2);
    charset = "utf-16be";
  }
  // An undeclared or UTF-8 body skips ICU. An unknown charset or a failed ICU conversion also ends
  // in unicode::lossy.
  if (charset.empty() || charset == "utf-8" || charset == "utf8") return unicode::lossy(bytes);
  if (auto text = decode_with(charset, bytes)) return *text;
  return unicode::lossy(bytes);
}

std::string trim_trailing_slashes(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base);
}

// A text longer than kExcerptCap bytes is cut to at most that many bytes plus an ellipsis.
// text[kExcerptCap] exists because size exceeds the cap.
std::string excerpt(std::string_view text) {
  if (text.size() <= kExcerptCap) return std::string(text);
  size_t end = kExcerptCap;
  // Back off continuation bytes so that no character is cut in two.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "\u2026";
}

std::string size_text(uint64_t bytes) {
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  // Only exact MiB multiples are shown in MiB: 2048 << 20 gives "2048 MiB", 1048577 gives "1048577
  // bytes", and 0 gives "0 bytes".
  if (bytes >= kMiB && bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
  return fmt::format("{} bytes", bytes);
}

bool header_safe(std::string_view value) {
  // Accepts printable ASCII and tab only, so CR, LF and bytes of 0x80 and above are refused
  // whether char is signed or not. An empty value passes.
  return std::all_of(value.begin(), value.end(), [](char c) { return (c >= 0x20 && c <= 0x7E) || c == '\t'; });
}

bool visible_ascii(std::string_view token) {
  // Stricter than header_safe: space and tab are refused too. An empty token passes.
  return std::all_of(token.begin(), token.end(), [](char c) { return c > 0x20 && c <= 0x7E; });
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    // Only text is lower-cased, so prefix must already be lower-case ASCII: "Bearer x" matches
    // "bearer" but never "Bearer".
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace velmora::net
