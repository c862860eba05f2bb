// What the window's page may reach: only its own origin speaks to the bridge, only web
// and mail addresses go to the system's opener, and images come only from the own origin.
#include <gtest/gtest.h>

#include <string_view>

#include "shell/page_policy.h"

namespace velmora {
namespace {

TEST(PagePolicy, OwnPageIsTheAppOriginOnly) {
  struct Case {
    const char* uri;
    bool own;
  } cases[] = {
      {"velmora://app/index.html", true},
      {"velmora://app/assets/index.js?x=1#top", true},
      {"velmora://app/", true},
      {"velmora://app", false},
      {"velmora://app.evil/index.html", false},
      {"velmora://app@evil/index.html", false},
      {"velmora://other/index.html", false},
      {"https://app/index.html", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::is_own_page(c.uri), c.own) << c.uri;
}

// openUrl takes web and mail addresses; a link the user follows may also dial a number.
TEST(PagePolicy, OpenerTakesWebAndMailAddressesOnly) {
  struct Case {
    const char* url;
    bool openable;
    bool link = openable;
  } cases[] = {
      {"https://velmora.example/help", true},
      {"http://example.com", true},
      {"HTTPS://Example.com/a?b#c", true},
      {"https://user@example.com/", true},
      {"mailto:studio@example.com", true},
      {"mailto:", false},
      {"https:", false},
      {"https:///path", false},
      {"https://@/x", false},
      {"https://:443/x", false},
      {"https:example.com", false},
      {"file:///etc/passwd", false},
      {"tel:+49301234", false, true},
      {"TEL:030", false, true},
      {"tel:", false},
      {"tel:0 30", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com/", false},
      {"velmora://app/index.html", false},
      {"/usr/bin/xterm", false},
      {"https://example.com/a b", false},
      {"https://example.com/\n", false},
      {"https://example.com/\x7f", false},
      {"https://exa\x7fmple.com/", false},
      {"mailto:studio@example.com\x7f", false},
      {"tel:030\x7f", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::is_openable_url(c.url), c.openable) << c.url;
    EXPECT_EQ(shell::is_link_url(c.url), c.link) << c.url;
  }
}

// Nothing from the library can make the page load an image from elsewhere: a colour text
// that reached a style as url(...) is refused by the policy itself.
TEST(PagePolicy, ImagesComeOnlyFromTheOwnOriginAndData) {
  std::string_view policy = shell::kContentSecurityPolicy;
  auto start = policy.find("img-src ");
  ASSERT_NE(start, std::string_view::npos);
  auto end = policy.find(';', start);
  EXPECT_EQ(policy.substr(start, end - start), "img-src 'self' data:");
  EXPECT_TRUE(policy.starts_with("default-src 'self';"));
}

}  // namespace
}  // namespace velmora
