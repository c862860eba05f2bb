// The stored account: account.json with the keychain beside it, the status and the server
// command, and the move of an earlier version's token into the keychain.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "account/account.h"

#include "support/library_helpers.h"

namespace velmora {
namespace {

using testing::answer;
using testing::read_file;
using testing::TestApp;
using testing::write_file;

constexpr const char* kUser = R"({"id":"u1","email":"a@b.c","handle":"ab","full_name":"A B","avatar_url":null})";

class AccountStore : public ::testing::Test {
 protected:
  TestApp t;
  std::filesystem::path file() const { return t.library() / "account.json"; }
  std::optional<std::string> keychain() { return *t.keychain().read(); }
  unsigned mode() const {
    struct stat st {};
    ::stat(file().c_str(), &st);
    return st.st_mode & 0777;
  }
};

TEST_F(AccountStore, WithoutAFileReportsTheDefaultServerAndWritesNothing) {
  EXPECT_EQ(*t.invoke("account_status"), R"({"signed_in":false,"user":null,"server":"https://api.velmora.cloud"})");
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(AccountStore, UnreadableFilesCountAsNothingAndStayUntouched) {
  for (std::string text : {"{not json", "[1,2,3,4]", R"({"server":"a","server":"b"})", R"({"user":{"id":5}})"}) {
    write_file(file(), text);
    EXPECT_EQ(*t.invoke("account_status"), R"({"signed_in":false,"user":null,"server":"https://api.velmora.cloud"})")
        << text;
    EXPECT_EQ(read_file(file()), text);
  }
}

TEST_F(AccountStore, AnEarlierVersionsTokenMovesIntoTheKeychain) {
  write_file(file(), std::string(R"({"server":"https://x.test/","token":"tok-1","user":)") + kUser + "}");
  ::chmod(file().c_str(), 0644);
  EXPECT_EQ(*t.invoke("account_status"),
            std::string(R"({"signed_in":true,"user":)") + kUser + R"(,"server":"https://x.test/"})");
  EXPECT_EQ(keychain(), "tok-1");
  EXPECT_EQ(read_file(file()),
            "{\n  \"server\": \"https://x.test/\",\n  \"user\": {\n    \"id\": \"u1\",\n    \"email\": \"a@b.c\",\n"
            "    \"handle\": \"ab\",\n    \"full_name\": \"A B\",\n    \"avatar_url\": null\n  }\n}");
  EXPECT_EQ(mode(), 0600u);
  // Read again, now from the keychain.
  EXPECT_EQ(answer(t.invoke("account_status"))["signed_in"], true);
}

TEST_F(AccountStore, ATokenStaysInTheFileWhileTheKeychainRefusesIt) {
  std::string legacy = std::string(R"({"server":"s","token":"tok","user":)") + kUser + "}";
  write_file(file(), legacy);
  t.keychain().fail_all = true;
  EXPECT_EQ(answer(t.invoke("account_status"))["signed_in"], true);
  EXPECT_EQ(read_file(file()), legacy);
}

TEST_F(AccountStore, SignedInNeedsBothTokenAndUser) {
  write_file(file(), std::string(R"({"server":null,"user":)") + kUser + "}");
  EXPECT_EQ(*t.invoke("account_status"),
            std::string(R"({"signed_in":false,"user":)") + kUser + R"(,"server":"https://api.velmora.cloud"})");
  write_file(file(), R"({"server":null,"user":null})");
  ASSERT_TRUE(t.keychain().store("tok"));
  EXPECT_EQ(*t.invoke("account_status"), R"({"signed_in":false,"user":null,"server":"https://api.velmora.cloud"})");
}

// The text is stored exactly; the sign-in stays only while the server is the one that issued
// its token (a trailing "/" aside), so the token never reaches another server.
TEST_F(AccountStore, SetServerStoresTheTextExactlyAndKeepsTheSignInOnlyForItsServer) {
  write_file(file(), std::string(R"({"server":"https://old.test","token":"tok","user":)") + kUser + "}");
  EXPECT_EQ(*t.invoke("account_set_server", R"({"server":"https://old.test/"})"),
            std::string(R"({"signed_in":true,"user":)") + kUser + R"(,"server":"https://old.test/"})");
  EXPECT_EQ(keychain(), "tok");
  EXPECT_EQ(read_file(file()).find("token"), std::string::npos);
  EXPECT_EQ(mode(), 0600u);

  EXPECT_EQ(*t.invoke("account_set_server", R"({"server":""})"), R"({"signed_in":false,"user":null,"server":""})");
  EXPECT_EQ(keychain(), std::nullopt);
  EXPECT_EQ(read_file(file()), "{\n  \"server\": \"\",\n  \"user\": null\n}");

  EXPECT_EQ(t.invoke("account_set_server", "{}").error().text(),
            "invalid args `server` for command `account_set_server`: command account_set_server missing required key "
            "server");
}

TEST_F(AccountStore, SaveFailuresReachTheCaller) {
  write_file(file(), std::string(R"({"server":"s","user":)") + kUser + "}");
  ASSERT_TRUE(t.keychain().store("tok"));
  // A keychain failure leaves the file untouched.
  t.keychain().fail_all = true;
  auto before = read_file(file());
  EXPECT_EQ(t.invoke("account_set_server", R"({"server":"x"})").error().text(),
            "Schlüsselbund nicht verfügbar: gesperrt");
  EXPECT_EQ(read_file(file()), before);
  t.keychain().fail_all = false;
  // A file that cannot be replaced.
  std::filesystem::remove(file());
  std::filesystem::create_directory(file());
  EXPECT_EQ(t.invoke("account_set_server", R"({"server":"x"})").error().text(), "writing " + file().string());
}

// A link standing at account.json is replaced by the file, never followed: what it points
// at keeps its bytes and its mode.
TEST_F(AccountStore, ALinkAtTheFilesNameIsReplacedNotFollowed) {
  auto elsewhere = t.home() / "elsewhere.json";
  write_file(elsewhere, "keep me");
  ::chmod(elsewhere.c_str(), 0644);
  std::filesystem::create_symlink(elsewhere, file());
  ASSERT_TRUE(t.invoke("account_set_server", R"({"server":"https://x.test"})"));
  EXPECT_FALSE(std::filesystem::is_symlink(file()));
  EXPECT_EQ(mode(), 0600u);
  EXPECT_EQ(read_file(file()), "{\n  \"server\": \"https://x.test\",\n  \"user\": null\n}");
  EXPECT_EQ(read_file(elsewhere), "keep me");
  struct stat st {};
  ASSERT_EQ(::stat(elsewhere.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// The device name from the machine's naming tool, found on PATH: its whole output trimmed
// at both ends, "Desktop" when it prints nothing usable or cannot be started.
TEST(DeviceName, FromTheNamingTool) {
  testing::TempDir bin;
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin.path().string() + ":" + old_path).c_str(), 1);
  struct Case {
    const char* what;
    std::string script, name;
  } cases[] = {
      {"a name and a newline", "printf 'Studio Mac\\n'", "Studio Mac"},
      {"blanks around", "printf '  Studio Mac \\t\\n'", "Studio Mac"},
      {"several lines", "printf ' Line one\\nLine two \\n\\n'", "Line one\nLine two"},
      {"nothing", "true", "Desktop"},
      {"white space only", "printf ' \\n\\t\\n'", "Desktop"},
      {"not UTF-8", "printf 'Caf\\351\\n'", "Desktop"},
      {"a failing status", "printf 'Studio\\n'; exit 3", "Studio"},
  };
  platform::LinuxTools tools;
  for (const auto& c : cases) {
    write_file(bin / "scutil", "#!/bin/sh\n" + c.script + "\n");
    ::chmod((bin / "scutil").c_str(), 0755);
    EXPECT_EQ(account::device_name(tools), c.name) << c.what;
  }
  write_file(bin / "scutil", "#!/nonexistent/interpreter\n");
  EXPECT_EQ(account::device_name(tools), "Desktop") << "cannot be started";
  setenv("PATH", old_path.c_str(), 1);
}

}  // namespace
}  // namespace velmora
