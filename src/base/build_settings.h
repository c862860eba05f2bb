// The values the program is built with for reaching the Velmora service: the default
// service address, the update server and the key that every update must be signed with.
// They are settings of the build, not of the user; the user may name another service
// address at sign-in, but never another update server or key.
#pragma once

namespace velmora::build {

// Base address of the account and sync service when none is stored: https, no path, no
// trailing "/". The interface uses the same text as its default (ui/src/lib/config.ts).
inline constexpr const char* kDefaultServer = "https://api.velmora.cloud";

// Where the update endpoint lives (the same service).
inline constexpr const char* kUpdateServer = "https://api.velmora.cloud";

// The update endpoint; the updater fills in {{target}}, {{arch}} and {{current_version}}.
inline constexpr const char* kUpdateEndpointPath =
    "/api/updates.php?platform={{target}}-{{arch}}&current_version={{current_version}}";

// The minisign public key that update archives are verified with: the base64 text of the
// public-key file (comment line and key line), key id 1DEE530875DC15D6. The secret key is
// kept off this repository by whoever signs releases.
inline constexpr const char* kUpdatePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMURFRTUzMDg3NURDMTVENgpSV1RXRmR4MUNGUHVIWGtNZ3VhdkFFc2phNkUw"
    "ZXJoSHBQVWhWaEVFQWw3OU9rSzE3TXdWeXNKUQo=";

}  // namespace velmora::build
