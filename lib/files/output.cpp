// output.cpp -- the temporary-file writer, the regular-file reader and the stdout check.
#include "lib/files/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace files {
namespace {

// Writes output through a stdio stream and reads only from regular files. For a regular or absent
// target, open creates a temporary file beside it, writes go there, and commit flushes, closes and
// renames it into place; other targets are opened directly. The first write failure is kept in
// errno_, which makes later writes return false and commit fail, so callers may check commit
// alone. An empty temporary_ is what tells commit and abandon that there is nothing to rename or
// remove.
std::string Reason(int error) { return std::strerror(error); }

// What a non-regular file is, for messages.
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

// Gives "a" for "a/b", "/" for "/b" and "." for a bare "b", so the temporary file lands in the
// target's own directory, where rename need not cross file systems.
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates ".BASE.XXXXXX" beside `target` with the permissions a new file gets (the
// umask applied by the system); -1 with errno set when it cannot.
int CreateTemporary(const std::string& target, std::string& name) {
  // Shared by all calls in the process, so two threads opening the same target at the same clock
  // reading still get different names.
  static std::atomic<uint64_t> counter{0};
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const std::string stem = DirectoryOf(target) + "/." + BaseOf(target) + ".";
  uint64_t seed = static_cast<uint64_t>(::getpid()) << 32 ^
                  static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint64_t x = seed + 0x9E3779B97F4A7C15ull * ++counter;
    std::string suffix;
    // Six base-62 digits, lowest first: x = 63 gives "b" (63 % 62 = 1), "b" again, then four times
    // "a".
    for (int i = 0; i < 6; ++i, x /= 62) suffix += kLetters[x % 62];
    name = stem + suffix;
    // O_EXCL makes creation fail when the name exists, so another file is never opened or
    // truncated; only that failure, EEXIST, is worth another name.
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

bool OutputFile::open(const std::string& path, std::string& error) {
  // Drops whatever an earlier open left uncommitted before its state is overwritten.
  abandon();
  if (path.empty()) {
    error = "no file name given";
    return false;
  }
  path_ = path;
  errno_ = 0;
  written_ = 0;
  struct stat st {};
  bool exists = ::stat(path.c_str(), &st) == 0;
  int fd = -1;
  if (exists && S_ISDIR(st.st_mode)) {
    error = path + ": " + KindOf(st.st_mode) + ", not a file to write";
    return false;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or FIFO: written in place, never replaced.
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
      error = path + ": cannot open: " + Reason(errno);
      return false;
    }
    seekable_ = false;
  } else {
    final_ = path;
    char resolved[PATH_MAX];
    struct stat link {};
    // stat follows links, so lstat is needed to notice one. Renaming over the link's own path
    // would replace the link, hence the resolved path.
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && ::realpath(path.c_str(), resolved)) {
      final_ = resolved;
    }
    fd = CreateTemporary(final_, temporary_);
    if (fd < 0) {
      error = path + ": cannot create a file in " + DirectoryOf(final_) + ": " + Reason(errno);
      temporary_.clear();
      return false;
    }
    // Creation applied the umask: with 022, a target of mode 0600 would otherwise come back as
    // 0644.
    if (exists) ::fchmod(fd, st.st_mode & 07777);  // a replaced file keeps its permissions
    seekable_ = true;
  }
  file_ = ::fdopen(fd, "wb");
  if (!file_) {
    // Saved first, since close and abandon can change errno. The descriptor is closed by hand
    // because abandon closes only file_, which is null here.
    int e = errno;
    ::close(fd);
    abandon();
    error = path + ": " + Reason(e);
    return false;
  }
  return true;
}

// Keeps the first failure only. An error of 0 becomes EIO, because errno_ == 0 means that nothing
// has failed.
bool OutputFile::fail(int error) {
  if (errno_ == 0) errno_ = error ? error : EIO;
  return false;
}

bool OutputFile::write(const void* data, size_t bytes) {
  if (!file_ || errno_) return false;
  if (bytes == 0) return true;
  if (std::fwrite(data, 1, bytes, file_) != bytes) return fail(errno);
  written_ += bytes;
  return true;
}

bool OutputFile::overwrite(uint64_t offset, const void* data, size_t bytes) {
  if (!file_ || errno_) return false;
  // This failure sticks too: after it, writes are refused and commit reports ESPIPE.
  if (!seekable_) return fail(ESPIPE);
  if (::fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return fail(errno);
  if (std::fwrite(data, 1, bytes, file_) != bytes) return fail(errno);
  // Back to the end, or the next write would land just after the patched bytes. written_ stays as
  // it is, since nothing was appended.
  if (::fseeko(file_, 0, SEEK_END) != 0) return fail(errno);
  return true;
}

bool OutputFile::commit(std::string& error) {
  if (!file_) {
    error = (path_.empty() ? std::string("output") : path_) + ": not open for writing";
    return false;
  }
  if (std::fflush(file_) != 0) fail(errno);
  // Catches failures of code that wrote through stream() and so never passed through fail.
  if (std::ferror(file_)) fail(EIO);
  std::FILE* f = file_;
  // Cleared before fclose, so that abandon, on the failure path below, does not close the stream a
  // second time.
  file_ = nullptr;
  if (std::fclose(f) != 0) fail(errno);
  if (errno_ == 0 && !temporary_.empty() && std::rename(temporary_.c_str(), final_.c_str()) != 0) fail(errno);
  if (errno_ != 0) {
    error = path_ + ": " + Reason(errno_);
    abandon();
    return false;
  }
  temporary_.clear();
  return true;
}

// Can be repeated: both members are cleared, so a second call, such as the destructor's, finds
// nothing to do.
void OutputFile::abandon() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!temporary_.empty()) std::remove(temporary_.c_str());
  temporary_.clear();
}

