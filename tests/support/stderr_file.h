// Standard error redirected into a file while the object lives, readable at any moment:
// for tests of the program's exact diagnostic lines.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "support/test_support.h"

namespace velmora::testing {

class StderrFile {
 public:
  StderrFile() : path_(dir_.path() / "stderr") {
    fflush(stderr);
    saved_ = dup(2);
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    ::close(fd);
  }
  ~StderrFile() {
    fflush(stderr);
    dup2(saved_, 2);
    ::close(saved_);
  }
  StderrFile(const StderrFile&) = delete;
  StderrFile& operator=(const StderrFile&) = delete;

  std::string text() const { return read_file(path_); }
  // Waits up to five seconds for the text to show up.
  bool wait_for(const std::string& needle) const {
    for (int i = 0; i < 500; ++i) {
      if (text().find(needle) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  TempDir dir_;
  fs::path path_;
  int saved_;
};

}  // namespace velmora::testing
