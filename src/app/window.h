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

// The page's content-security policy. The web-font hosts are our choice of public hosts.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; "
    "img-src 'self' data: blob: asset: http://asset.localhost https:; "
    "media-src 'self' asset: http://asset.localhost; "
    "style-src 'self' 'unsafe-inline' https://fonts.googleapis.com; "
    "font-src 'self' https://fonts.gstatic.com; "
    "connect-src 'self' ipc: http://ipc.localhost ws://127.0.0.1:31893 https:";

}  // namespace velmora::app
