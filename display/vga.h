// vga.h -- the vga module: the only code that programs the VGA adapter. The 320 x 400
// planar 256-colour mode with two pages, plane selection, the display start, the
// retrace waits, pixels of the draw page, and palette uploads to the DAC.
//
// Frame-buffer layout: four planes; 80 bytes a row, 400 rows a page; page 0 at plane
// offset 0, page 1 at 32000; pixel (x, y) in plane x & 3 at page offset + 80 y + x / 4.
#pragma once

#include <cstdint>

// Adapter ports.
inline constexpr uint16_t SC_INDEX = 0x3C4;      // sequencer index; data at 0x3C5
inline constexpr uint16_t SC_DATA = 0x3C5;
inline constexpr uint16_t CRTC_INDEX = 0x3D4;    // CRT controller index; data at 0x3D5
inline constexpr uint16_t CRTC_DATA = 0x3D5;
inline constexpr uint16_t DAC_WRITE_INDEX = 0x3C8;
inline constexpr uint16_t DAC_DATA = 0x3C9;
inline constexpr uint16_t INPUT_STATUS_1 = 0x3DA;  // bit 3: vertical retrace
inline constexpr uint8_t SC_MAP_MASK = 0x02;
inline constexpr uint8_t SC_MEMORY_MODE = 0x04;
inline constexpr uint8_t CRTC_MAX_SCAN_LINE = 0x09;
inline constexpr uint8_t CRTC_START_HIGH = 0x0C;
inline constexpr uint8_t CRTC_START_LOW = 0x0D;
inline constexpr uint8_t CRTC_UNDERLINE = 0x14;
inline constexpr uint8_t CRTC_MODE_CONTROL = 0x17;
inline constexpr uint8_t STATUS_RETRACE = 0x08;

inline constexpr uint32_t kWindowStart = 0xA0000;  // linear address of the CPU window
inline constexpr int32_t kPageBytes = 32000;       // one page of one plane

void SetGraphicsMode();
void SetTextMode();
void ClearScreen();
void BlackPalette();
void SelectPlane(int32_t plane);        // Map Mask := 1 << (plane & 3)
void SelectAllPlanes();                 // Map Mask := 0x0F
void SetDisplayStart(uint32_t offset);  // low 16 bits: a plane offset
void WaitDisplayActive();
void WaitRetraceStart();
void PutPixel(int32_t x, int32_t y, int32_t colour);
void UploadFadePalette();
void UploadScenePalette();
void UploadTargetPalette();

// Offered by the module; the program does not call them.
void SelectPlanePair(int32_t n);
void SetChainedMode();
void PutPixelChained(int32_t x, int32_t y, int32_t colour);
void StoreRecordByte(uint32_t index, uint32_t base, uint32_t value);
void StoreRecordWord(uint32_t index, uint32_t base, uint32_t value);
