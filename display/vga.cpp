// vga.cpp -- the vga module: mode set, plane selection, display start, retrace waits, pixels, DAC uploads.
#include "display/vga.h"

#include "core/world.h"
#include "display/fader.h"
#include "platform/platform.h"

namespace {

constexpr uint8_t kMode13h = 0x13;    // video BIOS mode: 320 x 200, 256 colours
constexpr uint8_t kTextMode80 = 0x02;  // video BIOS mode: 80 x 25 text
constexpr uint32_t kRowBytes = 80;     // one row of one plane
constexpr uint32_t kPlaneDwords = 2 * kPageBytes / 4;  // both pages of one plane

// A 16-bit write to an index port: the index in the low byte, the value in the high.
void WriteIndexed(uint16_t port, uint8_t index, uint8_t value) {
  platform::PortWriteWord(port, static_cast<uint16_t>(value << 8 | index));
}

void SetMapMask(uint8_t mask) { WriteIndexed(SC_INDEX, SC_MAP_MASK, mask); }

// Every DAC entry from 8-bit components in DAC order, shown as their top 6 bits.
void UploadPalette(const uint8_t (&components)[kPaletteBytes]) {
  platform::PortWriteByte(DAC_WRITE_INDEX, 0);
  for (uint8_t c : components) platform::PortWriteByte(DAC_DATA, c >> 2);
}

}  // namespace

void SetGraphicsMode() {
  platform::VideoSetMode(kMode13h);                    // chain-4, memory cleared, default palette
  WriteIndexed(SC_INDEX, SC_MEMORY_MODE, 0x06);        // chain-4 off, odd/even off, extended memory
  WriteIndexed(CRTC_INDEX, CRTC_MODE_CONTROL, 0xE3);   // byte addressing
  WriteIndexed(CRTC_INDEX, CRTC_UNDERLINE, 0x00);      // doubleword addressing off
  SelectAllPlanes();
  platform::PortWriteByte(CRTC_INDEX, CRTC_MAX_SCAN_LINE);
  const uint8_t maxScan = platform::PortReadByte(CRTC_DATA);
  platform::PortWriteByte(CRTC_DATA, maxScan & 0x70);  // one scan line per row: 400 rows
  platform::PortWriteByte(SC_INDEX, SC_MEMORY_MODE);
  platform::PortWriteByte(SC_DATA, 0x05);
}

void SetTextMode() { platform::VideoSetMode(kTextMode80); }

void ClearScreen() {
  SelectAllPlanes();
  for (uint32_t i = 0; i < kPlaneDwords; ++i) platform::StoreDword(kWindowStart + 4 * i, 0);
}

void BlackPalette() {
  platform::PortWriteByte(DAC_WRITE_INDEX, 0);
  for (int i = 0; i < kPaletteBytes; ++i) platform::PortWriteByte(DAC_DATA, 0);
}

void SelectPlane(int32_t plane) { SetMapMask(static_cast<uint8_t>(1u << (plane & 3))); }

void SelectAllPlanes() { SetMapMask(0x0F); }

void SetDisplayStart(uint32_t offset) {
  platform::PortWriteByte(CRTC_INDEX, CRTC_START_HIGH);
  platform::PortWriteByte(CRTC_DATA, static_cast<uint8_t>(offset >> 8));
  platform::PortWriteByte(CRTC_INDEX, CRTC_START_LOW);
  platform::PortWriteByte(CRTC_DATA, static_cast<uint8_t>(offset));
}

void WaitDisplayActive() {
  while (platform::PortReadByte(INPUT_STATUS_1) & STATUS_RETRACE) {
  }
}

void WaitRetraceStart() {
  while (!(platform::PortReadByte(INPUT_STATUS_1) & STATUS_RETRACE)) {
  }
}

void PutPixel(int32_t x, int32_t y, int32_t colour) {
  const uint32_t offset = kRowBytes * static_cast<uint32_t>(y) + (static_cast<uint32_t>(x) >> 2);
  const uint32_t address = static_cast<uint32_t>(PlayerState.drawPage) + offset;
  SetMapMask(static_cast<uint8_t>(1u << (x & 3)));
  platform::StoreByte(address, static_cast<uint8_t>(colour));
}

void UploadFadePalette() {
  platform::PortWriteByte(DAC_WRITE_INDEX, 0);
  for (int32_t a : FadeAccumulators) platform::PortWriteByte(DAC_DATA, static_cast<uint8_t>(a >> 7));
}

void UploadScenePalette() { UploadPalette(ScenePalette); }

void UploadTargetPalette() { UploadPalette(TargetPalette); }

// --- Offered, not called by the program ---------------------------------------------------

void SelectPlanePair(int32_t n) { SetMapMask((n & 1) ? 0x0C : 0x03); }

void SetChainedMode() { platform::VideoSetMode(kMode13h); }

void PutPixelChained(int32_t x, int32_t y, int32_t colour) {
  platform::StoreByte(kWindowStart + 320u * static_cast<uint32_t>(y) + static_cast<uint32_t>(x),
                      static_cast<uint8_t>(colour));
}

void StoreRecordByte(uint32_t index, uint32_t base, uint32_t value) {
  platform::StoreByte(base + 16 * index, static_cast<uint8_t>(value));
}

void StoreRecordWord(uint32_t index, uint32_t base, uint32_t value) {
  platform::StoreWord(base + 16 * index, static_cast<uint16_t>(value));
}
