// The updater and its entry points.
#include "updater/updater.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <memory>
#include <vector>

#include "json/json.h"
#include "json/record.h"
#include "net/http_client.h"
#include "updater/install.h"

namespace velmora::updater {
namespace {

#if defined(__x86_64__)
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

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

Result<void> read_value(const json::Value& v, Release& out) {
  const json::Field fields[] = {
      {"version", true, json::text(out.version)},
      {"notes", false, json::text(out.notes)},
      {"url", true, json::text(out.url)},
      {"signature", true, json::text(out.signature)},
  };
  return json::read_record(v, "struct UpdateRelease", fields);
}

net::ClientOptions updater_client(std::string_view version) {
  net::ClientOptions o;
  o.user_agent = fmt::format("velmora-updater/{}", version);
  o.roots = net::Roots::System;
  o.follow_redirects = true;
  o.connect_timeout = std::chrono::seconds(30);
  return o;
}

// A version's parts: numeric core, pre-release identifiers (empty for a release).
struct Version {
  std::vector<uint64_t> core;
  std::vector<std::string> pre;
};

std::optional<Version> parse_version(std::string_view s) {
  if (!s.empty() && (s[0] == 'v' || s[0] == 'V')) s.remove_prefix(1);
  s = s.substr(0, s.find('+'));
  Version v;
  size_t dash = s.find('-');
  std::string_view core = s.substr(0, dash);
  if (dash != std::string_view::npos) {
    std::string_view pre = s.substr(dash + 1);
    if (pre.empty()) return std::nullopt;
    while (true) {
      size_t dot = pre.find('.');
      std::string_view id = pre.substr(0, dot);
      if (id.empty()) return std::nullopt;
      v.pre.emplace_back(id);
      if (dot == std::string_view::npos) break;
      pre.remove_prefix(dot + 1);
    }
  }
  while (true) {
    size_t dot = core.find('.');
    std::string_view part = core.substr(0, dot);
    if (part.empty() || part.size() > 18 || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    v.core.push_back(std::stoull(std::string(part)));
    if (dot == std::string_view::npos) break;
    core.remove_prefix(dot + 1);
  }
  return v;
}

bool numeric(const std::string& id) { return std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }); }

// <0, 0, >0 as semantic versioning orders them (missing core parts count as 0).
int compare(const Version& a, const Version& b) {
  for (size_t i = 0; i < std::max(a.core.size(), b.core.size()); ++i) {
    uint64_t x = i < a.core.size() ? a.core[i] : 0, y = i < b.core.size() ? b.core[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  for (size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
    const auto &x = a.pre[i], &y = b.pre[i];
    if (x == y) continue;
    bool nx = numeric(x), ny = numeric(y);
    if (nx && ny) return x.size() != y.size() ? (x.size() < y.size() ? -1 : 1) : (x < y ? -1 : 1);
    if (nx != ny) return nx ? -1 : 1;
    return x < y ? -1 : 1;
  }
  if (a.pre.size() != b.pre.size()) return a.pre.size() < b.pre.size() ? -1 : 1;
  return 0;
}

// Shows a dialog without holding the calling task: on the runtime when there is one.
void show(const Env& env, std::string title, std::string text, shell::MessageKind kind) {
  shell::Shell* shell = &env.shell;
  auto dialog = [shell, title = std::move(title), text = std::move(text), kind] { shell->message(title, text, kind); };
  if (env.io)
    boost::asio::post(*env.io, std::move(dialog));
  else
    dialog();
}

UpdateInfo info_for(const Release& r, const std::string& current) { return UpdateInfo{true, r.version, r.notes, current}; }

void silent_check(const Env& env) {
  auto updater = Updater::obtain(env.settings, env.shell.version());
  if (!updater) return;
  auto release = updater->check();
  if (!release || !*release) return;
  env.shell.emit("update-available", to_json(info_for(**release, updater->current())));
}

}  // namespace

std::string to_json(const UpdateInfo& info) {
  json::Value v = json::Value::object();
  v["available"] = info.available;
  v["version"] = info.version ? json::Value(*info.version) : json::Value(nullptr);
  v["notes"] = info.notes ? json::Value(*info.notes) : json::Value(nullptr);
  v["current"] = info.current;
  return json::compact(v);
}

std::string progress_json(uint64_t downloaded, std::optional<uint64_t> total) {
  double percent = 0.0;
  if (total) percent = *total == 0 ? 100.0 : std::min(100.0, static_cast<double>(downloaded) * 100.0 / static_cast<double>(*total));
  json::Sorted v = json::Sorted::object();
  v["downloaded"] = downloaded;
  v["percent"] = percent;
  v["total"] = total ? json::Sorted(*total) : json::Sorted(nullptr);
  return json::compact(v);
}

std::optional<bool> is_newer(std::string_view offered, std::string_view current) {
  auto a = parse_version(offered), b = parse_version(current);
  if (!a || !b) return std::nullopt;
  return compare(*a, *b) > 0;
}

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
  u.current_ = std::move(current_version);
  return u;
}

Result<std::optional<Release>> Updater::check() const {
  net::ClientOptions options = updater_client(current_);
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
  if (!doc) return fail(fmt::format("invalid update reply: {}", doc.error().text()));
  Release release;
  if (auto r = read_value(*doc, release); !r) return fail(fmt::format("invalid update reply: {}", r.error().text()));
  auto newer = is_newer(release.version, current_);
  if (!newer) return fail(fmt::format("invalid update reply: `{}` is no version", release.version));
  if (!*newer) return std::optional<Release>();
  return std::optional<Release>(std::move(release));
}

Result<void> Updater::download_and_install(const Release& release, const ChunkFn& on_chunk,
                                           const std::function<void()>& on_downloaded) const {
  auto signature = minisign::base64_decode(release.signature);
  if (!signature) return fail("invalid update signature");
  net::ClientOptions options = updater_client(current_);
  options.stall_timeout = std::chrono::seconds(60);
  auto client = net::make_client(options);
  if (!client) return fail(client.error());
  net::Request request;
  request.url = release.url;
  request.headers.emplace_back("Accept", "application/octet-stream");
  std::string archive;
  auto bad_status = [](int status) { return fmt::format("Download request failed with status: {}", net::status_text(status)); };
  auto reply = (*client)->send(request, [&](std::string_view chunk, int status, std::optional<uint64_t> total) -> Result<void> {
    if (status < 200 || status > 299) return fail(bad_status(status));
    archive.append(chunk);
    on_chunk(chunk.size(), total);
    return {};
  });
  if (!reply) return fail(reply.error());
  if (reply->status < 200 || reply->status > 299) return fail(bad_status(reply->status));
  on_downloaded();

  // Nothing downloaded is unpacked or used before this check passes.
  if (auto r = minisign::verify(key_, *signature, archive); !r) return r;
  auto target = target_.empty() ? running_program() : Result<std::filesystem::path>(target_);
  if (!target) return fail(target.error());
  return install_program(archive, *target);
}

Result<UpdateInfo> check_for_update(const Env& env) {
  std::string current = env.shell.version();
  auto updater = Updater::obtain(env.settings, current);
  if (!updater) return fail(updater.error());
  auto release = updater->check();
  if (!release) return fail(release.error());
  if (!*release) return UpdateInfo{false, std::nullopt, std::nullopt, current};
  return info_for(**release, current);
}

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

void check_silent(boost::asio::io_context& io, const Env& env, std::chrono::milliseconds delay) {
  auto timer = std::make_shared<boost::asio::steady_timer>(io, delay);
  timer->async_wait([timer, env](const boost::system::error_code& ec) {
    if (!ec) silent_check(env);
  });
}

void check_interactive(const Env& env) {
  auto updater = Updater::obtain(env.settings, env.shell.version());
  if (!updater) return;
  auto release = updater->check();
  if (!release) {
    show(env, "Update fehlgeschlagen", "Update-Server nicht erreichbar: " + release.error().text(), shell::MessageKind::Error);
    return;
  }
  if (*release) {
    env.shell.emit("update-available", to_json(info_for(**release, updater->current())));
    return;
  }
  show(env, "Keine Updates verfügbar", "Du nutzt bereits die neueste Version von Velmora.", shell::MessageKind::Info);
}

}  // namespace velmora::updater
