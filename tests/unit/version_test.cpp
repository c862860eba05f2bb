// The version is set once, in CMakeLists.txt. The files that carry it for other programs
// (the interface's package and its lock file, the Adobe plug-in manifests) are written by
// hand, so this test holds every copy to the build's version.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>
#include <string>
#include <vector>

#include "model/identity.h"
#include "support/test_support.h"

namespace velmora {
namespace {

// The values at these JSON pointers.
std::vector<std::string> json_versions(const std::string& text, const std::vector<std::string>& pointers) {
  const auto doc = nlohmann::json::parse(text);
  std::vector<std::string> out;
  for (const auto& p : pointers) out.push_back(doc.value(nlohmann::json::json_pointer(p), std::string("(absent)")));
  return out;
}

// A CEP manifest names the bundle's version and each extension's.
std::vector<std::string> cep_versions(const std::string& text) {
  static const std::regex version(R"re((?:ExtensionBundleVersion|<Extension Id="[^"]*" Version)="([^"]*)")re");
  std::vector<std::string> out;
  for (std::sregex_iterator it(text.begin(), text.end(), version), end; it != end; ++it) out.push_back((*it)[1]);
  return out;
}

TEST(Version, EveryHandWrittenCopyMatchesTheBuild) {
  const std::string v = model::kAppVersion;
  ASSERT_TRUE(std::regex_match(v, std::regex(R"(\d+\.\d+\.\d+)"))) << v;
  struct Case {
    const char* file;
    std::vector<std::string> json_pointers;  // empty: a CEP manifest
    size_t count;
  };
  const Case cases[] = {
      {"ui/package.json", {"/version"}, 1},
      {"ui/package-lock.json", {"/version", "/packages//version"}, 2},
      {"adobe/photoshop-uxp/manifest.json", {"/version"}, 1},
      {"adobe/after-effects-cep/CSXS/manifest.xml", {}, 2},
      {"adobe/premiere-cep/CSXS/manifest.xml", {}, 2},
  };
  for (const Case& c : cases) {
    const std::string text = testing::read_file(std::string(VELMORA_SOURCE_DIR) + "/" + c.file);
    const auto found = c.json_pointers.empty() ? cep_versions(text) : json_versions(text, c.json_pointers);
    EXPECT_EQ(found, std::vector<std::string>(c.count, v)) << c.file;
  }
}

}  // namespace
}  // namespace velmora
