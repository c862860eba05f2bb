// The Adobe plug-ins: which Adobe applications are installed, where each plug-in belongs in
// the user's Adobe folders, where the application keeps their sources, and installing and
// removing them.
//
// The status is worked out anew from the file system on every call; an installation is
// nothing but the presence of its install folder. Installing replaces that folder by a
// fresh copy of the source and, for the CEP hosts, then switches on CEP debug mode; there
// is no roll-back, so a failed copy leaves a partial folder that a later install replaces.
// Removal touches only the four install folders that adobe_plugin_path can name, and
// removes a link found there rather than what it points to.
//
// Every install folder is one of four fixed folders below the home folder: a target text
// only ever selects one of them and never becomes part of a path, so neither installing
// nor removing can reach outside the user's Adobe plug-in folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "json/fwd.h"
#include "platform/paths.h"
#include "platform/system_tools.h"
#include "shell/shell.h"

namespace velmora::adobe {

namespace fs = std::filesystem;

struct AdobeAppInstall {
  bool detected = false;
  std::vector<std::string> versions;  // release years, ascending
  bool plugin_installed = false;
  std::optional<std::string> plugin_path;
};

struct AdobeStatus {
  AdobeAppInstall photoshop;
  AdobeAppInstall after_effects;
  AdobeAppInstall premiere;
};

json::Value to_value(const AdobeAppInstall& a);
json::Value to_value(const AdobeStatus& s);

// Looks for "<applications>/Adobe <label> <year>" for the years 2020 to 2026 and at the
// target's install folder. Opens no file and never fails.
AdobeAppInstall adobe_detect(const fs::path& applications, std::string_view label, std::string_view target,
                             const fs::path& home);

// The target's install folder below the home folder; any text that is not one of the three
// targets names the folder cloud.velmora.unknown.
fs::path adobe_plugin_path(std::string_view target, const fs::path& home);

// The plug-in's source folder: <resources>/adobe/<name> when it exists, else the first
// <folder>/adobe/<name> that exists for the working folder and up to five of its parents.
// None for a text that is not one of the three targets, or when no candidate exists.
std::optional<fs::path> adobe_plugin_source(const shell::Shell& shell, std::string_view target);

// Copies the tree below src into dst (made if missing). Folders are recursed into only when
// they are real folders; every other entry must be a regular file after following links and
// is copied with its permission bits. Writes only below dst. The first error ends the copy.
Result<void> copy_dir_recursive(const fs::path& src, const fs::path& dst);

// Sets PlayerDebugMode for the CEP versions 9 to 12 with the `defaults` tool; a run that
// fails is ignored.
void enable_cep_debug_mode(platform::SystemTools& tools);

// The three targets' state, from the applications folder and the home folder; fails with
// "unknown path" when the home folder is unknown.
Result<AdobeStatus> install_status(const platform::Paths& paths);

// Installs the target's plug-in from its source (adobe_plugin_source) and answers the
// install folder. Fails with "Unknown Adobe target: {}" for a text that is none of the
// three, "Plugin source missing at {}" when no source exists, or the copy's error.
Result<fs::path> install(std::string_view target, const platform::Paths& paths, const shell::Shell& shell,
                         platform::SystemTools& tools);

// Removes the target's install folder (nothing there is no error) and answers it.
Result<fs::path> uninstall(std::string_view target, const platform::Paths& paths);

}  // namespace velmora::adobe
