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

// Members are built in declaration order, so dir must stay above file, whose initializer uses it.
// SetUp writes message to file and parses the key's public half into pub, which verify() then
// uses.
class Minisign : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_file(file, message);
    auto k = minisign::parse_public_key(key.public_key_base64());
    ASSERT_TRUE(k) << k.error().text();
    pub = *k;
  }
  // Verifies `bytes` as the updater does: from a file.
  Result<void> verify(const std::string& sig, const std::string& bytes) {
    // The bytes go to a separate file so that a signature made over file can be checked against
    // other contents.
    auto checked = dir / "checked";
    testing::write_file(checked, bytes);
    auto fd = platform::open_file(checked, O_RDONLY);
    if (!fd) return fail(fd.error());
    return minisign::verify_file(pub, sig, fd->get());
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
    // The signature's second line starts with the algorithm marker: RU for the prehashed form and
    // RW for the legacy one.
    EXPECT_EQ(sig.substr(sig.find('\n') + 1, 2), legacy ? "RW" : "RU") << "the tool's algorithm marker";
    auto r = verify(sig, message);
    EXPECT_TRUE(r) << (legacy ? "Ed: " : "ED: ") << r.error().text();
  }
}

TEST_F(Minisign, RefusesWhatDoesNotMatch) {
  std::string ed = key.sign(file);
  std::string legacy = key.sign(file, true);
  std::string tampered_comment = ed;
  // Replaces the first seven characters of the trusted comment and changes only their case, so
  // only the comment's own signature can catch it.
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
  // Each mismatch has its own message: a signature from another key is told apart from one that
  // does not verify, while garbage and empty text share one message.
  for (const auto& c : cases) {
    auto r = verify(c.sig, c.message);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().text(), c.error) << c.what;
  }
}

// The prehashed form streams the file; the legacy form reads it whole, and so is taken only
// for files up to its cap.
TEST_F(Minisign, TheLegacyFormIsTakenOnlyUpToItsCap) {
  auto big = dir / "big";
  // The file is one byte over the cap: the prehashed signature still verifies, and the legacy one
  // is refused before being read.
  std::string bytes(minisign::kLegacyCap + 1, 'b');
  testing::write_file(big, bytes);
  EXPECT_TRUE(verify(key.sign(big), bytes));
  EXPECT_EQ(verify(key.sign(big, true), bytes).error().text(),
            "the update is larger than 16 MiB and signed in the legacy form, which is verified in memory");
}

TEST(MinisignKey, ParsesTheBuiltInKeyAndRefusesOthers) {
  EXPECT_EQ(std::string_view(build::kUpdatePublicKey).size(), 152u);
  EXPECT_TRUE(minisign::parse_public_key(build::kUpdatePublicKey));
  // rfind(prefix, 0) == 0 tests that the message starts with the prefix, so any detail after it
  // may vary.
  for (const std::string& bad :
       {std::string(), std::string("not base64!"), testing::base64("untrusted comment: x\nRWQ=\n")})
    EXPECT_EQ(minisign::parse_public_key(bad).error().text().rfind("invalid update public key", 0), 0u) << bad;
}

}  // namespace
}  // namespace velmora::updater
