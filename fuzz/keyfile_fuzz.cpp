// keyfile_fuzz.cpp -- grotto's key-file parser on any text: what it accepts has stamps a
// run can follow (in order, none after the end, times within the longest run), and what
// the writer writes of it reads back the same.
#include <cstdint>
#include <string>

#include "fuzz/harness.h"
#include "host/session/keyfile.h"
#include "host/session/program_facts.h"

// Feeds the input to ParseKeyFile as the text of a file called "fuzz.keys". A refusal only has to
// carry an error that starts with that name; an accepted file has its bytes, presses and session
// end checked, then goes through KeyFileWriter to a scratch file and back through ReadKeyFile for
// comparison. A failed expectation aborts the process, so a refusal and a full pass both return 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  host::KeyFile keys;
  std::string error;
  if (!host::ParseKeyFile(text, "fuzz.keys", keys, error)) {
    fuzz::Expect(error.rfind("fuzz.keys:", 0) == 0, "a refused key file without its name and line");
    return 0;
  }
  const pc::Nanos latest = host::TickTime(host::kMaxTicks);
  // Checked before the loop, which indexes byteLines with the positions of bytes.
  fuzz::Expect(keys.byteLines.size() == keys.bytes.size(), "a byte without its line");
  for (size_t i = 0; i < keys.bytes.size(); ++i) {
    const host::KeyByte& b = keys.bytes[i];
    fuzz::Expect(b.point > 0 && b.time <= latest, "a byte stamp out of range");
    if (i > 0) {
      // Neighbouring bytes may share a point or a time, but their line numbers must strictly rise.
      fuzz::Expect(b.point >= keys.bytes[i - 1].point && b.time >= keys.bytes[i - 1].time, "bytes out of order");
      fuzz::Expect(keys.byteLines[i] > keys.byteLines[i - 1], "byte lines out of order");
    }
    if (keys.end) fuzz::Expect(b.point <= keys.end->point && b.time <= keys.end->time, "a byte after the end");
    fuzz::Expect(host::LateByteError(keys, i, b.point).rfind("fuzz.keys:" + std::to_string(keys.byteLines[i]) + ":", 0) == 0,
                 "a late byte's message without its line");
  }
  for (const host::KeyPress& p : keys.presses) {
    fuzz::Expect(!p.make.empty() && !p.brk.empty() && p.duration > 0 && p.tick <= host::kMaxTicks &&
                     p.duration <= host::kMaxTicks,
                 "a press out of range");
  }
  for (bool replay : {false, true}) {
    if (std::optional<host::SessionEnd> end = host::EndOfSession(keys, replay)) {
      // Allows one second beyond latest; the lower bound catches a sum that wrapped round to a
      // small value.
      fuzz::Expect(end->time >= 1'000'000'000 && end->time <= latest + 1'000'000'000, "the end of the session wrapped");
      fuzz::Expect(end->line > 0, "the end of the session without its line");
    }
  }

  // The writer's text of what was read (presses are a script's, not a recording's).
  const std::string path = fuzz::Scratch() + "/again.keys";
  host::KeyFileWriter writer;
  // The defaults written for a missing version or sound card are also what the final comparison
  // expects.
  const std::string version = keys.version.empty() ? "0" : keys.version;
  fuzz::Expect(writer.open(path, version, keys.soundCard.value_or(true), error), "the writer cannot open");
  for (const host::DataFileSum& f : keys.files) writer.file(f);
  for (const host::KeyByte& b : keys.bytes) writer.byte(b);
  if (keys.end) writer.end(*keys.end);
  fuzz::Expect(writer.close(error), "the writer failed");
  host::KeyFile again;
  fuzz::Expect(host::ReadKeyFile(path, again, error), "the writer's key file does not read back");
  // byteLines is left out, since the rewritten text need not keep the input's line numbers.
  fuzz::Expect(again.version == version && again.soundCard == keys.soundCard.value_or(true) &&
                   again.files == keys.files && again.bytes == keys.bytes && again.end == keys.end,
               "a key file reads back changed from the writer's text");
  return 0;
}
