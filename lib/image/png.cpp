// png.cpp -- libpng reading and writing behind setjmp error handling and size limits.
#include "lib/image/png.h"
#include "lib/image/png_checks.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

#include "lib/files/output.h"

namespace image {
namespace {

// What one libpng call chain works on. The functions that call setjmp keep only this
// record and trivially destructible locals, so a longjmp out of libpng skips no
// destructor; anything with a destructor lives in the caller.
struct PngState {
  FILE* file = nullptr;           // reading
  files::OutputFile* out = nullptr;  // writing
  png_structp png = nullptr;
  png_infop info = nullptr;
  char message[256] = {};
  char warning[128] = {};  // the last warning: libpng explains some errors in one
};

void OnError(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngState*>(png_get_error_ptr(png));
  const char* text = message ? message : "libpng error";
  if (state->warning[0]) {
    std::snprintf(state->message, sizeof state->message, "%s (%s)", text, state->warning);
  } else {
    std::snprintf(state->message, sizeof state->message, "%s", text);
  }
  png_longjmp(png, 1);
}

void OnWarning(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(state->warning, sizeof state->warning, "%s", message ? message : "");
}

void ReadFromFile(png_structp png, png_bytep data, size_t length) {
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  if (std::fread(data, 1, length, state->file) != length) {
    png_error(png, std::ferror(state->file) ? "read error" : "the file ends early (truncated)");
  }
}

// A failed write is kept by the output file and reported when it is committed.
void WriteToFile(png_structp png, png_bytep data, size_t length) {
  static_cast<PngState*>(png_get_io_ptr(png))->out->write(data, length);
}

void FlushFile(png_structp) {}

// Reads the header and applies the expansions; fills the shape and returns the byte
// count of one row, or 0 with the reason in state.message.
size_t ReadHeader(PngState& s, int& width, int& height, int& channels, int& bitDepth) {
  if (setjmp(png_jmpbuf(s.png))) return 0;
  png_set_user_limits(s.png, kMaxPngSide, kMaxPngSide);
  png_set_chunk_malloc_max(s.png, kMaxChunkBytes);
  // Every chunk but IHDR, PLTE, tRNS, IDAT and IEND is skipped unread, so no text,
  // profile or other ancillary chunk can make libpng allocate what it declares (or
  // inflate what it holds); a critical chunk libpng does not know is still an error.
  png_set_keep_unknown_chunks(s.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_read_fn(s.png, &s, ReadFromFile);
  png_set_sig_bytes(s.png, 8);
  png_read_info(s.png, s.info);

  png_uint_32 w = 0, h = 0;
  int depth = 0, colourType = 0, interlace = 0;
  png_get_IHDR(s.png, s.info, &w, &h, &depth, &colourType, &interlace, nullptr, nullptr);
  if (static_cast<int64_t>(w) * h > kMaxPngPixels) {
    std::snprintf(s.message, sizeof s.message, "image of %ux%u pixels is larger than the limit of %lld pixels",
                  static_cast<unsigned>(w), static_cast<unsigned>(h), static_cast<long long>(kMaxPngPixels));
    return 0;
  }
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(s.png);
  if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(s.png);
  if (png_get_valid(s.png, s.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(s.png);
  if (interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(s.png);
  png_read_update_info(s.png, s.info);

  width = static_cast<int>(w);
  height = static_cast<int>(h);
  channels = png_get_channels(s.png, s.info);
  bitDepth = png_get_bit_depth(s.png, s.info);
  size_t rowBytes = png_get_rowbytes(s.png, s.info);
  if (channels < 1 || channels > 4 || (bitDepth != 8 && bitDepth != 16) ||
      rowBytes != static_cast<size_t>(width) * channels * (bitDepth / 8)) {
    std::snprintf(s.message, sizeof s.message, "unsupported PNG layout (%d channels of %d bits)", channels,
                  bitDepth);
    return 0;
  }
  return rowBytes;
}

bool ReadRows(PngState& s, png_bytep* rows) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  png_read_image(s.png, rows);
  return true;
}

bool WriteRows(PngState& s, int width, int height, int channels, int bitDepth, png_bytep* rows) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  static const int kColourTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                     PNG_COLOR_TYPE_RGB_ALPHA};
  png_set_write_fn(s.png, &s, WriteToFile, FlushFile);
  png_set_IHDR(s.png, s.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bitDepth,
               kColourTypes[channels - 1], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(s.png, s.info);
  png_write_image(s.png, rows);
  png_write_end(s.png, nullptr);
  return true;
}

// Shared by both WritePng forms: `bytes` holds the rows packed at `bitDepth`
// (16-bit samples big-endian, as PNG stores them). libpng copies each row before it
// transforms or filters it, so the rows are only read.
bool WriteBytes(const std::string& path, int width, int height, int channels, int bitDepth,
                const uint8_t* bytes, std::string& error) {
  files::OutputFile out;
  if (!out.open(path, error)) return false;
  PngState s;
  s.out = &out;
  s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, OnError, OnWarning);
  if (s.png) s.info = png_create_info_struct(s.png);
  bool ok = false;
  if (s.png && s.info) {
    size_t rowBytes = static_cast<size_t>(width) * channels * (bitDepth / 8);
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(bytes + rowBytes * y);
    ok = WriteRows(s, width, height, channels, bitDepth, rows.data());
    if (!ok) error = path + ": " + s.message;
  } else {
    error = path + ": out of memory";
  }
  png_destroy_write_struct(&s.png, s.info ? &s.info : nullptr);
  if (!ok) return false;  // the output file, abandoned, leaves the target as it was
  return out.commit(error);
}

}  // namespace

bool ReadPng(const std::string& path, Image& out, std::string& error) {
  out = Image{};
  PngState s;
  s.file = files::OpenRegularFile(path, error);
  if (!s.file) return false;
  unsigned char signature[8] = {};
  size_t got = std::fread(signature, 1, sizeof signature, s.file);
  if (got != sizeof signature || png_sig_cmp(signature, 0, sizeof signature) != 0) {
    std::fclose(s.file);
    error = path + (got == 0 ? ": the file is empty, not a PNG image" : ": not a PNG image (bad signature)");
    return false;
  }
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, OnError, OnWarning);
  if (s.png) s.info = png_create_info_struct(s.png);
  bool ok = false;
  if (s.png && s.info) {
    int width = 0, height = 0, channels = 0, bitDepth = 0;
    size_t rowBytes = ReadHeader(s, width, height, channels, bitDepth);
    if (rowBytes > 0) {
      std::vector<uint8_t> bytes(rowBytes * height);
      std::vector<png_bytep> rows(static_cast<size_t>(height));
      for (int y = 0; y < height; ++y) rows[y] = bytes.data() + rowBytes * y;
      if (ReadRows(s, rows.data())) {
        out.width = width;
        out.height = height;
        out.channels = channels;
        out.bitDepth = bitDepth;
        size_t count = static_cast<size_t>(width) * height * channels;
        out.samples.resize(count);
        if (bitDepth == 16) {
          for (size_t i = 0; i < count; ++i) out.samples[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
        } else {
          for (size_t i = 0; i < count; ++i) out.samples[i] = bytes[i];
        }
        ok = true;
      }
    }
    if (!ok) error = path + ": " + (s.message[0] ? s.message : "unreadable PNG");
  } else {
    error = path + ": out of memory";
  }
  png_destroy_read_struct(&s.png, s.info ? &s.info : nullptr, nullptr);
  std::fclose(s.file);
  return ok;
}

bool WritePng(const std::string& path, int width, int height, int channels, const uint8_t* data,
              std::string& error) {
  if (!CheckPixels(path, width, height, channels, data, error)) return false;
  return WriteBytes(path, width, height, channels, 8, data, error);
}

bool WritePng(const std::string& path, const Image& img, std::string& error) {
  if (!CheckShape(path, img.width, img.height, img.channels, error)) return false;
  if (img.bitDepth != 8 && img.bitDepth != 16) {
    error = path + ": bit depth " + std::to_string(img.bitDepth) + " is neither 8 nor 16";
    return false;
  }
  if (!CheckSampleCount(path, img, error)) return false;
  size_t count = img.samples.size();
  std::vector<uint8_t> bytes(count * (img.bitDepth / 8));
  for (size_t i = 0; i < count; ++i) {
    if (img.bitDepth == 16) {
      bytes[2 * i] = static_cast<uint8_t>(img.samples[i] >> 8);
      bytes[2 * i + 1] = static_cast<uint8_t>(img.samples[i]);
    } else {
      bytes[i] = static_cast<uint8_t>(img.samples[i]);
    }
  }
  return WriteBytes(path, img.width, img.height, img.channels, img.bitDepth, bytes.data(), error);
}

}  // namespace image
