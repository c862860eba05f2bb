// The settings the program is built with.
#include "net/settings.h"

#include "base/build_settings.h"

namespace velmora::net {

Settings Settings::built_in() {
  Settings s;
  s.default_server = build::kDefaultServer;
  // In two steps: on `std::string(a) + b` here gcc 12 warns of a copy out of bounds
  // (-Warray-bounds, a false alarm) once the standard headers come precompiled.
  s.update_endpoint = build::kUpdateServer;
  s.update_endpoint += build::kUpdateEndpointPath;
  s.update_public_key = build::kUpdatePublicKey;
  return s;
}

}  // namespace velmora::net
