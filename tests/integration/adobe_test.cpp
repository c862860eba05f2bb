// The Adobe plug-in commands against a temporary home, applications folder and resource
// folder, with the `defaults` runs recorded instead of started.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "adobe/adobe.h"
#include "support/library_helpers.h"

namespace velmora {
namespace {

using testing::answer;
using testing::answer_text;
using testing::read_file;
using testing::TempDir;
using testing::TestApp;
using testing::write_file;
namespace fs = std::filesystem;

// Install folders relative to the home folder; kUnknown is the single folder that any target text
// other than the three known ones resolves to on uninstall.
const std::string kAdobe = "Library/Application Support/Adobe/";
const std::string kPs = kAdobe + "UXP/Plugins/External/cloud.velmora.photoshop";
const std::string kAe = kAdobe + "CEP/extensions/cloud.velmora.aftereffects";
const std::string kPr = kAdobe + "CEP/extensions/cloud.velmora.premiere";
const std::string kUnknown = kAdobe + "cloud.velmora.unknown";

// Builds the compact `{"target": ...}` argument text that all three adobe commands take.
std::string target_args(const std::string& target) { return json::compact(json::Value{{"target", target}}); }

// Runs the body with the working folder changed, and changes it back.
template <class F>
void in_folder(const fs::path& dir, F&& body) {
  // fs calls here throw on failure; an ASSERT failing inside `body` returns only from the lambda,
  // so the old working folder is still restored below.
  fs::path old = fs::current_path();
  fs::create_directories(dir);
  fs::current_path(dir);
  body();
  fs::current_path(old);
}

// Each test gets a fresh home (via TestApp) and a resource folder holding the three plug-in
// sources that installs copy from.
class Adobe : public ::testing::Test {
 protected:
  // Each source's index.html holds its own source name, so a copied folder shows which source it
  // came from; the manifest checks that subfolders are copied too.
  void SetUp() override {
    t_.shell().resources = resources_.path();
    for (const char* name : {"photoshop-uxp", "after-effects-cep", "premiere-cep"}) {
      fs::path src = resources_.path() / "adobe" / name;
      write_file(src / "index.html", std::string("<p>") + name + "</p>");
      write_file(src / "CSXS" / "manifest.xml", "<ExtensionManifest/>");
    }
  }
  // A plug-in source folder under the fixture's resource folder, e.g. source("premiere-cep").
  fs::path source(const std::string& name) { return resources_.path() / "adobe" / name; }
  // The applications folder that the status command scans for host folders such as "Adobe
  // Photoshop 2024".
  fs::path apps() { return t_.paths().applications_dir; }

  TestApp t_;
  TempDir resources_;
};

// With no host folders and no plug-ins, each host reports detected false and no versions, yet
// still names the path its plug-in would be installed at.
TEST_F(Adobe, StatusWithNothingInstalled) {
  const std::string h = t_.home().string();
  auto r = t_.invoke("adobe_install_status");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(
      *r, R"({"photoshop":{"detected":false,"versions":[],"plugin_installed":false,"plugin_path":")" + h + "/" + kPs +
              R"("},"after_effects":{"detected":false,"versions":[],"plugin_installed":false,"plugin_path":")" + h +
              "/" + kAe + R"("},"premiere":{"detected":false,"versions":[],"plugin_installed":false,"plugin_path":")" +
              h + "/" + kPr + R"("}})");
}

// Status rules shown by the cases: a plain file counts as a host, a link that leads nowhere does
// not, and names must match exactly, case included.
TEST_F(Adobe, StatusFindsReleaseYearsAndInstallFolders) {
  for (const char* year : {"2019", "2027", "2026", "2020", "2024"})
    fs::create_directories(apps() / ("Adobe Photoshop " + std::string(year)));
  write_file(apps() / "Adobe After Effects 2024", "a plain file counts");
  fs::create_symlink(apps() / "nowhere", apps() / "Adobe Premiere Pro 2025");  // leads nowhere: absent
  fs::create_directories(apps() / "Adobe Premiere Pro 2023");
  fs::create_directories(apps() / "Adobe premiere pro 2022");  // names match exactly
  fs::create_directories(t_.home() / kPr);

  auto s = answer(t_.invoke("adobe_install_status"));
  // Of the five years created, 2019 and 2027 are not reported; the rest come back sorted
  // ascending, not in creation order.
  EXPECT_EQ(s["photoshop"]["versions"], (json::Value{"2020", "2024", "2026"}));
  EXPECT_EQ(s["photoshop"]["detected"], true);
  EXPECT_EQ(s["photoshop"]["plugin_installed"], false);
  EXPECT_EQ(s["after_effects"]["versions"], json::Value{"2024"});
  EXPECT_EQ(s["premiere"]["versions"], json::Value{"2023"});
  // The plug-in counts as installed because its folder exists under home, independent of any host
  // being detected.
  EXPECT_EQ(s["premiere"]["plugin_installed"], true);
  EXPECT_EQ(s["premiere"]["plugin_path"], (t_.home() / kPr).string());
}

