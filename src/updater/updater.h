// The application updater: asks the update endpoint whether a newer version exists,
// downloads it, verifies its minisign signature with the configured public key, installs it
// and restarts; and the four entry points that use it (two commands, the silent check at
// start and the check from the menu).
//
// Endpoint protocol (GET over https only, the system's trust store, redirects followed to
// https addresses only; an endpoint that is not https is not asked at all):
//   {update server}/api/updates.php?platform=linux-{arch}&current_version={version}
//   204               no update
//   200 {"version", "notes"?, "url", "signature"}   (an object, at most 1 MiB)
//                     an update when `version` is a semantic version greater than the
//                     running one; `url` (https) names the archive (see install.h),
//                     `signature` is the base64 text of its .minisig, whose trusted
//                     comment must name that same version and this platform
//                     (trusted_comment.h); an offer that differs is refused
//   anything else     the check fails
// The archive streams to a temporary file beside the program within the download limits
// of the settings, is verified from that file, and only then unpacked from it; an archive
// whose signature does not verify is never unpacked, installed or run.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/error.h"
#include "net/settings.h"
#include "shell/shell.h"
#include "updater/minisign.h"
#include "updater/version.h"

namespace boost::asio {
class io_context;
}

namespace velmora::updater {

struct UpdateInfo {
  bool available = false;
  std::optional<std::string> version;
  std::optional<std::string> notes;
  std::string current;
};
std::string to_json(const UpdateInfo& info);

// The platform updates are asked for and signed for: "{system}-{architecture}", for
// instance "linux-x86_64".
std::string platform_name();

// The `update-progress` payload: keys in ascending order, `percent` 0 without a total and
// never above 100.
std::string progress_json(uint64_t downloaded, std::optional<uint64_t> total);

struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;  // base64 of the .minisig file
};

class Updater {
 public:
  // Fails when the updater is not set up: no endpoint, or a public key that does not parse.
  static Result<Updater> obtain(const net::Settings& settings, std::string current_version);

  // The offered release, none when nothing newer is offered. An offer newer than the
  // running version counts only when its signature's trusted comment names the same
  // version and this platform; otherwise the check fails with the text of the difference.
  Result<std::optional<Release>> check() const;

  // Downloads (calling `on_chunk` per received chunk with its length and the announced
  // total, and `on_downloaded` once at the end), verifies and installs the release.
  using ChunkFn = std::function<void(uint64_t length, std::optional<uint64_t> total)>;
  Result<void> download_and_install(const Release& release, const ChunkFn& on_chunk,
                                    const std::function<void()>& on_downloaded) const;

  const std::string& current() const { return current_; }

 private:
  Updater() = default;
  Result<void> signed_as_offered(const Release& release) const;
  std::string endpoint_;  // filled in
  minisign::PublicKey key_;
  std::filesystem::path target_;  // empty: the running program
  std::optional<std::string> ca_pem_;
  net::DownloadLimits limits_;
  std::string current_;
};

// What the entry points work with.
struct Env {
  shell::Shell& shell;
  const net::Settings& settings;
  boost::asio::io_context* io = nullptr;  // where dialogs are shown from; none: shown inline
};

// The commands' bodies. install_and_restart answers only when it fails ("No update
// available" when nothing is offered); on success it has asked the shell to restart.
Result<UpdateInfo> check_for_update(const Env& env);
Result<void> install_and_restart(const Env& env);

// How long after start-up the silent check asks.
inline constexpr std::chrono::milliseconds kSilentDelay = std::chrono::seconds(10);

// The updater's one wait: runs `then` once `delay` has passed, without holding a worker
// meanwhile. The runtime's timer in the program; tests give one they fire themselves.
using Delay = std::function<void(std::chrono::milliseconds delay, std::function<void()> then)>;

// Waits `delay` through `after`, then checks; emits `update-available` when an update is
// offered and reports nothing else.
void check_silent(const Delay& after, const Env& env, std::chrono::milliseconds delay = kSilentDelay);
// The same on the runtime's own timer.
void check_silent(boost::asio::io_context& io, const Env& env, std::chrono::milliseconds delay = kSilentDelay);

// Checks now: `update-available` for an update, else an information or error dialog
// (shown without waiting for it). A failure to obtain the updater is silent.
void check_interactive(const Env& env);

}  // namespace velmora::updater