bool WriteFile(const std::string& path, const void* data, size_t size, std::string& error) {
  OutputFile out;
  if (!out.open(path, error)) return false;
  // The result can be ignored, because commit reports a failed write.
  out.write(data, size);
  return out.commit(error);
}

std::FILE* OpenRegularFile(const std::string& path, std::string& error, uint64_t* size) {
  if (path.empty()) {
    error = "no file name given";
    return nullptr;
  }
  // Non-blocking, so that a FIFO is refused instead of waited on.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": cannot open: " + Reason(errno);
    return nullptr;
  }
  struct stat st {};
  // Checks the opened descriptor, not the path, so the file examined is the one that gets read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int e = errno;
    error = path + ": " + (S_ISREG(st.st_mode) ? Reason(e) : std::string(KindOf(st.st_mode)) + ", not a regular file");
    ::close(fd);
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // From here the stream owns the descriptor, and the caller's fclose closes both.
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    error = path + ": " + Reason(errno);
    ::close(fd);
    return nullptr;
  }
  if (size) *size = static_cast<uint64_t>(st.st_size);
  return f;
}

bool ReadRegularFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error, uint64_t maxBytes) {
  bytes.clear();
  uint64_t size = 0;
  std::FILE* f = OpenRegularFile(path, error, &size);
  if (!f) return false;
  if (size > maxBytes) {
    std::fclose(f);
    error = path + ": " + std::to_string(size) + " bytes, more than the " + std::to_string(maxBytes) + " expected";
    return false;
  }
  bytes.reserve(static_cast<size_t>(size));
  uint8_t chunk[65536];
  size_t n = 0;
  bool tooLong = false;
  while (!tooLong && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    // With maxBytes 100 and 90 bytes held, a chunk of 20 makes 110: it is dropped and the loop
    // ends.
    tooLong = bytes.size() + n > maxBytes;  // it grew since its size was taken
    if (!tooLong) bytes.insert(bytes.end(), chunk, chunk + n);
  }
  bool failed = std::ferror(f) != 0;
  // Taken before fclose, which may change errno.
  int e = errno;
  std::fclose(f);
  if (failed) {
    error = path + ": read error: " + Reason(e);
    return false;
  }
  if (tooLong) {
    error = path + ": more than the " + std::to_string(maxBytes) + " bytes expected";
    return false;
  }
  return true;
}

void ReportBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

int FinishStdout(const char* program, int status, int failStatus) {
  // Cleared so that a nonzero value after the flush can be taken as its reason.
  errno = 0;
  std::cout.flush();  // through to stdout's own buffer, which is flushed here too
  int e = errno;
  bool lost = !std::cout;
  // The first flush's reason wins; this one's is used only when there was none.
  if (std::fflush(stdout) != 0 && e == 0) e = errno;
  lost = lost || std::ferror(stdout);
  if (!lost) return status;
  if (e == 0) {  // lost in an earlier flush, whose reason is gone
    std::fprintf(stderr, "%s: cannot write to stdout: output was lost\n", program);
  } else {
    std::fprintf(stderr, "%s: cannot write to stdout: %s\n", program, Reason(e).c_str());
  }
  return status == 0 ? failStatus : status;
}

}  // namespace files
