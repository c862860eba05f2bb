// The one window and its page, as the shells configure them.
#pragma once

namespace velmora::app {

inline constexpr const char* kProductName = "Velmora";
inline constexpr const char* kDescription = "Velmora — local-first brand asset manager for macOS.";
inline constexpr const char* kWindowLabel = "main";
inline constexpr const char* kWindowTitle = "Velmora";
inline constexpr int kWindowWidth = 1180, kWindowHeight = 760;
inline constexpr int kWindowMinWidth = 920, kWindowMinHeight = 600;
inline constexpr unsigned char kWindowBackground[3] = {0x0A, 0x0A, 0x0E};

}  // namespace velmora::app
