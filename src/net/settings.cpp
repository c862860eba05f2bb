// The settings the program is built with.
#include "net/settings.h"

#include "base/build_settings.h"

namespace velmora::net {

Settings Settings::built_in() {
  Settings s;
  s.default_server = build::kDefaultServer;
  s.update_endpoint = std::string(build::kUpdateServer) + build::kUpdateEndpointPath;
  s.update_public_key = build::kUpdatePublicKey;
  return s;
}

}  // namespace velmora::net
