// Reading the trusted comment of a release's signature and holding an offer to it.
#include "updater/trusted_comment.h"

#include <fmt/format.h>

#include <optional>

#include "net/http_client.h"
#include "updater/version.h"

namespace velmora::updater {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Sets `slot` from a field's value; a second field of the same key is refused rather than
// let either of them count.
Result<void> take(std::optional<std::string>& slot, std::string_view key, std::string_view value) {
  if (slot) return fail(fmt::format("the update's signature names its {} more than once", key));
  slot = std::string(value);
  return {};
}

}  // namespace

Result<SignedFacts> read_trusted_comment(std::string_view comment) {
  std::optional<std::string> version, platform;
  while (!comment.empty()) {
    if (is_blank(comment.front())) {
      comment.remove_prefix(1);
      continue;
    }
    size_t end = 0;
    while (end < comment.size() && !is_blank(comment[end])) ++end;
    std::string_view field = comment.substr(0, end);
    comment.remove_prefix(end);
    size_t colon = field.find(':');
    // A field without a value ("version:") names nothing.
    if (colon == std::string_view::npos || colon + 1 == field.size()) continue;
    std::string_view key = field.substr(0, colon), value = field.substr(colon + 1);
    Result<void> taken;
    if (key == "version") taken = take(version, "version", value);
    if (key == "platform") taken = take(platform, "platform", value);
    if (!taken) return fail(taken.error());
  }
  if (!version) return fail("the update's signature names no version");
  if (!platform) return fail("the update's signature names no platform");
  return SignedFacts{std::move(*version), std::move(*platform)};
}

Result<void> offer_agrees(const SignedFacts& signed_facts, std::string_view offered, std::string_view platform,
                          std::string_view current) {
  if (signed_facts.version != offered)
    return fail(fmt::format("the update offers version {} but is signed as version {}", net::excerpt(offered),
                            signed_facts.version));
  if (signed_facts.platform != platform)
    return fail(fmt::format("the update is signed for {}, not for {}", signed_facts.platform, platform));
  if (is_newer(signed_facts.version, current) != true)
    return fail(
        fmt::format("the update is signed as version {}, which is not newer than {}", signed_facts.version, current));
  return {};
}

}  // namespace velmora::updater
