// The package identity the library reports about itself: the brand package format it
// speaks and the application version. The assembly keeps its own copy of the version for
// the shell; both must name the same release.
#pragma once

#include <cstdint>

namespace velmora::model {

inline constexpr const char* kSdkName = "VLMSDK_v1";
inline constexpr uint32_t kFormatVersion = 1;
inline constexpr const char* kAppVersion = "1.0.4";

}  // namespace velmora::model
