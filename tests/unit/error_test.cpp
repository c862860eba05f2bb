// The error value: context goes on top of the text it explains and keeps that text beneath.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/error.h"

namespace velmora {
namespace {

TEST(Error, ContextGoesOnTopAndKeepsWhatItCovers) {
  const Error root = Error::os(ENOENT);
  const Error shown = root.prefixed("zip: cannot open /p");
  const Error outer = shown.context("opening /p");
  EXPECT_EQ(shown.text(), "zip: cannot open /p: No such file or directory (os error 2)");
  EXPECT_EQ(outer.text(), "opening /p");
  EXPECT_EQ(outer.causes(), (std::vector<std::string>{shown.text(), root.text()}));
  EXPECT_TRUE(root.causes().empty());
  // The caller reads the text alone: what lies beneath does not make two errors differ.
  EXPECT_EQ(outer, Error("opening /p"));
  EXPECT_NE(outer, shown);
}

}  // namespace
}  // namespace velmora
