// The identity the library reports about itself: the brand package format it speaks and
// the application version. Every other copy (the shell's version, package manifests, user
// agents) refers to these; the version itself comes from the build (project(VERSION)).
#pragma once

#include <cstdint>

#include "velmora_version.h"

namespace velmora::model {

inline constexpr const char* kSdkName = "VLMSDK_v1";
inline constexpr uint32_t kFormatVersion = 1;
inline constexpr const char* kAppVersion = VELMORA_VERSION;

}  // namespace velmora::model
