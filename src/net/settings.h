// What the online services are configured with for one run of the program. The program
// always runs with the build settings (`built_in`); tests point the services elsewhere
// (loopback servers, their own roots and keys, a scratch install target) through this one
// value, which the application owns and hands to every online call.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velmora::net {

struct Settings {
  std::string default_server;                 // account and sync, when none is stored
  std::optional<std::string> service_ca_pem;  // replaces the embedded roots of account and sync
  std::string update_endpoint;                // empty: the updater is not set up
  std::string update_public_key;              // base64 of a minisign public-key file
  std::filesystem::path install_target;       // the program an update replaces; empty: this executable

  static Settings built_in();
};

}  // namespace velmora::net