TEST_F(Adobe, InstallCopiesTheSourceAndSetsCepDebugModeForCepHostsOnly) {
  struct Case {
    std::string target, source, install;
    bool cep;
  };
  // Every recorded `defaults` run reports failure, yet each install must still answer with its
  // destination.
  t_.tools().run_answer = false;  // every `defaults` run fails; the installs still succeed
  // Count of recorded runs before the current case, so that only the runs this case added are
  // compared.
  size_t runs_before = 0;
  for (const Case& c :
       {Case{"photoshop", "photoshop-uxp", kPs, false}, Case{"after-effects", "after-effects-cep", kAe, true},
        Case{"premiere", "premiere-cep", kPr, true}}) {
    SCOPED_TRACE(c.target);
    ::chmod((source(c.source) / "index.html").c_str(), 0640);
    const fs::path dest = t_.home() / c.install;
    EXPECT_EQ(answer_text(t_.invoke("adobe_install", target_args(c.target))), dest.string());
    EXPECT_EQ(read_file(dest / "index.html"), "<p>" + c.source + "</p>");
    EXPECT_EQ(read_file(dest / "CSXS" / "manifest.xml"), "<ExtensionManifest/>");
    struct stat st {};
    ASSERT_EQ(::stat((dest / "index.html").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    auto runs = t_.tools().runs();
    // Runs added by this case: for the second case, runs_before is 0 (Photoshop added none), so
    // all four of its runs are taken.
    std::vector<std::vector<std::string>> added(runs.begin() + static_cast<long>(runs_before), runs.end());
    runs_before = runs.size();
    // Photoshop's UXP plug-in needs no debug mode: no `defaults` run may appear.
    if (!c.cep) {
      EXPECT_TRUE(added.empty());
      continue;
    }
    std::vector<std::vector<std::string>> expected;
    // CEP hosts get PlayerDebugMode set for CSXS 9 through 12, four runs in that order.
    for (int v = 9; v <= 12; ++v)
      expected.push_back({"defaults", "write", "com.adobe.CSXS." + std::to_string(v), "PlayerDebugMode", "1"});
    EXPECT_EQ(added, expected);
  }
  // After all three installs, status reports each plug-in as installed.
  auto s = answer(t_.invoke("adobe_install_status"));
  for (const char* key : {"photoshop", "after_effects", "premiere"}) EXPECT_EQ(s[key]["plugin_installed"], true) << key;
}

// A second install removes what is there first: a file left in the destination does not survive,
// and changed source contents arrive.
TEST_F(Adobe, InstallingAgainReplacesTheWholeFolder) {
  const fs::path dest = t_.home() / kPs;
  ASSERT_TRUE(t_.invoke("adobe_install", target_args("photoshop")));
  write_file(dest / "stale.js", "left from an older version");
  write_file(source("photoshop-uxp") / "index.html", "v2");
  ASSERT_TRUE(t_.invoke("adobe_install", target_args("photoshop")));
  EXPECT_FALSE(fs::exists(dest / "stale.js"));
  EXPECT_EQ(read_file(dest / "index.html"), "v2");
}

// Target names are matched exactly: "Photoshop" with a capital is refused before any folder is
// made or any `defaults` run is started.
TEST_F(Adobe, TargetsAreExactAndUninstallNamesOnlyItsOwnFolders) {
  auto r = t_.invoke("adobe_install", target_args("Photoshop"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Unknown Adobe target: Photoshop");
  EXPECT_FALSE(fs::exists(t_.home() / "Library"));
  EXPECT_TRUE(t_.tools().runs().empty());

  // Any other text names the one "unknown" folder, never a path made from the text.
  write_file(t_.home() / kUnknown / "x", "");
  write_file(t_.home() / "keep" / "x", "");
  // The text "../../keep" is not joined to any path; uninstall removes the "unknown" folder and
  // the sibling folder it might have reached stays.
  EXPECT_EQ(answer_text(t_.invoke("adobe_uninstall", target_args("../../keep"))), (t_.home() / kUnknown).string());
  EXPECT_FALSE(fs::exists(t_.home() / kUnknown));
  EXPECT_TRUE(fs::exists(t_.home() / "keep" / "x"));

  // Not installed: succeeds with the path.
  EXPECT_EQ(answer_text(t_.invoke("adobe_uninstall", target_args("premiere"))), (t_.home() / kPr).string());
  ASSERT_TRUE(t_.invoke("adobe_install", target_args("premiere")));
  EXPECT_EQ(answer_text(t_.invoke("adobe_uninstall", target_args("premiere"))), (t_.home() / kPr).string());
  EXPECT_FALSE(fs::exists(t_.home() / kPr));
  // Only the install folder goes; its parent extensions folder stays.
  EXPECT_TRUE(fs::exists(t_.home() / kAdobe / "CEP" / "extensions"));

  // A plain file where a folder above the install folder should be: nothing can be there,
  // so the answer is the path, and the file stays.
  fs::remove_all(t_.home() / kAdobe / "CEP");
  // A plain file takes the place of the CEP folder, so no install folder can exist beneath it.
  write_file(t_.home() / kAdobe / "CEP", "a file");
  EXPECT_EQ(answer_text(t_.invoke("adobe_uninstall", target_args("premiere"))), (t_.home() / kPr).string());
  EXPECT_EQ(read_file(t_.home() / kAdobe / "CEP"), "a file");
  // Installing there fails with the text of the call that failed.
  auto blocked = t_.invoke("adobe_install", target_args("premiere"));
  // Comparing either the value or the error text makes an unexpected success show its answer in
  // the failure message.
  EXPECT_EQ(blocked ? *blocked : blocked.error().text(), Error::os(ENOTDIR).text());
}

// The install folder is replaced by a link to a folder outside; neither install nor uninstall may
// write into or delete through that link.
TEST_F(Adobe, LinksAtTheInstallFolderAreRemovedNotFollowed) {
  TempDir outside;
  write_file(outside.path() / "precious", "keep me");
  // Creating then removing the install folder leaves its parent folders in place for the link.
  fs::create_directories(t_.home() / kAe);
  fs::remove(t_.home() / kAe);
  fs::create_directory_symlink(outside.path(), t_.home() / kAe);
  ASSERT_TRUE(t_.invoke("adobe_install", target_args("after-effects")));
  EXPECT_FALSE(fs::is_symlink(t_.home() / kAe));
  EXPECT_EQ(read_file(outside.path() / "precious"), "keep me");
  // The outside folder still holds only its one file: nothing was copied through the link.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), fs::directory_iterator()), 1);

  fs::remove_all(t_.home() / kAe);
  fs::create_directory_symlink(outside.path(), t_.home() / kAe);
  ASSERT_TRUE(t_.invoke("adobe_uninstall", target_args("after-effects")));
  // symlink_status looks at the link itself, so this shows the link is gone, not merely that its
  // target is unreachable.
  EXPECT_FALSE(fs::exists(fs::symlink_status(t_.home() / kAe)));
  EXPECT_EQ(read_file(outside.path() / "precious"), "keep me");
}

// A link to a file is copied as a regular file holding the target's bytes; a link to a folder
// makes the copy fail, and nothing from the linked folder arrives.
TEST_F(Adobe, CopyFollowsLinksToFilesAndRefusesLinksToFolders) {
  TempDir src, dst;
  write_file(src.path() / "real.txt", "bytes");
  fs::create_symlink(src.path() / "real.txt", src.path() / "alias.txt");
  ASSERT_TRUE(adobe::copy_dir_recursive(src.path(), dst.path() / "out"));
  EXPECT_FALSE(fs::is_symlink(dst.path() / "out" / "alias.txt"));
  EXPECT_EQ(read_file(dst.path() / "out" / "alias.txt"), "bytes");

  TempDir outside;
  write_file(outside.path() / "secret", "not ours");
  fs::create_directory_symlink(outside.path(), src.path() / "linked-folder");
  auto r = adobe::copy_dir_recursive(src.path(), dst.path() / "out2");
  ASSERT_FALSE(r);
  EXPECT_FALSE(fs::exists(dst.path() / "out2" / "linked-folder" / "secret"));
}

// Without a home folder each command fails on its own with "unknown path"; an argument error is
// still reported as such, and no `defaults` run starts.
TEST_F(Adobe, WithoutAHomeFolderEveryCommandFailsAlone) {
  t_.paths().no_home = true;
  for (const char* cmd : {"adobe_install_status", "adobe_install", "adobe_uninstall"}) {
    auto r = t_.invoke(cmd, target_args("photoshop"));
    ASSERT_FALSE(r) << cmd;
    EXPECT_EQ(r.error().text(), "unknown path") << cmd;
  }
  auto r = t_.invoke("adobe_install", "{}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "invalid args `target` for command `adobe_install`: command adobe_install missing required key target");
  EXPECT_TRUE(t_.tools().runs().empty());
}

// The source is looked up in the resource folder first; when that is empty or lacks the plug-in,
// in an "adobe" folder in the working folder or up to five parents above it.
TEST_F(Adobe, TheResourceFolderWinsThenTheWorkingFolderAndFiveParents) {
  TempDir tree;
  const fs::path top = tree.path();
  write_file(top / "adobe" / "premiere-cep" / "index.html", "from the tree");
  const fs::path five = top / "1" / "2" / "3" / "4" / "5";
  in_folder(five, [&] {
    // The fixture's resource folder still holds the source, so it wins over the tree's.
    EXPECT_EQ(adobe::adobe_plugin_source(t_.shell(), "premiere"), source("premiere-cep"));
    t_.shell().resources.clear();
    EXPECT_EQ(adobe::adobe_plugin_source(t_.shell(), "premiere"), top / "adobe" / "premiere-cep");
    // An unknown target name, here differing only in case, has no source anywhere.
    EXPECT_EQ(adobe::adobe_plugin_source(t_.shell(), "Premiere"), std::nullopt);
    t_.shell().resources = tree.path() / "no-resources-here";
    EXPECT_EQ(adobe::adobe_plugin_source(t_.shell(), "premiere"), top / "adobe" / "premiere-cep");
  });
  // Six levels below the top, the tree's "adobe" folder is one parent beyond reach.
  in_folder(five / "6", [&] { EXPECT_EQ(adobe::adobe_plugin_source(t_.shell(), "premiere"), std::nullopt); });
}

// With no source found, install fails before touching the earlier installed copy.
TEST_F(Adobe, NoSourceAnywhereChangesNothing) {
  ASSERT_TRUE(t_.invoke("adobe_install", target_args("photoshop")));
  t_.shell().resources.clear();
  TempDir empty;  // below the temporary folder: no "adobe" folder up to the root
  in_folder(empty.path(), [&] {
    auto r = t_.invoke("adobe_install", target_args("photoshop"));
    ASSERT_FALSE(r);
    // The error names the candidate in the working folder.
    EXPECT_EQ(r.error().text(), "Plugin source missing at " + (empty.path() / "adobe" / "photoshop-uxp").string());
  });
  EXPECT_EQ(read_file(t_.home() / kPs / "index.html"), "<p>photoshop-uxp</p>");
}

// The plug-ins kept in the source tree declare the same identities as the install folder names in
// kPs, kAe and kPr.
TEST(AdobeSources, TheBundledPluginsCarryTheirInstallIdentity) {
  const fs::path top = VELMORA_SOURCE_DIR;
  EXPECT_NE(read_file(top / "adobe" / "photoshop-uxp" / "manifest.json").find("\"id\": \"cloud.velmora.photoshop\""),
            std::string::npos);
  EXPECT_NE(read_file(top / "adobe" / "after-effects-cep" / "CSXS" / "manifest.xml")
                .find("ExtensionBundleId=\"cloud.velmora.aftereffects\""),
            std::string::npos);
  EXPECT_NE(read_file(top / "adobe" / "premiere-cep" / "CSXS" / "manifest.xml")
                .find("ExtensionBundleId=\"cloud.velmora.premiere\""),
            std::string::npos);
}

}  // namespace
}  // namespace velmora
