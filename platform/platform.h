// platform.h -- the services the program gets from DOS, the extender and the
// processor: files, console, memory, interrupt vectors and handler entry, ports,
// the interrupt flag, delay, DOS memory through DPMI, the video BIOS and the video
// window. The program reaches the hardware through these calls and nothing else.
//
// Every call that reaches the machine is an interrupt point: pending interrupts may
// be taken inside it (when the interrupt flag is set), exactly as between two
// instructions on the real PC. Those are the files, the console, Allocate, Free,
// FillMemory, the stores, GetVector, SetVector, the interrupt flag (DisableInterrupts,
// EnableInterrupts), WaitForInterrupt, Poll, the ports, Delay, Dpmi and VideoSetMode.
// The look-ups are not: FileError, Linear, LinearOf, VideoPlane, HandlerAddress,
// InterruptsEnabled, EnterHandler and LeaveHandler; nor are AbnormalTermination and Exit.
// All of it is for the CPU thread only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// --- Files: the program's data, by plain name ----------------------------------------
// A name is one plain file name ("scene1.rgb"): a name with a path separator, a
// drive or ".." is refused, since the program only ever names its own files. Where
// a name is found is the host's business (its data path); only regular files open.
struct File;
File* FileOpen(const char* name, const char* mode);  // mode "rb"; nullptr on failure
size_t FileRead(void* buffer, size_t size, size_t count, File* file);  // items read
int FileReadByte(File* file);  // 0..255, or -1 at the end of the file
enum class Seek { FromStart, FromEnd };
int FileSeek(File* file, long offset, Seek from);  // 0 on success
long FileTell(File* file);
void FileClose(File* file);
// Why the last FileOpen failed, as a short phrase ("No such file or directory").
const char* FileError();

// --- Console ----------------------------------------------------------------------
// printf-style; the program's texts use at most one "%d".
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// --- Memory -------------------------------------------------------------------------
// The program's flat 32-bit address space: linear addresses below 1 MiB are
// conventional memory (the video window at 0xA0000 is not plain memory); Allocate
// hands out blocks of extended memory above it, 16-byte aligned and zero-filled.
void* Allocate(size_t bytes);  // nullptr on failure
void Free(void* block);
uint8_t* Linear(uint32_t address, uint32_t length = 1);  // nullptr if not plain memory
uint32_t LinearOf(const void* pointer);  // the address of a pointer into memory
void FillMemory(void* destination, uint8_t value, size_t count);

// Stores by linear address: plain memory, or the video window, whose stores go to
// every plane the Map Mask enables. Other addresses are ignored.
void StoreByte(uint32_t address, uint8_t value);
void StoreWord(uint32_t address, uint16_t value);
void StoreDword(uint32_t address, uint32_t value);

// The video window with exactly one plane enabled for writing (and chain-4 off):
// the plane itself, so the renderer's stores are plain byte stores. Index it with
// window offsets 0..0xFFFF. nullptr when the Map Mask does not select one plane.
// Valid until the next write to the sequencer.
uint8_t* VideoPlane();

// --- Interrupts -----------------------------------------------------------------------
struct Vector {
  uint16_t selector;
  uint32_t offset;
};
using Handler = void (*)();
// The program's code selector and this handler's offset: what SetVector installs.
Vector HandlerAddress(Handler handler);
Vector GetVector(uint8_t number);
void SetVector(uint8_t number, Vector vector);
// Bracket the body of every interrupt handler: entry saves the interrupted state and
// makes the program's data addressable, exit restores it.
void EnterHandler();
void LeaveHandler();

void DisableInterrupts();
void EnableInterrupts();
bool InterruptsEnabled();
// Sleeps until an interrupt has been taken (the processor's HLT).
void WaitForInterrupt();
// A cheap interrupt point for long computations.
void Poll();

// --- Ports ----------------------------------------------------------------------------
void PortWriteByte(uint16_t port, uint8_t value);
void PortWriteWord(uint16_t port, uint16_t value);  // low byte to port, high to port + 1
uint8_t PortReadByte(uint16_t port);

// --- Time -----------------------------------------------------------------------------
void Delay(uint32_t milliseconds);

// --- DPMI (interrupt 0x31) ------------------------------------------------------------
struct DpmiRegisters {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0;
  bool carry = false;
};
// Function 0x0100, allocate DOS memory: BX paragraphs in; out AX segment, DX selector,
// or carry set with AX error code 8 and BX the largest block available.
// Function 0x0101, free DOS memory: DX selector.
void Dpmi(DpmiRegisters& registers);

// --- Video BIOS -------------------------------------------------------------------------
void VideoSetMode(uint8_t mode);  // interrupt 0x10, function 0

// --- Ending -----------------------------------------------------------------------------
// Writes "ABNORMAL TERMINATION\r\n" to the console and ends the program with exit
// status 255.
[[noreturn]] void AbnormalTermination();
// Ends the program with `status` from anywhere (what returning from the entry does).
[[noreturn]] void Exit(int status);

}  // namespace platform
