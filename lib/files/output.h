// output.h -- the one way the project writes and reads its files: output into a
// temporary file beside the target, renamed over it once all of it is written, flushed
// and closed; input only from regular files; stdout checked at the end of a run.
//
// Writing. A target that is a regular file, or is not there yet, is written as a
// temporary file in the same directory (".NAME.XXXXXX") and renamed over the target on
// commit, so a failed or abandoned write leaves the old file as it was. A target that
// is not a regular file (a device such as /dev/null or /dev/full, a FIFO, a terminal)
// is written directly; it is never removed or replaced, and a failed write to it is
// reported like any other. A symbolic link keeps its place: the file it names is
// replaced. Nothing but the writer's own temporary file is ever removed.
//
//   files::OutputFile out;
//   if (!out.open(path, error)) ...;
//   out.write(bytes, count);           // errors are kept until commit
//   if (!out.commit(error)) ...;       // "PATH: No space left on device"
//
// Reading. Only regular files are read (links to them count); a directory, FIFO or
// device is refused by name without blocking on it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace files {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { abandon(); }

  // Opens `path` for writing; false with "PATH: reason" in `error`.
  bool open(const std::string& path, std::string& error);
  // Appends `bytes`; false once any write has failed (the first failure is reported
  // by commit).
  bool write(const void* data, size_t bytes);
  // Whether bytes already written can be overwritten (false for a FIFO or device).
  bool seekable() const { return seekable_; }
  // Overwrites bytes at `offset` of what was written, then goes on appending at the end.
  bool overwrite(uint64_t offset, const void* data, size_t bytes);
  // Flushes and closes the file, then renames a temporary file over the target. False
  // with "PATH: reason" when a write, the flush, the close or the rename failed; the
  // temporary file is removed then and the target left as it was.
  bool commit(std::string& error);
  // Gives up: the temporary file is removed, the target left as it was.
  void abandon();

  bool isOpen() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }
  uint64_t written() const { return written_; }
  // The stream, for libraries that write through stdio; its errors are seen by commit.
  std::FILE* stream() { return file_; }

 private:
  bool fail(int error);

  std::FILE* file_ = nullptr;
  std::string path_;       // the target as given
  std::string temporary_;  // the temporary file; empty when the target is written directly
  std::string final_;      // what the temporary file is renamed to (a link's file)
  bool seekable_ = false;
  int errno_ = 0;          // the first write failure
  uint64_t written_ = 0;
};

// Writes `size` bytes to `path` through an OutputFile; false with "PATH: reason".
bool WriteFile(const std::string& path, const void* data, size_t size, std::string& error);

// Opens `path` for reading when it is a regular file; nullptr with "PATH: reason"
// ("not a regular file (a directory)", "No such file or directory") otherwise. `size`,
// when given, gets the file's size in bytes.
std::FILE* OpenRegularFile(const std::string& path, std::string& error, uint64_t* size = nullptr);

// Reads all of the regular file `path`. A file larger than `maxBytes` is refused by its
// size before anything is read. False with "PATH: reason".
bool ReadRegularFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                     uint64_t maxBytes = UINT64_MAX);

// For the start of a main(): a reader that closes its end of a pipe makes later writes
// fail with EPIPE instead of killing the process, so the run ends through its own
// checks and its recordings are finished.
void ReportBrokenPipes();

// For the end of a main(): flushes stdout (std::cout included). Returns `status` when
// all output reached it; otherwise prints "PROGRAM: cannot write to stdout: reason" on
// stderr and returns `failStatus`, or `status` when that already reports a failure.
int FinishStdout(const char* program, int status, int failStatus);

}  // namespace files
