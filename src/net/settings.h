// What the online services are configured with for one run of the program. The program
// always runs with the build settings (`built_in`); tests point the services elsewhere
// (loopback servers, their own roots and keys, a scratch install target, smaller bounds)
// through this one value, which the application owns and hands to every online call.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "net/http_client.h"

namespace velmora::net {

// The bounds of an update download: it streams to a file beside the program and never
// grows beyond `max_bytes`, never takes longer than `deadline`, and is ended when it
// trickles below `low_speed`.
struct DownloadLimits {
  uint64_t max_bytes = uint64_t{2048} << 20;
  std::chrono::milliseconds deadline = std::chrono::minutes(60);
  LowSpeed low_speed{4096, std::chrono::seconds(30)};
};

struct Settings {
  std::string default_server;                 // account and sync, when none is stored
  std::optional<std::string> service_ca_pem;  // replaces the embedded roots of account and sync
  std::string update_endpoint;                // empty: the updater is not set up
  std::string update_public_key;              // base64 of a minisign public-key file
  std::optional<std::string> update_ca_pem;   // replaces the system's store for the updater
  DownloadLimits update_download;
  std::filesystem::path install_target;  // the program an update replaces; empty: this executable

  static Settings built_in();
};

}  // namespace velmora::net
