// platform.cpp -- the platform services over the emulated PC.
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/arena.h"
#include "machine/video_bios.h"
#include "platform/system.h"

namespace platform {

// Carries out the program's file, console, memory, interrupt, port and DPMI calls on one emulated
// machine, all through a single global State. Attach must run before any service, since M()
// follows the global pointer unchecked; Detach drops the state again. Calls such as FileOpen,
// Allocate and Dpmi run M().service() first, so an interrupt handler taken there finishes before
// the call touches the arenas, selectors or error text. Memory blocks and DOS segments come from
// two arenas, and pointers turn into linear addresses by their distance from the start of the
// machine's memory.
struct File {
  std::FILE* stream;
  std::string name, path;  // as the program named it; where it was found
  uint64_t size = 0;       // in bytes, when opened
  // Where the program's reads have got to, counting what a read asked for past the
  // end as if the file went on, and the furthest they got.
  uint64_t at = 0, reach = 0;

  // Counts what was requested, not what arrived. With a 100-byte file, two reads of 64 bytes give
  // at = 128 and reach = 128, and FileClose then reports the file as short.
  void asked(uint64_t bytes) {
    at += bytes;
    reach = std::max(reach, at);
  }
};

namespace {

struct State {
  System system;
  std::optional<Arena> dos;       // in paragraphs
  std::optional<Arena> extended;  // in bytes
  std::map<Handler, Vector> handlers;
  // Dpmi function 0x0101 gets only a selector, so this map is what leads back to the segment the
  // arena knows.
  std::map<uint16_t, uint32_t> dosSelectors;  // selector -> segment of its block
  uint16_t nextDosSelector = 0x0200;
  std::string fileError = "no file opened yet";
};

// Owned by Attach and Detach, and not locked: the services rely on running on one thread.
State* g = nullptr;

constexpr char kNotRegular[] = "not a regular file";

pc::Machine& M() { return *g->system.machine; }

bool PlainName(const char* name) {
  if (!name || !*name) return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (const char* p = name; *p; ++p) {
    if (*p == '/' || *p == '\\' || *p == ':') return false;
  }
  return true;
}

void WriteConsole(const char* text, size_t length) {
  if (g->system.console) {
    g->system.console->write(text, length);
  } else {
    // Written by length, so the text needs no terminating zero; the flush makes it appear at once
    // even when stdout is buffered.
    std::fwrite(text, 1, length, stdout);
    std::fflush(stdout);
  }
}

}  // namespace

// --- Host side -------------------------------------------------------------------------

void Attach(const System& system, uint16_t dosFirst, uint16_t dosEnd) {
  // Deleting nullptr does nothing, so the first Attach needs no special case. A repeated Attach
  // forgets the earlier arenas, handler offsets and selectors.
  delete g;
  g = new State;
  g->system = system;
  // The arena takes a size, not an end: the default 0x1000 to 0x9F00 gives 0x8F00 paragraphs.
  g->dos.emplace(dosFirst, dosEnd - dosFirst, 1);
  pc::Memory& mem = system.machine->memory();
  g->extended.emplace(mem.extendedFirst(), mem.size() - mem.extendedFirst(), 16);
}

void Detach() {
  delete g;
  g = nullptr;
}

// --- Files -----------------------------------------------------------------------------

File* FileOpen(const char* name, const char* mode) {
  // The checks run from cheap to costly: name, mode, look-up, then the open itself. Each failure
  // sets fileError before returning nullptr; a success leaves the previous text in place.
  M().service();
  if (!PlainName(name)) {
    g->fileError = "not a plain file name";
    return nullptr;
  }
  if (!mode || (std::strcmp(mode, "rb") != 0 && std::strcmp(mode, "r") != 0)) {
    g->fileError = "files can only be opened for reading";
    return nullptr;
  }
  const DataLookup found = LookUpDataFile(g->system.dataPath, name);
  DataFileNotice* notice = g->system.notice;
  if (found.result == DataLookup::Result::Missing) {
    g->fileError = std::strerror(ENOENT);
    if (notice) notice->missing(name, g->system.dataPath);
    return nullptr;
  }
  if (found.result == DataLookup::Result::NotRegular) {
    g->fileError = kNotRegular;
    if (notice) notice->notRegular(name, found.path);
    return nullptr;
  }
  // Opened without waiting (a FIFO put there after the look would block the open) and
  // checked again on the descriptor itself, then read normally.
  int fd = ::open(found.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    g->fileError = std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  // The descriptor is tested rather than the path, because the path may name something else by
  // now. A failing fstat is reported with the same phrase.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    g->fileError = kNotRegular;
    if (notice) notice->notRegular(name, found.path);
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    // Saved before close, which may overwrite errno. The descriptor still belongs to this function
    // here; after a successful fdopen the stream owns it.
    g->fileError = std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  if (notice) notice->opened(name, found.path);
  // The caller owns the File until FileClose. The size is that of the descriptor opened, taken
  // once, so later growth is not seen.
  return new File{f, name, found.path, static_cast<uint64_t>(st.st_size)};
}

size_t FileRead(void* buffer, size_t size, size_t count, File* file) {
  M().service();
  if (!file) return 0;
  const size_t got = std::fread(buffer, size, count, file->stream);
  // The full request is added even when fread returns fewer items, which is how a read past the
  // end shows up in reach.
  file->asked(static_cast<uint64_t>(size) * count);
  return got;
}

int FileReadByte(File* file) {
  M().service();
  if (!file) return -1;
  int c = std::fgetc(file->stream);
  file->asked(1);
  return c == EOF ? -1 : c;
}

int FileSeek(File* file, long offset, Seek from) {
  M().service();
  if (!file) return -1;
  if (std::fseek(file->stream, offset, from == Seek::FromStart ? SEEK_SET : SEEK_END) != 0) return -1;
  const long at = std::ftell(file->stream);
  // Only the position moves; reach stays, so seeking past the end does not by itself make the file
  // count as short.
  file->at = at > 0 ? static_cast<uint64_t>(at) : 0;
  return 0;
}

long FileTell(File* file) {
  M().service();
  return file ? std::ftell(file->stream) : -1;
}

void FileClose(File* file) {
  M().service();
  if (!file) return;
  // Must come before the delete, since the notice is handed the File's own strings.
  if (file->reach > file->size && g->system.notice) g->system.notice->shortFile(file->name, file->path, file->size, file->reach);
  std::fclose(file->stream);
  delete file;
}

const char* FileError() { return g->fileError.c_str(); }

// --- Console ---------------------------------------------------------------------------

void Print(const char* format, ...) {
  M().service();
  char text[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the length the whole text would have had. For 2000 characters, n is 2000 but
  // only 1023 are in the buffer, so the count is capped there.
  WriteConsole(text, std::min<size_t>(static_cast<size_t>(n), sizeof text - 1));
}

// --- Memory ----------------------------------------------------------------------------

void* Allocate(size_t bytes) {
  M().service();
  // An empty request still takes a unit, so it yields a real block that Free can release.
  if (bytes == 0) bytes = 1;
  // Tested before the casts below, which would otherwise cut a larger size down to its low 32
  // bits.
  if (bytes > UINT32_MAX) return nullptr;
  std::optional<uint32_t> at = g->extended->allocate(static_cast<uint32_t>(bytes));
  if (!at) return nullptr;
  uint8_t* p = M().memory().plain(*at, static_cast<uint32_t>(bytes));
  std::memset(p, 0, bytes);
  return p;
}

void Free(void* block) {
  M().service();
  if (!block) return;
  // The arena knows the block's length from its start. A pointer that is not the start of a block
  // in use releases nothing, and that result is dropped.
  g->extended->release(LinearOf(block));
}

uint8_t* Linear(uint32_t address, uint32_t length) { return M().memory().plain(address, length); }

uint32_t LinearOf(const void* pointer) {
  // Meaningful only for pointers into the machine's memory, such as those from Allocate or Linear.
  return static_cast<uint32_t>(static_cast<const uint8_t*>(pointer) - M().memory().raw());
}

void FillMemory(void* destination, uint8_t value, size_t count) {
  M().service();
  std::memset(destination, value, count);
}

namespace {
void Store(uint32_t address, uint32_t value, int bytes) {
  pc::Machine& m = M();
  m.service();
  if (uint8_t* p = m.memory().plain(address, static_cast<uint32_t>(bytes))) {
    std::memcpy(p, &value, static_cast<size_t>(bytes));  // little-endian, as the PC
    return;
  }
  // Reached when the range is not wholly plain memory, so each byte finds its own target. A word
  // 0x1234 stored at 0x9FFFF puts 0x34 in conventional memory and 0x12 at window offset 0.
  for (int i = 0; i < bytes; ++i) {
    uint32_t a = address + static_cast<uint32_t>(i);
    uint8_t b = static_cast<uint8_t>(value >> (8 * i));
    if (a >= pc::Vga::kWindowBase && a < pc::Vga::kWindowBase + pc::Vga::kWindowSize) {
      m.vga().store8(a - pc::Vga::kWindowBase, b);
    } else if (uint8_t* p = m.memory().plain(a)) {
      *p = b;
    }
  }
}
}  // namespace

void StoreByte(uint32_t address, uint8_t value) { Store(address, value, 1); }
void StoreWord(uint32_t address, uint16_t value) { Store(address, value, 2); }
void StoreDword(uint32_t address, uint32_t value) { Store(address, value, 4); }

uint8_t* VideoPlane() { return M().vga().singlePlane(); }

// --- Interrupts ------------------------------------------------------------------------

Vector HandlerAddress(Handler handler) {
  auto it = g->handlers.find(handler);
  if (it != g->handlers.end()) return it->second;
  // Entries are never removed, so the map's size gives a fresh offset: 0x10000 for the first
  // handler, 0x10100 for the second. A handler asked for again gets its earlier vector.
  Vector v{kProgramCodeSelector, static_cast<uint32_t>(0x10000 + 0x100 * g->handlers.size())};
  M().cpu().defineCode({v.selector, v.offset}, handler);
  g->handlers.emplace(handler, v);
  return v;
}

Vector GetVector(uint8_t number) {
  M().service();
  pc::FarAddress a = M().cpu().vector(number);
  return {a.selector, a.offset};
}

void SetVector(uint8_t number, Vector vector) {
  M().service();
  M().cpu().setVector(number, {vector.selector, vector.offset});
}

void EnterHandler() {
  // This check is the whole step: no state is saved here.
  if (M().cpu().depth() == 0) throw pc::Fault("a handler's entry step ran outside an interrupt");
}

void LeaveHandler() {
  if (M().cpu().depth() == 0) throw pc::Fault("a handler's exit step ran outside an interrupt");
}

void DisableInterrupts() {
  // Pending interrupts are serviced under the old flag before it is cleared; EnableInterrupts sets
  // the flag first, so that whatever waited can be taken before it returns.
  M().service();
  M().cpu().setInterruptFlag(false);
}

void EnableInterrupts() {
  M().cpu().setInterruptFlag(true);
  M().service();
}

bool InterruptsEnabled() { return M().cpu().interruptFlag(); }

void WaitForInterrupt() { M().waitForInterrupt(); }

void Poll() { M().service(); }

// --- Ports -----------------------------------------------------------------------------

void PortWriteByte(uint16_t port, uint8_t value) { M().out(port, value); }
void PortWriteWord(uint16_t port, uint16_t value) { M().outWord(port, value); }
uint8_t PortReadByte(uint16_t port) { return M().in(port); }

// --- Time ------------------------------------------------------------------------------

void Delay(uint32_t milliseconds) { M().delay(pc::Nanos{milliseconds} * 1'000'000); }

// --- DPMI ------------------------------------------------------------------------------

namespace {
// The 16-bit half of a register (AX of EAX): the upper half keeps its value.
void SetLow16(uint32_t& reg, uint32_t value) { reg = (reg & 0xFFFF0000u) | (value & 0xFFFF); }
}  // namespace

void Dpmi(DpmiRegisters& r) {
  M().service();
  // Only AX selects the function: EAX 0x12340100 is function 0x0100.
  uint16_t function = static_cast<uint16_t>(r.eax);
  r.carry = false;
  if (function == 0x0100) {
    uint32_t paragraphs = r.ebx & 0xFFFF;
    // A request for zero paragraphs is refused like one that does not fit, and BX then reports the
    // largest free block.
    std::optional<uint32_t> segment = paragraphs ? g->dos->allocate(paragraphs) : std::nullopt;
    if (!segment) {
      r.carry = true;
      SetLow16(r.eax, 0x0008);  // insufficient memory
      SetLow16(r.ebx, g->dos->largestFree());
      return;
    }
    uint16_t selector = g->nextDosSelector;
    // Selectors go up in steps of 8 (0x0200, 0x0208, ...), and freeing a block does not turn the
    // counter back.
    g->nextDosSelector = static_cast<uint16_t>(g->nextDosSelector + 8);
    g->dosSelectors[selector] = *segment;
    SetLow16(r.eax, *segment);
    SetLow16(r.edx, selector);
  } else if (function == 0x0101) {
    auto it = g->dosSelectors.find(static_cast<uint16_t>(r.edx));
    if (it == g->dosSelectors.end()) {
      r.carry = true;
      SetLow16(r.eax, 0x8022);  // invalid selector
      return;
    }
    // The segment is read through the iterator, so the release has to precede the erase.
    g->dos->release(it->second);
    g->dosSelectors.erase(it);
  } else {
    r.carry = true;
    SetLow16(r.eax, 0x8001);  // unsupported function
  }
}

// --- Video BIOS ------------------------------------------------------------------------

void VideoSetMode(uint8_t mode) {
  M().service();
  pc::VideoBiosSetMode(M().vga(), mode);
}

// --- Ending ----------------------------------------------------------------------------

void AbnormalTermination() {
  static const char kText[] = "ABNORMAL TERMINATION\r\n";
  // The length leaves out the literal's terminating zero.
  WriteConsole(kText, sizeof kText - 1);
  Exit(255);
}

// Throwing unwinds the program's stack, running destructors on the way to whoever started the
// entry.
void Exit(int status) { throw ProgramExit{status}; }

}  // namespace platform
