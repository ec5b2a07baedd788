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

#include "host/session/program_facts.h"
#include "lib/options/options.h"

namespace host {

namespace {

constexpr uint64_t kMaxKeyFileBytes = 64u << 20;

// The latest machine time a key file may name: that of the last tick a run may reach,
// so that the end of a session and a second more cannot wrap.
const pc::Nanos kMaxTime = TickTime(kMaxTicks);

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line.substr(0, line.find('#')));
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// "time T point P" from words[from] on: T up to kMaxTime, P from 1. False with
// `late` set when all is well but T lies past kMaxTime.
bool ParseStamp(const std::vector<std::string>& w, size_t from, Stamp& s, bool& late) {
  late = false;
  if (w.size() != from + 4 || w[from] != "time" || !options::ParseDecimal(w[from + 1], UINT64_MAX, s.time) ||
      w[from + 2] != "point" || !options::ParseDecimal(w[from + 3], UINT64_MAX, s.point) || s.point == 0) {
    return false;
  }
  late = s.time > kMaxTime;
  return !late;
}

}  // namespace

bool ParseKeyFile(const std::string& text, const std::string& name, KeyFile& out, std::string& error) {
  out = KeyFile{};
  out.name = name;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  bool first = true;
  auto bad = [&](const std::string& what) {
    error = name + ":" + std::to_string(number) + ": " + what;
    return false;
  };
  auto tooLate = [&](const Stamp& s) {
    return bad("time " + std::to_string(s.time) + " is past the longest run grotto makes (tick " +
               std::to_string(kMaxTicks) + ", " + std::to_string(kMaxTime) + " ns)");
  };
  // The stamps must agree with one another: bytes in the order of their points and
  // times, and none after the end.
  auto outOfOrder = [](const Stamp& a, const Stamp& b) { return b.point < a.point || b.time < a.time; };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find('\0') != std::string::npos) {
      // (A file cut short by a crash can end in them, where the system had not yet written its last blocks.)
      return bad("a NUL byte: a key file is text");
    }
    std::vector<std::string> w = Words(line);
    if (w.empty()) continue;
    if (first) {
      if (line != kKeyFileMagic) return bad(std::string("not a grotto key file (the first line is not \"") + kKeyFileMagic + "\")");
      first = false;
      continue;
    }
    const std::string& kind = w[0];
    bool late = false;
    if (kind == "version") {
      if (w.size() != 2) return bad("version wants one word, grotto's version");
      out.version = w[1];
    } else if (kind == "sound-card") {
      if (w.size() != 2 || (w[1] != "yes" && w[1] != "no")) return bad("sound-card wants yes or no");
      out.soundCard = w[1] == "yes";
    } else if (kind == "file") {
      DataFileSum f;
      uint64_t crc;
      if (w.size() != 4 || !options::ParseDecimal(w[2], UINT64_MAX, f.size) || !options::ParseHexDigits(w[3], 0xFFFFFFFFu, crc)) {
        return bad("file wants NAME SIZE CRC32 (size in bytes, the CRC-32 in hex)");
      }
      f.name = w[1];
      f.crc = static_cast<uint32_t>(crc);
      out.files.push_back(f);
    } else if (kind == "byte") {
      uint64_t value;
      Stamp s;
      if (w.size() != 6 || !options::ParseDecimalOrHex(w[1], 0xFF, value) || !ParseStamp(w, 2, s, late)) {
        if (late) return tooLate(s);
        return bad("byte wants VALUE time NANOSECONDS point N (VALUE 0..255 or 0x00..0xFF, N from 1)");
      }
      if (!out.bytes.empty() && outOfOrder({out.bytes.back().time, out.bytes.back().point}, s)) {
        return bad("byte lines must come in the order of their points and times");
      }
      if (out.end && outOfOrder(s, *out.end)) {
        return bad("this byte comes after the end of the session (line " + std::to_string(out.endLine) + ")");
      }
      out.bytes.push_back({static_cast<uint8_t>(value), s.time, s.point});
      out.byteLines.push_back(number);
    } else if (kind == "press") {
      KeyPress p;
      if (w.size() != 2 || !ParsePress(w[1], p)) {
        return bad("press wants KEY@T or KEY@T+D, as --press (KEY a key name or make code, T and D ticks)");
      }
      out.presses.push_back(p);
    } else if (kind == "end") {
      Stamp s;
      if (!ParseStamp(w, 1, s, late)) return late ? tooLate(s) : bad("end wants time NANOSECONDS point N");
      if (out.end) return bad("a second end (the first is line " + std::to_string(out.endLine) + ")");
      if (!out.bytes.empty() && outOfOrder({out.bytes.back().time, out.bytes.back().point}, s)) {
        return bad("the session ends before its byte on line " + std::to_string(out.byteLines.back()));
      }
      out.end = s;
      out.endLine = number;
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

std::optional<SessionEnd> EndOfSession(const KeyFile& keys, bool replay) {
  constexpr pc::Nanos kSecond = 1'000'000'000;
  if (keys.end) return SessionEnd{keys.end->time + kSecond, keys.endLine};
  if (replay && !keys.bytes.empty()) return SessionEnd{keys.bytes.back().time + kSecond, keys.byteLines.back()};
  return std::nullopt;
}

std::string LateByteError(const KeyFile& keys, size_t index, uint64_t reached) {
  const KeyByte& b = keys.bytes[index];
  char text[320];
  std::snprintf(text, sizeof text,
                ":%d: byte 0x%02x cannot enter at interrupt point %" PRIu64 ": at interrupt point %" PRIu64
                " the machine has reached its time, %" PRIu64 " ns, and can go on only past it (the key file does not "
                "match this run)",
                keys.byteLines[index], b.value, b.point, reached, b.time);
  return keys.name + text;
}

bool ReadKeyFile(const std::string& path, KeyFile& out, std::string& error) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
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
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer), static_cast<uInt>(in.gcount()));
    out.size += static_cast<uint64_t>(in.gcount());
  }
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
    if (f == opened) return "";
    char text[256];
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
  file_ = std::fopen(path.c_str(), "w");
  if (!file_) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  line("%s\n", kKeyFileMagic);
  line("version %s\n", version.c_str());
  line("sound-card %s\n", soundCard ? "yes" : "no");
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
  line("byte 0x%02x time %" PRIu64 " point %" PRIu64 "\n", b.value, b.time, b.point);
}

void KeyFileWriter::end(const Stamp& at) { line("end time %" PRIu64 " point %" PRIu64 "\n", at.time, at.point); }

void KeyFileWriter::line(const char* format, ...) {
  if (!file_ || failed_) return;
  va_list args;
  va_start(args, format);
  if (std::vfprintf(file_, format, args) < 0 || std::fflush(file_) != 0) failed_ = errno ? errno : EIO;
  va_end(args);
}

bool KeyFileWriter::close(std::string& error) {
  if (!file_) return true;
  if (std::fclose(file_) != 0 && !failed_) failed_ = errno ? errno : EIO;
  file_ = nullptr;
  if (failed_) error = path_ + ": " + std::strerror(failed_);
  return failed_ == 0;
}

}  // namespace host
