// quiet_stderr.h -- stderr sent nowhere while the library calls that are known to talk
// (mesa, ALSA, SDL's own fallbacks) run, unless --verbose.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace host {

// For its lifetime, file descriptor 2 is /dev/null (unless `verbose`); then it is
// stderr again.
class QuietStderr {
 public:
  explicit QuietStderr(bool verbose) {
    if (verbose) return;
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ < 0 || null < 0 || dup2(null, STDERR_FILENO) < 0) restore();
    if (null >= 0) close(null);
  }
  ~QuietStderr() { restore(); }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }
  int saved_ = -1;
};

}  // namespace host
