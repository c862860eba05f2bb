// Adobe detection, the plug-ins' places, and their installation and removal.
#include "adobe/adobe.h"

#include <fmt/format.h>

#include "base/unicode.h"
#include "json/json.h"
#include "platform/file_io.h"

namespace velmora::adobe {
namespace {

constexpr const char* kAdobeFolder = "Library/Application Support/Adobe";

struct Target {
  std::string_view target, label, source, install;
};

// Looked up by exact target text. The order also drives install_status, where index 0, 1 and 2
// fill photoshop, after_effects and premiere.
constexpr Target kTargets[] = {
    {"photoshop", "Photoshop", "photoshop-uxp", "UXP/Plugins/External/cloud.velmora.photoshop"},
    {"after-effects", "After Effects", "after-effects-cep", "CEP/extensions/cloud.velmora.aftereffects"},
    {"premiere", "Premiere Pro", "premiere-cep", "CEP/extensions/cloud.velmora.premiere"},
};
constexpr const char* kUnknownInstall = "cloud.velmora.unknown";
// Both ends are inclusive, so seven year-named folders are tried per application.
constexpr int kFirstYear = 2020, kLastYear = 2026;
// Counts parents beyond the working folder, so at most six folders are searched.
constexpr int kParentsSearched = 5;

// Exact, case-sensitive match; nullptr for any other text.
const Target* find_target(std::string_view target) {
  for (const auto& t : kTargets)
    if (t.target == target) return &t;
  return nullptr;
}

std::string path_text(const fs::path& p) { return unicode::lossy(p.string()); }

}  // namespace

json::Value to_value(const AdobeAppInstall& a) {
  json::Value v = json::Value::object();
  v["detected"] = a.detected;
  v["versions"] = a.versions;
  v["plugin_installed"] = a.plugin_installed;
  v["plugin_path"] = a.plugin_path ? json::Value(*a.plugin_path) : json::Value(nullptr);
  return v;
}

json::Value to_value(const AdobeStatus& s) {
  json::Value v = json::Value::object();
  v["photoshop"] = to_value(s.photoshop);
  v["after_effects"] = to_value(s.after_effects);
  v["premiere"] = to_value(s.premiere);
  return v;
}

fs::path adobe_plugin_path(std::string_view target, const fs::path& home) {
  const Target* t = find_target(target);
  // An unknown text such as "illustrator" still yields a path: <home>/Library/Application
  // Support/Adobe/cloud.velmora.unknown.
  return home / kAdobeFolder / (t ? t->install : kUnknownInstall);
}

AdobeAppInstall adobe_detect(const fs::path& applications, std::string_view label, std::string_view target,
                             const fs::path& home) {
  AdobeAppInstall out;
  for (int year = kFirstYear; year <= kLastYear; ++year)
    if (platform::reachable(applications / fmt::format("Adobe {} {}", label, year)))
      out.versions.push_back(std::to_string(year));
  // Detection rests only on the year-named folders, whether or not the plug-in folder exists.
  out.detected = !out.versions.empty();
  const fs::path plugin = adobe_plugin_path(target, home);
  // Set whether or not the plug-in is installed, so to_value never writes null for a status built
  // here.
  out.plugin_path = path_text(plugin);
  out.plugin_installed = platform::reachable(plugin);
  return out;
}

std::optional<fs::path> adobe_plugin_source(const shell::Shell& shell, std::string_view target) {
  const Target* t = find_target(target);
  if (!t) return std::nullopt;
  // A bundled copy under the resource folder wins over any copy found near the working folder.
  if (fs::path resources = shell.resource_dir(); !resources.empty()) {
    fs::path candidate = resources / "adobe" / t->source;
    if (platform::reachable(candidate)) return candidate;
  }
  std::error_code ec;
  fs::path dir = fs::current_path(ec);
  if (ec || dir.empty()) return std::nullopt;
  for (int i = 0; i <= kParentsSearched; ++i) {
    fs::path candidate = dir / "adobe" / t->source;
    if (platform::reachable(candidate)) return candidate;
    // The root is its own parent, as "/" is, and a relative path runs out as an empty parent;
    // either way the climb ends early.
    if (dir.parent_path() == dir || dir.parent_path().empty()) break;  // the root has been tried
    dir = dir.parent_path();
  }
  return std::nullopt;
}

Result<void> copy_dir_recursive(const fs::path& src, const fs::path& dst) {
  if (auto r = platform::make_folders(dst); !r) return r;
  std::error_code ec;
  fs::directory_iterator it(src, ec);
  if (ec) return fail(Error::os(ec));
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return fail(Error::os(ec));
    // A listed name never holds a separator, so the target stays directly inside dst.
    const fs::path target = dst / it->path().filename();
    // symlink_status does not follow links, so a link to a folder goes to copy_file rather than
    // being recursed into.
    fs::file_status st = it->symlink_status(ec);
    if (ec) return fail(Error::os(ec));
    Result<void> r =
        fs::is_directory(st) ? copy_dir_recursive(it->path(), target) : platform::copy_file(it->path(), target);
    if (!r) return r;
  }
  // A failing last increment can end the loop, so its error is checked once more here.
  if (ec) return fail(Error::os(ec));
  return {};
}

