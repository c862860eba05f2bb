// What the window's page may reach. The page bridge commands the whole library, so only the
// program's own page may speak to it, and the page may hand the system's opener nothing but
// web and mail addresses (and, for a link the user follows, telephone numbers): a file: or
// custom-scheme address there could start any program.
#pragma once

#include <string_view>

namespace velmora::shell {

// The page's content-security policy, which both shells send with every interface file. The
// page draws no image but its own files and inline data (its icons are drawn in place), so
// images come only from its own origin and data: addresses: a text from the library that
// reached a style could otherwise make the page fetch an address of a stranger's choosing.
// The web-font hosts are our choice of public hosts.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; "
    "img-src 'self' data:; "
    "media-src 'self' asset: http://asset.localhost; "
    "style-src 'self' 'unsafe-inline' https://fonts.googleapis.com; "
    "font-src 'self' https://fonts.gstatic.com; "
    "connect-src 'self' ipc: http://ipc.localhost ws://127.0.0.1:31893 https:";

// The origin the window serves its interface from, and the address of its page.
inline constexpr std::string_view kPageOrigin = "velmora://app";
inline constexpr const char* kPageUrl = "velmora://app/index.html";

// True for an address inside the program's own origin ("velmora://app/...").
bool is_own_page(std::string_view uri);

// True for an address the system's opener may be given: http: or https: with a host, or
// mailto: with a recipient, holding no white space or control character.
bool is_openable_url(std::string_view url);

// What a link the user follows may hand to the system: an openable address, or tel: with a
// number.
bool is_link_url(std::string_view url);

}  // namespace velmora::shell
