// keyfile.cpp -- reading and writing grotto's key files.
#include "host/session/keyfile.h"

#include <zlib.h>

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace host {

namespace {

// Reads key files into a KeyFile and writes them line by line, and checks data files against the
// sums that a recording holds. ReadKeyFile() vets the file on disk and passes its whole text to
// ParseKeyFile(), which splits each line into words and chooses by the first. KeyFileWriter makes
// the same kinds of line except press: open() comes first, then the file, byte and end lines, then
// close(). Its first failed write is remembered and stops the later ones, so the caller can check
// once at the end. SumFile() makes the sums that file lines record and DataFileMismatch()
// compares.
constexpr uint64_t kMaxKeyFileBytes = 64u << 20;

// Decimal or 0x-hex, the whole word, within 64 bits.
bool Number(const std::string& word, uint64_t& value, int base = 0) {
  // strtoull accepts a sign and wraps negative numbers round, so "-1" would come out as the
  // largest 64-bit value.
  if (word.empty() || word[0] == '-' || word[0] == '+') return false;
  // strtoull sets errno on overflow but does not clear it on success, so an old error would look
  // like a new one.
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(word.c_str(), &end, base);
  if (errno != 0 || *end != '\0') return false;
  value = v;
  return true;
}

std::vector<std::string> Words(const std::string& line) {
  // Without a '#', find() gives npos and substr() keeps the whole line. A line with only blanks or
  // a comment gives no words.
  std::istringstream in(line.substr(0, line.find('#')));
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// "time T point P" from words[from] on.
bool ParseStamp(const std::vector<std::string>& w, size_t from, Stamp& s) {
  // The size is tested first, so the indexing stays in range, and it also refuses extra words
  // after the stamp. A byte line starts its stamp at word 2 and so has 6 words; an end line starts
  // at 1 and has 5.
  return w.size() == from + 4 && w[from] == "time" && Number(w[from + 1], s.time, 10) && w[from + 2] == "point" &&
         Number(w[from + 3], s.point, 10) && s.point > 0;
}

}  // namespace

bool ParseKeyFile(const std::string& text, const std::string& name, KeyFile& out, std::string& error) {
  // `out` starts afresh and fills as lines are read, so after a failure it holds what came before
  // the bad line.
  out = KeyFile{};
  std::istringstream in(text);
  std::string line;
  int number = 0;
  bool first = true;
  auto bad = [&](const std::string& what) {
    error = name + ":" + std::to_string(number) + ": " + what;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    // getline leaves the '\r' of a CRLF line, and the comparison with the magic below needs the
    // line without it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> w = Words(line);
    if (w.empty()) continue;
    if (first) {
      // Compares the raw line and not its words, so a space or comment after the magic is refused.
      if (line != kKeyFileMagic) return bad(std::string("not a grotto key file (the first line is not \"") + kKeyFileMagic + "\")");
      first = false;
      continue;
    }
    const std::string& kind = w[0];
    if (kind == "version") {
      if (w.size() != 2) return bad("version wants one word, grotto's version");
      out.version = w[1];
    } else if (kind == "sound-card") {
      if (w.size() != 2 || (w[1] != "yes" && w[1] != "no")) return bad("sound-card wants yes or no");
      out.soundCard = w[1] == "yes";
    } else if (kind == "file") {
      DataFileSum f;
      uint64_t crc;
      // The CRC is parsed into 64 bits and checked against 32 before it is narrowed; a longer
      // number would otherwise lose its upper digits unnoticed.
      if (w.size() != 4 || !Number(w[2], f.size, 10) || !Number(w[3], crc, 16) || crc > 0xFFFFFFFFu) {
        return bad("file wants NAME SIZE CRC32 (size in bytes, the CRC-32 in hex)");
      }
      f.name = w[1];
      f.crc = static_cast<uint32_t>(crc);
      out.files.push_back(f);
    } else if (kind == "byte") {
      KeyByte b;
      uint64_t value;
      Stamp s;
      if (w.size() != 6 || !Number(w[1], value) || value > 0xFF || !ParseStamp(w, 2, s)) {
        return bad("byte wants VALUE time NANOSECONDS point N (VALUE 0..0xFF, N from 1)");
      }
      b.value = static_cast<uint8_t>(value);
      b.time = s.time;
      b.point = s.point;
      // Equal points and times are allowed, so several bytes can enter at one point. After point
      // 81234, another 81234 passes and 81233 is refused.
      if (!out.bytes.empty() && (b.point < out.bytes.back().point || b.time < out.bytes.back().time)) {
        return bad("byte lines must come in the order of their points and times");
      }
      out.bytes.push_back(b);
    } else if (kind == "press") {
      KeyPress p;
      if (w.size() != 2 || !ParsePress(w[1], p)) {
        return bad("press wants KEY@T or KEY@T+D, as --press (KEY a key name or make code, T and D ticks)");
      }
      out.presses.push_back(p);
    } else if (kind == "end") {
      Stamp s;
      if (!ParseStamp(w, 1, s)) return bad("end wants time NANOSECONDS point N");
      out.end = s;
    } else {
      return bad("unknown line '" + kind + "' (version, sound-card, file, byte, press or end)");
    }
  }
  if (first) {
    number = 1;
    return bad("empty: a key file starts with \"" + std::string(kKeyFileMagic) + "\"");
  }
  return true;
}

bool ReadKeyFile(const std::string& path, KeyFile& out, std::string& error) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  // Checked before opening, because opening a pipe to read can block until someone writes to it.
  if (!S_ISREG(st.st_mode)) {
    error = path + ": not a regular file";
    return false;
  }
  if (static_cast<uint64_t>(st.st_size) > kMaxKeyFileBytes) {
    error = path + ": too large for a key file (more than 64 MiB)";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  std::stringstream text;
  // An empty file leaves `text` empty, and ParseKeyFile() then reports it.
  text << in.rdbuf();
  return ParseKeyFile(text.str(), path, out, error);
}

bool SumFile(const std::string& path, const std::string& name, DataFileSum& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  out = DataFileSum{name, 0, 0};
  uLong crc = crc32(0, nullptr, 0);
  char buffer[65536];
  // The last block usually comes up short: read() then fails, but gcount() still tells how much
  // arrived. A file of 70000 bytes gives 65536, then 4464, then 0, which ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer), static_cast<uInt>(in.gcount()));
    out.size += static_cast<uint64_t>(in.gcount());
  }
  // Running into the end of the file sets eof and fail but not bad, so only a real read error
  // lands here.
  if (in.bad()) {
    error = path + ": read failed";
    return false;
  }
  out.crc = static_cast<uint32_t>(crc);
  return true;
}

std::string DataFileMismatch(const KeyFile& recorded, const DataFileSum& opened) {
  for (const DataFileSum& f : recorded.files) {
    if (f.name != opened.name) continue;
    // The first entry with the name decides; size and CRC must both agree.
    if (f == opened) return "";
    char text[256];
    // snprintf cuts the message to fit the buffer, so a very long name can shorten it.
    std::snprintf(text, sizeof text,
                  "%s is not the file the recording was made with (%" PRIu64 " bytes, CRC-32 %08x; recorded: %" PRIu64
                  " bytes, %08x): the replay may differ",
                  opened.name.c_str(), opened.size, opened.crc, f.size, f.crc);
    return text;
  }
  return "";
}

KeyFileWriter::~KeyFileWriter() {
  if (file_) std::fclose(file_);
}

// Unlike every other file the host writes (files::OutputFile: a temporary file renamed
// over the target when complete), a key file is written in place, line by line and
// flushed at once: a session that crashes or is killed keeps every key up to then, and
// the recording cut short still replays.
bool KeyFileWriter::open(const std::string& path, const std::string& version, bool soundCard, std::string& error) {
  path_ = path;
  failed_ = 0;
  // Mode "w" empties an existing file at once. A writer still open must be closed first, since
  // file_ is overwritten here.
  file_ = std::fopen(path.c_str(), "w");
  if (!file_) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  line("%s\n", kKeyFileMagic);
  line("version %s\n", version.c_str());
  line("sound-card %s\n", soundCard ? "yes" : "no");
  // line() returns nothing, so the three lines above are checked together here.
  if (failed_) {
    error = path + ": " + std::strerror(failed_);
    return false;
  }
  return true;
}

void KeyFileWriter::file(const DataFileSum& sum) {
  line("file %s %" PRIu64 " %08x\n", sum.name.c_str(), sum.size, sum.crc);
}

void KeyFileWriter::byte(const KeyByte& b) {
  // The 0x prefix lets the parser recognise the value as hex; time and point are read back as
  // decimal.
  line("byte 0x%02x time %" PRIu64 " point %" PRIu64 "\n", b.value, b.time, b.point);
}

void KeyFileWriter::end(const Stamp& at) { line("end time %" PRIu64 " point %" PRIu64 "\n", at.time, at.point); }

void KeyFileWriter::line(const char* format, ...) {
  if (!file_ || failed_) return;
  va_list args;
  va_start(args, format);
  // EIO stands in when errno is 0, because failed_ must not be 0 after a failure.
  if (std::vfprintf(file_, format, args) < 0 || std::fflush(file_) != 0) failed_ = errno ? errno : EIO;
  va_end(args);
}

bool KeyFileWriter::close(std::string& error) {
  if (!file_) return true;
  // fclose can fail too, but an earlier error is kept since it came first.
  if (std::fclose(file_) != 0 && !failed_) failed_ = errno ? errno : EIO;
  // Cleared even when fclose failed, so that the destructor does not close the stream a second
  // time.
  file_ = nullptr;
  if (failed_) error = path_ + ": " + std::strerror(failed_);
  return failed_ == 0;
}

}  // namespace host
