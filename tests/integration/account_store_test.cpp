// The stored account: account.json with the keychain beside it, the status and the server
// command, and the move of an earlier version's token into the keychain.
#include <gtest/gtest.h>
#include <sys/stat.h>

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
    struct stat st{};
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

TEST_F(AccountStore, SetServerStoresTheTextExactlyAndKeepsTheSignIn) {
  write_file(file(), std::string(R"({"server":"https://old.test","token":"tok","user":)") + kUser + "}");
  EXPECT_EQ(*t.invoke("account_set_server", R"({"server":""})"),
            std::string(R"({"signed_in":true,"user":)") + kUser + R"(,"server":""})");
  EXPECT_EQ(keychain(), "tok");
  EXPECT_EQ(read_file(file()).substr(0, 18), "{\n  \"server\": \"\",\n");
  EXPECT_EQ(read_file(file()).find("token"), std::string::npos);
  EXPECT_EQ(mode(), 0600u);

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
  EXPECT_EQ(t.invoke("account_set_server", R"({"server":"x"})").error().text(), "Schlüsselbund nicht verfügbar: gesperrt");
  EXPECT_EQ(read_file(file()), before);
  t.keychain().fail_all = false;
  // A file that cannot be replaced.
  std::filesystem::remove(file());
  std::filesystem::create_directory(file());
  EXPECT_EQ(t.invoke("account_set_server", R"({"server":"x"})").error().text(), "writing " + file().string());
}

}  // namespace
}  // namespace velmora
