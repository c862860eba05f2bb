// The updater and its entry points.
#include "updater/updater.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <memory>
#include <vector>

#include "json/json.h"
#include "json/record.h"
#include "net/http_client.h"
#include "platform/file_io.h"
#include "updater/install.h"
#include "updater/trusted_comment.h"

namespace velmora::updater {
namespace {

#if defined(__x86_64__)
// Chosen at compile time from the compiler's architecture macro. With kTarget it forms
// platform_name(), e.g. "linux-x86_64", which must equal the signed platform field and also fills
// the endpoint's {{arch}}.
constexpr const char* kArch = "x86_64";
#elif defined(__aarch64__)
constexpr const char* kArch = "aarch64";
#elif defined(__i386__)
constexpr const char* kArch = "i686";
#elif defined(__arm__)
constexpr const char* kArch = "armv7";
#else
constexpr const char* kArch = "unknown";
#endif
constexpr const char* kTarget = "linux";

// Keeps letters, digits and "-._~", and writes every other byte as %XX in upper-case hex. For
// example, "2.0.0+b 1" becomes "2.0.0%2Bb%201".
std::string percent_encode(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// The offer is an object; the array form of declared records is not a service's.
Result<void> read_value(const json::Value& v, Release& out) {
  // version, url and signature are required and notes is optional. A non-object value is refused
  // with a type error naming the record.
  if (!v.is_object()) return fail(json::type_error(v, "struct UpdateRelease"));
  const json::Field fields[] = {
      {"version", true, json::text(out.version)},
      {"notes", false, json::text(out.notes)},
      {"url", true, json::text(out.url)},
      {"signature", true, json::text(out.signature)},
  };
  return json::read_record(v, "struct UpdateRelease", fields);
}

// Shared by check() and the download. It uses the system roots plus an optional extra CA in PEM
// form. It sets only a 30-second connect timeout; each caller sets its own overall limits.
net::ClientOptions updater_client(std::string_view version, const std::optional<std::string>& ca_pem) {
  net::ClientOptions o;
  o.user_agent = fmt::format("velmora-updater/{}", version);
  o.roots = net::Roots::System;
  o.ca_pem = ca_pem;
  o.follow_redirects = true;  // to https addresses only
  o.connect_timeout = std::chrono::seconds(30);
  return o;
}

// Whether the address's scheme is https (in any case, as URLs read).
bool is_https(std::string_view url) { return net::starts_with_nocase(url, "https://"); }

// The downloaded archive: a file beside the program (never in memory), removed whatever
// happens to the installation.
struct DownloadFile {
  std::filesystem::path path;
  platform::Fd fd;
  // The file is removed only when fd is valid, that is, only after this process created it with
  // O_EXCL. A path whose open failed may be another's file and is left alone.
  ~DownloadFile() {
    if (fd.valid()) ::unlink(path.c_str());
  }
};

// Shows a dialog without holding the calling task: on the runtime when there is one.
void show(const Env& env, std::string title, std::string text, shell::MessageKind kind) {
  // The lambda holds the shell by pointer and the texts by value, so a posted dialog outlives this
  // call's arguments. env.shell must still exist when the runtime runs it.
  shell::Shell* shell = &env.shell;
  auto dialog = [shell, title = std::move(title), text = std::move(text), kind] { shell->message(title, text, kind); };
  if (env.io)
    boost::asio::post(*env.io, std::move(dialog));
  else
    dialog();
}

UpdateInfo info_for(const Release& r, const std::string& current) {
  return UpdateInfo{true, r.version, r.notes, current};
}

// Every failure, and the answer "no update", is dropped without a word. Only an available update
// emits "update-available".
void silent_check(const Env& env) {
  auto updater = Updater::obtain(env.settings, env.shell.version());
  if (!updater) return;
  auto release = updater->check();
  if (!release || !*release) return;
  env.shell.emit("update-available", to_json(info_for(**release, updater->current())));
}

}  // namespace

std::string platform_name() { return fmt::format("{}-{}", kTarget, kArch); }

std::string to_json(const UpdateInfo& info) {
  json::Value v = json::Value::object();
  v["available"] = info.available;
  v["version"] = info.version ? json::Value(*info.version) : json::Value(nullptr);
  v["notes"] = info.notes ? json::Value(*info.notes) : json::Value(nullptr);
  v["current"] = info.current;
  return json::compact(v);
}

// percent is 0 when the total is unknown, 100 when it is 0, and otherwise capped at 100: 512 of
// 2048 gives 25.0.
std::string progress_json(uint64_t downloaded, std::optional<uint64_t> total) {
  double percent = 0.0;
  if (total)
    percent =
        *total == 0 ? 100.0 : std::min(100.0, static_cast<double>(downloaded) * 100.0 / static_cast<double>(*total));
  json::Sorted v = json::Sorted::object();
  v["downloaded"] = downloaded;
  v["percent"] = percent;
  v["total"] = total ? json::Sorted(*total) : json::Sorted(nullptr);
  return json::compact(v);
}

// Fails without an endpoint or with a key that does not parse. Placeholders are filled once, here,
// with the current version percent-encoded: "{{target}}-{{arch}}" becomes "linux-x86_64".
Result<Updater> Updater::obtain(const net::Settings& settings, std::string current_version) {
  if (settings.update_endpoint.empty()) return fail("the updater is not set up: no update endpoint");
  auto key = minisign::parse_public_key(settings.update_public_key);
  if (!key) return fail(key.error());
  Updater u;
  u.endpoint_ = settings.update_endpoint;
  replace_all(u.endpoint_, "{{target}}", kTarget);
  replace_all(u.endpoint_, "{{arch}}", kArch);
  replace_all(u.endpoint_, "{{current_version}}", percent_encode(current_version));
  u.key_ = *key;
  u.target_ = settings.install_target;
  u.ca_pem_ = settings.update_ca_pem;
  u.limits_ = settings.update_download;
  u.current_ = std::move(current_version);
  return u;
}

// The https test sits here, not in obtain(), so an http endpoint still yields an Updater whose
// every check fails. Flow: 204 means no update, any other non-2xx fails, then the JSON is read,
// the version must parse, an older or equal version means no update, the download address must be
// https, and the signed facts must agree.
Result<std::optional<Release>> Updater::check() const {
  // An offer read over plain http could be anyone's: it is not even asked for.
  if (!is_https(endpoint_)) return fail(fmt::format("the update endpoint is not an https address: {}", endpoint_));
  net::ClientOptions options = updater_client(current_, ca_pem_);
  options.timeout = std::chrono::seconds(30);
  auto client = net::make_client(options);
  if (!client) return fail(client.error());
  net::Request request;
  request.url = endpoint_;
  request.headers.emplace_back("Accept", "application/json");
  auto reply = (*client)->send(request);
  if (!reply) return fail(reply.error());
  if (reply->status == 204) return std::optional<Release>();
  if (reply->status < 200 || reply->status > 299)
    return fail(fmt::format("the update endpoint answered HTTP {}", net::status_text(reply->status)));
  auto doc = json::parse(net::body_text(*reply));
  if (!doc) return fail(doc.error().prefixed("invalid update reply"));
  Release release;
  if (auto r = read_value(*doc, release); !r) return fail(r.error().prefixed("invalid update reply"));
  // is_newer gives no value for a version it cannot parse, and false when the offer is not newer.
  auto newer = is_newer(release.version, current_);
  if (!newer) return fail(fmt::format("invalid update reply: `{}` is no version", net::excerpt(release.version)));
  if (!*newer) return std::optional<Release>();
  if (!is_https(release.url))
    return fail(fmt::format("invalid update reply: the download address is not https: {}", net::excerpt(release.url)));
  if (auto r = signed_as_offered(release); !r) return fail(r.error());
  return std::optional<Release>(std::move(release));
}

// The version and platform count as the signature names them: an offer that says anything
// else about itself is refused before anything is downloaded.
Result<void> Updater::signed_as_offered(const Release& release) const {
  // Only the trusted comment's binding is verified here. The same signature text is checked
  // against the downloaded bytes later, in download_and_install.
  auto signature = minisign::base64_decode(release.signature);
  if (!signature) return fail(signature.error().context("invalid update signature"));
  auto comment = minisign::trusted_comment(key_, *signature);
  if (!comment) return fail(comment.error());
  auto facts = read_trusted_comment(*comment);
  if (!facts) return fail(facts.error());
  return offer_agrees(*facts, release.version, platform_name(), current_);
}

Result<void> Updater::download_and_install(const Release& release, const ChunkFn& on_chunk,
                                           const std::function<void()>& on_downloaded) const {
  auto signature = minisign::base64_decode(release.signature);
  if (!signature) return fail(signature.error().context("invalid update signature"));
  // The configured install target if there is one, else this process's executable.
  auto target = target_.empty() ? running_program() : Result<std::filesystem::path>(target_);
  if (!target) return fail(target.error());

  // The temporary path is opened with O_EXCL and mode 0600, so an existing file there is an error,
  // never reused. The DownloadFile removes the file on every return from the point where it holds
  // the descriptor.
  DownloadFile download{platform::temp_beside(*target), {}};
  auto writing = [&] { return fmt::format("writing {}", download.path.string()); };
  auto fd = platform::open_file(download.path, O_RDWR | O_CREAT | O_EXCL, 0600);
  if (!fd) return fail(fd.error().prefixed(writing()));
  download.fd = std::move(*fd);

  net::ClientOptions options = updater_client(current_, ca_pem_);
  options.timeout = limits_.deadline;
  options.low_speed = limits_.low_speed;
  options.max_body = limits_.max_bytes;
  auto client = net::make_client(options);
  if (!client) return fail(client.error());
  net::Request request;
  request.url = release.url;
  request.headers.emplace_back("Accept", "application/octet-stream");
  auto bad_status = [](int status) {
    return fmt::format("Download request failed with status: {}", net::status_text(status));
  };
  // The status is checked per chunk, so an error body is never written to disk. Chunks are
  // appended in order, and a failure returned here ends the transfer.
  auto reply =
      (*client)->send(request, [&](std::string_view chunk, int status, std::optional<uint64_t> total) -> Result<void> {
        if (status < 200 || status > 299) return fail(bad_status(status));
        if (auto r = platform::write_all(download.fd.get(), chunk.data(), chunk.size()); !r)
          return fail(r.error().prefixed(writing()));
        on_chunk(chunk.size(), total);
        return {};
      });
  if (!reply) return fail(reply.error());
  // Checked again for replies that delivered no body chunk at all.
  if (reply->status < 200 || reply->status > 299) return fail(bad_status(reply->status));
  on_downloaded();

  // What is verified is what lies on disk, and nothing of it is unpacked before this passes.
  if (::lseek(download.fd.get(), 0, SEEK_SET) != 0) return fail(writing());
  if (auto r = minisign::verify_file(key_, *signature, download.fd.get()); !r) return r;
  if (::lseek(download.fd.get(), 0, SEEK_SET) != 0) return fail(writing());
  return install_program(download.fd.get(), *target);
}

Result<UpdateInfo> check_for_update(const Env& env) {
  std::string current = env.shell.version();
  auto updater = Updater::obtain(env.settings, current);
  if (!updater) return fail(updater.error());
  auto release = updater->check();
  if (!release) return fail(release.error());
  // Failures propagate here, unlike in silent_check; "no update" still reports the current
  // version.
  if (!*release) return UpdateInfo{false, std::nullopt, std::nullopt, current};
  return info_for(**release, current);
}

// The offer is fetched and checked afresh rather than taken from an earlier check. The progress
// event carries the running total of bytes, and the restart happens only after installation
// succeeded.
Result<void> install_and_restart(const Env& env) {
  auto updater = Updater::obtain(env.settings, env.shell.version());
  if (!updater) return fail(updater.error());
  auto release = updater->check();
  if (!release) return fail(release.error());
  if (!*release) return fail("No update available");
  std::atomic<uint64_t> downloaded{0};
  auto progress = [&](uint64_t length, std::optional<uint64_t> total) {
    uint64_t now = downloaded.fetch_add(length) + length;
    env.shell.emit("update-progress", progress_json(now, total));
  };
  auto finished = [] {
    std::fputs("[updater] downloaded, installing\u2026\n", stderr);
    std::fflush(stderr);
  };
  if (auto r = updater->download_and_install(**release, progress, finished); !r) return r;
  env.shell.restart();
  return {};
}

void check_silent(const Delay& after, const Env& env, std::chrono::milliseconds delay) {
  // env is copied into the delayed task, so the caller's Env may go before the delay ends.
  after(delay, [env] { silent_check(env); });
}

void check_silent(boost::asio::io_context& io, const Env& env, std::chrono::milliseconds delay) {
  Delay on_runtime = [&io](std::chrono::milliseconds wait, std::function<void()> then) {
    // The shared_ptr captured in its own handler keeps the timer alive until the wait ends. A wait
    // that ends with an error, such as a cancelled one, skips the check; io is held by reference
    // and must outlive it.
    auto timer = std::make_shared<boost::asio::steady_timer>(io, wait);
    timer->async_wait([timer, then = std::move(then)](const boost::system::error_code& ec) {
      if (!ec) then();
    });
  };
  check_silent(on_runtime, env, delay);
}

// A failure to obtain an Updater is silent. A failed check shows an error dialog, an available
// update emits an event rather than a dialog, and no update shows an information dialog.
void check_interactive(const Env& env) {
  auto updater = Updater::obtain(env.settings, env.shell.version());
  if (!updater) return;
  auto release = updater->check();
  if (!release) {
    show(env, "Update fehlgeschlagen", "Update-Server nicht erreichbar: " + release.error().text(),
         shell::MessageKind::Error);
    return;
  }
  if (*release) {
    env.shell.emit("update-available", to_json(info_for(**release, updater->current())));
    return;
  }
  show(env, "Keine Updates verfügbar", "Du nutzt bereits die neueste Version von Velmora.", shell::MessageKind::Info);
}

}  // namespace velmora::updater