void enable_cep_debug_mode(platform::SystemTools& tools) {
  // Four runs, com.adobe.CSXS.9 through com.adobe.CSXS.12; their results are dropped.
  for (int version = 9; version <= 12; ++version)
    (void)tools.run({"defaults", "write", fmt::format("com.adobe.CSXS.{}", version), "PlayerDebugMode", "1"});
}

Result<AdobeStatus> install_status(const platform::Paths& paths) {
  auto home = paths.home();
  if (!home) return fail("unknown path");
  const fs::path apps = paths.applications();
  return AdobeStatus{adobe_detect(apps, kTargets[0].label, kTargets[0].target, *home),
                     adobe_detect(apps, kTargets[1].label, kTargets[1].target, *home),
                     adobe_detect(apps, kTargets[2].label, kTargets[2].target, *home)};
}

Result<fs::path> install(std::string_view target, const platform::Paths& paths, const shell::Shell& shell,
                         platform::SystemTools& tools) {
  auto home = paths.home();
  if (!home) return fail("unknown path");
  const Target* known = find_target(target);
  auto source = adobe_plugin_source(shell, target);
  // An unknown target and a missing source both land here; only a known target gets the path
  // message.
  if (!source) {
    if (!known) return fail(fmt::format("Unknown Adobe target: {}", target));
    // No source in any place searched: named by the first place a bundled copy would be.
    fs::path resources = shell.resource_dir();
    std::error_code ec;
    // The error code is dropped: if the working folder is unknown as well, the message names the
    // relative adobe/<source>.
    fs::path first = resources.empty() ? fs::current_path(ec) : resources;
    return fail(fmt::format("Plugin source missing at {}", path_text(first / "adobe" / known->source)));
  }
  // Checked once more just before the old install is removed, so a source that has vanished leaves
  // that install in place.
  if (!platform::reachable(*source)) return fail(fmt::format("Plugin source missing at {}", path_text(*source)));

  const fs::path dest = adobe_plugin_path(target, *home);
  if (auto r = platform::make_folders(dest.parent_path()); !r) return fail(r.error());
  // Removing first keeps files that the new source no longer has from surviving alongside the
  // fresh copy.
  if (auto r = platform::remove_tree(dest); !r) return fail(r.error());
  if (auto r = copy_dir_recursive(*source, dest); !r) return fail(r.error());
  // Only after-effects and premiere reach this: any other text had no source and failed above.
  if (target != "photoshop") enable_cep_debug_mode(tools);
  return dest;
}

Result<fs::path> uninstall(std::string_view target, const platform::Paths& paths) {
  auto home = paths.home();
  if (!home) return fail("unknown path");
  // An unknown target resolves to the cloud.velmora.unknown folder, which is removed like any
  // other.
  const fs::path path = adobe_plugin_path(target, *home);
  // A path that cannot exist (a file stands where a folder above it should be) has nothing
  // to remove: the answer is the path, as for any other.
  if (auto r = platform::remove_tree(path); !r) return fail(r.error());
  return path;
}

}  // namespace velmora::adobe
