// Version texts as the updater compares them: semantic versions (semver 2.0.0), ordered by
// their precedence. An offer counts only when its version parses and is greater than the
// running one.
#pragma once

#include <optional>
#include <string_view>

namespace velmora::updater {

// Newer-than by semantic-version precedence ("1.2.3", "1.2.3-beta.1", "1.2.3+build.5":
// MAJOR.MINOR.PATCH without leading zeros, no prefix, build metadata ignored); none when
// either is no semantic version.
std::optional<bool> is_newer(std::string_view offered, std::string_view current);

}  // namespace velmora::updater
