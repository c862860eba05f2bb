// The identity every brand package carries: the format name, its version, the SDK id and
// the application version written into manifests.
//
// The reader accepts format versions up to kFormatVersion and any SDK id that begins with
// kSdkFamily; the writer always writes exactly these values.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmora::package {

inline constexpr std::string_view kFormat = "velmora";
inline constexpr uint32_t kFormatVersion = 1;
inline constexpr std::string_view kSdk = "VLMSDK_v1";
inline constexpr std::string_view kSdkFamily = "VLMSDK_v";
inline constexpr std::string_view kAppName = "Velmora";
inline constexpr std::string_view kAppVersion = "1.0.4";
inline constexpr std::string_view kPlatform = "darwin";

}  // namespace velmora::package
