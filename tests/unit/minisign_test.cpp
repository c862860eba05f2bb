// Update signatures made by the minisign tool, verified with the updater's verifier.
#include <fcntl.h>
#include <gtest/gtest.h>

#include "base/build_settings.h"
#include "platform/file_io.h"
#include "support/signing.h"
#include "updater/minisign.h"

namespace velmora::updater {
namespace {

using testing::SigningKey;
using testing::TempDir;

class Minisign : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_file(file, message);
    auto k = minisign::parse_public_key(key.public_key_base64());
    ASSERT_TRUE(k) << k.error().text();
    pub = *k;
  }
  TempDir dir;
  std::filesystem::path file = dir / "update.tar.gz";
  std::string message = "the update archive's bytes\n";
  SigningKey key;
  minisign::PublicKey pub;
};

TEST_F(Minisign, AcceptsPrehashedAndLegacySignatures) {
  for (bool legacy : {false, true}) {
    std::string sig = key.sign(file, legacy);
    EXPECT_EQ(sig.substr(sig.find('\n') + 1, 2), legacy ? "RW" : "RU") << "the tool's algorithm marker";
    auto r = minisign::verify(pub, sig, message);
    EXPECT_TRUE(r) << (legacy ? "Ed: " : "ED: ") << r.error().text();
  }
}

TEST_F(Minisign, RefusesWhatDoesNotMatch) {
  std::string ed = key.sign(file);
  std::string legacy = key.sign(file, true);
  std::string tampered_comment = ed;
  tampered_comment.replace(tampered_comment.find("velmora test release"), 7, "VELMORA");
  SigningKey other;
  std::string foreign = other.sign(file);

  struct Case {
    const char* what;
    std::string sig, message, error;
  } cases[] = {
      {"tampered file (ED)", ed, message + "x", "the update's signature does not verify"},
      {"tampered file (Ed)", legacy, "The update archive's bytes\n", "the update's signature does not verify"},
      {"another key", foreign, message, "the update is signed with another key than the update public key"},
      {"trusted comment changed", tampered_comment, message, "the update signature's trusted comment does not verify"},
      {"not a signature", "hello", message, "invalid update signature"},
      {"empty", "", message, "invalid update signature"},
  };
  for (const auto& c : cases) {
    auto r = minisign::verify(pub, c.sig, c.message);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().text(), c.error) << c.what;
  }
}

// From a file: the prehashed form streams it; the legacy form reads it whole, and so is
// taken only for files up to its cap.
TEST_F(Minisign, VerifiesFromAFile) {
  auto verify = [&](const std::filesystem::path& p, const std::string& sig) {
    auto fd = platform::open_file(p, O_RDONLY);
    EXPECT_TRUE(fd);
    return minisign::verify_file(pub, sig, fd->get());
  };
  for (bool legacy : {false, true}) {
    std::string sig = key.sign(file, legacy);
    auto r = verify(file, sig);
    EXPECT_TRUE(r) << legacy << ": " << r.error().text();
    testing::write_file(dir / "other", message + "x");
    EXPECT_EQ(verify(dir / "other", sig).error().text(), "the update's signature does not verify") << legacy;
  }
  auto big = dir / "big";
  testing::write_file(big, std::string(minisign::kLegacyCap + 1, 'b'));
  EXPECT_TRUE(verify(big, key.sign(big)));
  EXPECT_EQ(verify(big, key.sign(big, true)).error().text(),
            "the update is larger than 16 MiB and signed in the legacy form, which is verified in memory");
}

TEST(MinisignKey, ParsesTheBuiltInKeyAndRefusesOthers) {
  EXPECT_EQ(std::string_view(build::kUpdatePublicKey).size(), 152u);
  EXPECT_TRUE(minisign::parse_public_key(build::kUpdatePublicKey));
  for (std::string bad : {std::string(), std::string("not base64!"), testing::base64("untrusted comment: x\nRWQ=\n")})
    EXPECT_EQ(minisign::parse_public_key(bad).error().text().rfind("invalid update public key", 0), 0u) << bad;
}

}  // namespace
}  // namespace velmora::updater
