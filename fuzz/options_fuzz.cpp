// options_fuzz.cpp -- grotto's command line on any arguments (the input split at NUL
// bytes): what it accepts lies within the ranges the hosts rely on, and what it refuses
// has a reason.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "host/media/encoder.h"
#include "host/session/options.h"

namespace {
// Counts the program name too, so at most 63 arguments follow it.
constexpr size_t kMaxArguments = 64;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words(1, "grotto");
  std::string word;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != 0) {
      word += static_cast<char>(data[i]);
    } else {
      // An empty word is kept, so two NULs in a row pass an empty argument.
      words.push_back(word);
      word.clear();
    }
  }
  // The bytes after the last NUL are a word too: "a", NUL, "b" gives grotto, a, b, while empty
  // input leaves the program name alone.
  if (size > 0) words.push_back(word);
  // To libFuzzer, -1 means the input is not added to the corpus.
  if (words.size() > kMaxArguments) return -1;
  std::vector<char*> argv;
  // Pointers are taken only once words has stopped growing, since a reallocation could leave them
  // dangling.
  for (std::string& w : words) argv.push_back(w.data());
  // As for main, the closing null is not counted in the argc passed below.
  argv.push_back(nullptr);

  host::Options o;
  std::string error;
  if (!host::ParseOptions(static_cast<int>(words.size()), argv.data(), o, error)) {
    fuzz::Expect(!error.empty(), "a refused command line without a reason");
    return 0;
  }
  fuzz::Expect(o.ticks <= host::kMaxTicks, "--ticks past its range");
  for (const host::KeyPress& p : o.presses) {
    fuzz::Expect(!p.make.empty() && p.make.size() == p.brk.size() && p.duration >= 1 &&
                     p.duration <= host::kMaxTicks && p.tick <= host::kMaxTicks,
                 "a press out of range");
  }
  for (const host::Screenshot& s : o.screenshots) {
    fuzz::Expect(s.tick <= host::kMaxTicks && !s.path.empty(), "a screenshot out of range");
  }
  fuzz::Expect(o.scale >= 0 && o.scale <= 16, "--scale past its range");
  // Width and height are both zero or both set; the headless host tests only the width before
  // scaling to both.
  fuzz::Expect((o.screenshotWidth == 0) == (o.screenshotHeight == 0) && o.screenshotWidth <= 8192 &&
                   o.screenshotHeight <= 8192,
               "--screenshot-size past its range");
  const host::VideoSize v = o.videoSize;
  fuzz::Expect(v.width > 0 && v.height > 0 && v.width % 2 == 0 && v.height % 2 == 0, "an odd or empty video size");
  // Widened first, so the product cannot overflow int before it is compared.
  fuzz::Expect(int64_t{v.width} * v.height <= host::kMaxVideoPixels, "a video size past what the encoder takes");
  fuzz::Expect(o.keys.empty() || o.replay.empty(), "--keys and --replay both");
  return 0;
}
