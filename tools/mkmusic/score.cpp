// score.cpp -- parses the score language into one pass of note events and lays the
// passes out as the module's tracks.
#include "tools/mkmusic/score.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <optional>
#include <sstream>

namespace mkmusic {
namespace {

// A word of the score and where it starts.
struct Word {
  std::string text;
  SourceAt at;
};

// A note as the score names it, before it meets an instrument.
struct Pitch {
  // kKey is a MIDI key and needs an instrument with a known pitch; kHome ('x') plays the
  // instrument's home note and kRaw ('n41') a number of the note table, so both work on unpitched
  // instruments too. kNone is a rest or an effect alone.
  enum Kind { kNone, kKey, kHome, kRaw } kind = kNone;
  int value = 0;
};

struct Token {
  int row = 0;  // within its phrase
  Pitch pitch;
  // Points at an element of the score's instrument list, so that list must keep its elements in
  // place while Instrument adds more.
  const ScoreInstrument* instrument = nullptr;  // set by '=NAME'
  int volume = -1;                              // -1: the track's volume
  uint8_t effect = 0;
  int param1 = 0, param2 = 0;
  bool glide = false;  // '&': slide to the pitch from the note that sounds, over param2 blocks
  SourceAt at;
};

// The words are kept as read and turned into tokens by ParsePhrase at the first use in the form.
// Until then the bar length need not be known, so 'bar' may come after the phrases; the tokens of
// a phrase that no played section uses are not checked.
struct Phrase {
  std::vector<Word> body;
  SourceAt at;
  bool parsed = false;
  std::vector<Token> tokens;
  int rows = 0;
};

// One track's line in a section. The track is kept by name and looked up when the form is laid
// out, so it may be defined further down.
struct Part {
  Word track;
  std::vector<Word> refs;
};

struct SectionText {
  int bars = 0;
  std::vector<Part> parts;
};

// The statements; anything else inside a section is a track's line.
const std::vector<std::string> kKeywords = {"speed", "bar",    "passes",  "gain", "track",
                                            "echo",  "phrase", "section", "form", "wave"};

constexpr int kGlideBlocks = 2;  // a glide's length when its token gives none
constexpr int kWaveHome = 41;    // a WAV instrument's home note: about one byte per output sample

// Note letters and their pitch classes, semitones above C.
constexpr std::string_view kNoteLetters = "CDEFGAB";
constexpr int kPitchClasses[] = {0, 2, 4, 5, 7, 9, 11};

// Accepts digits alone, six at most, so the largest value is 999999 and the int cannot overflow; a
// sign or an empty text gives nullopt.
std::optional<int> Number(std::string_view s) {
  if (s.empty() || s.size() > 6) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::optional<int> Percent(std::string_view s) {
  if (s.size() < 2 || s.back() != '%') return std::nullopt;
  return Number(s.substr(0, s.size() - 1));
}

// A note name such as C4, F#3 or Bb2 as a MIDI key (C4 = 60), read from s[at] on.
std::optional<int> NoteKey(std::string_view s, size_t& at) {
  size_t letter = at < s.size() ? kNoteLetters.find(s[at]) : std::string_view::npos;
  if (letter == std::string_view::npos) return std::nullopt;
  int pitchClass = kPitchClasses[letter];
  ++at;
  if (at < s.size() && (s[at] == '#' || s[at] == 'b')) pitchClass += s[at++] == '#' ? 1 : -1;
  if (at >= s.size() || !std::isdigit(static_cast<unsigned char>(s[at]))) return std::nullopt;
  // The octave is one digit: C4 is 12 * (4 + 1) + 0 = 60 and Bb2 is 12 * 3 + 11 - 1 = 46. On
  // failure `at` may already have moved, so a caller that needs the old place must restore it.
  return 12 * (s[at++] - '0' + 1) + pitchClass;
}

SourceAt After(SourceAt at, size_t columns) { return {at.line, at.column + static_cast<int>(columns)}; }

// Works in two stages. Run first reads the lines, and Statement stores tracks, phrases, sections
// and the form; with the names known, Run then walks the form and Place writes the notes into
// score_.pass. One Reader serves one text, as its maps and sounding_ are not reset.
class Reader {
 public:
  Reader(std::string_view text, Score& score) : text_(text), score_(score) {}
  bool Run(std::string& error);

 private:
  bool Statement(const std::vector<Word>& words, SourceAt lineEnd);
  bool ParsePhrase(const std::string& name, Phrase& p);
  bool ParseToken(const Word& word, Token& t, int& rows);
  bool Place(const ScoreTrack& track, const std::string& sectionName, int sectionRow, const Part& part, int rows);
  const ScoreInstrument* Instrument(const std::string& key, SourceAt at);
  // Keeps the first message, the one closest to the cause, and returns false so that a caller can
  // return the call itself. The layout loop in Run detects a failure by error_ alone.
  bool Fail(SourceAt at, const std::string& message) {
    if (error_.empty()) error_ = score_.Located(at, message);
    return false;
  }

  std::string_view text_;
  Score& score_;
  std::string error_;
  std::map<std::string, Phrase> phrases_;
  std::map<std::string, SectionText> sections_;
  std::vector<Word> formNames_;
  SourceAt formAt_;
  std::string lastPhrase_, currentSection_;
  // Carried on from section to section as the form is laid out, so a glide may open a section and
  // start from the last note of the one before.
  std::map<int, int> sounding_;  // per track: MIDI key of the note that sounds, -1 if not a named note
};

// Scales a volume by the score's gain; false if it leaves 0..63.
bool Gain(const Score& score, int& volume) {
  // Rounds to the nearest level and does not clip: at 150%, 42 becomes 63 and passes, while 43
  // becomes 64.5, rounds to 65 and is refused. `volume` is overwritten in both cases.
  volume = static_cast<int>(std::lround(volume * score.gainPercent / 100.0));
  return volume <= kMaxVolume;
}

bool Reader::Run(std::string& error) {
  std::istringstream in{std::string(text_)};
  std::string raw;
  int line = 0;
  while (std::getline(in, raw)) {
    ++line;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    // A comment starts with '#' at the start of a word ("C#4" is a note).
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(raw[i - 1])))) {
        raw.resize(i);
        break;
      }
    }
    std::vector<Word> w;
    for (size_t i = 0; i < raw.size();) {
      if (std::isspace(static_cast<unsigned char>(raw[i]))) {
        ++i;
        continue;
      }
      size_t from = i;
      while (i < raw.size() && !std::isspace(static_cast<unsigned char>(raw[i]))) ++i;
      w.push_back({raw.substr(from, i - from), {line, static_cast<int>(from) + 1}});
    }
    // An empty or comment line leaves here before lastPhrase_ is cleared, so it may stand between
    // a phrase and its '|' lines.
    if (w.empty()) continue;
    if (w[0].text[0] == '|') {
      if (lastPhrase_.empty()) {
        Fail(w[0].at, "a bar line that continues no phrase; expected it on the line after a phrase or its continuation");
        error = error_;
        return false;
      }
      // The bar lines go into the body with the notes, so ParsePhrase can check each one; the
      // words keep their own positions, so messages name the real line.
      std::vector<Word>& body = phrases_[lastPhrase_].body;
      body.insert(body.end(), w.begin(), w.end());
      continue;
    }
    lastPhrase_.clear();
    if (!Statement(w, {line, static_cast<int>(raw.size()) + 1})) {
      error = error_;
      return false;
    }
  }
  const SourceAt end{line + 1, 1};
  auto missing = [&](const std::string& what) {
    error = score_.Located(end, what);
    return false;
  };
  if (score_.speed < 1) return missing("the score sets no speed; expected a line 'speed N', N from 1 to 255");
  if (score_.bar < 1) return missing("the score sets no bar length; expected a line 'bar N'");
  if (formNames_.empty()) return missing("the score has no form; expected a line 'form SECTION ...'");

  // Lay out one pass.
  int row = 0;
  // The form is walked once and gives one pass; a section named twice is placed twice, at
  // different rows. `row` is the pass row on which a section starts: after sections of 64 and 32
  // rows the third starts on row 96.
  for (const Word& name : formNames_) {
    auto s = sections_.find(name.text);
    if (s == sections_.end()) {
      Fail(name.at, "unknown section '" + name.text + "'; expected a section defined in the score");
      break;
    }
    int rows = s->second.bars * score_.bar;
    for (const Part& part : s->second.parts) {
      const ScoreTrack* track = nullptr;
      for (const ScoreTrack& t : score_.tracks)
        if (t.name == part.track.text) track = &t;
      if (!track) {
        Fail(part.track.at, "unknown track '" + part.track.text + "'; expected a track defined by 'track'");
        break;
      }
      if (track->echoOf >= 0) {
        Fail(part.track.at, "track '" + part.track.text + "' is an echo and plays no phrases; expected a track defined by 'track'");
        break;
      }
      if (!Place(*track, name.text, row, part, rows)) break;
    }
    // The breaks above leave just the loop over the parts, so the error is tested again here to
    // stop the form.
    if (!error_.empty()) break;
    score_.form.push_back({name.text, row, rows});
    row += rows;
  }
  if (!error_.empty()) {
    error = error_;
    return false;
  }
  score_.passRows = row;
  return true;
}

const ScoreInstrument* Reader::Instrument(const std::string& key, SourceAt at) {
  for (const ScoreInstrument& in : score_.instruments)
    if (in.key == key) return &in;
  const InstrumentRecipe* recipe = FindInstrument(key);
  if (!recipe) {
    Fail(at, "unknown instrument '" + key + "'; expected one of the synthesized instruments or a 'wave' defined before");
    return nullptr;
  }
  // Events name an instrument by its slot, so two in one slot could not be told apart. A recipe
  // brings its own slot number, which is why the message asks the other instrument to move.
  for (const ScoreInstrument& in : score_.instruments) {
    if (in.number == recipe->number) {
      Fail(at, "instrument '" + key + "' lives in slot " + std::to_string(recipe->number) + ", which '" + in.key +
                   "' already takes; expected another slot for '" + in.key + "'");
      return nullptr;
    }
  }
  ScoreInstrument in;
  in.number = recipe->number;
  in.key = recipe->key;
  in.name = recipe->name;
  in.pitched = recipe->pitched;
  in.transpose = recipe->transpose;
  in.home = recipe->home;
  in.recipe = recipe;
  in.at = at;
  score_.instruments.push_back(in);
  return &score_.instruments.back();
}

bool Reader::Statement(const std::vector<Word>& w, SourceAt lineEnd) {
  const std::string& key = w[0].text;
  auto wordAt = [&](size_t i) { return i < w.size() ? w[i].at : lineEnd; };
  // A missing word is treated like one that is not a number: it is reported as 'nothing' at the
  // line's end. `out` keeps its old value on failure.
  auto number = [&](size_t i, int lo, int hi, int& out, const char* what) {
    std::optional<int> v = i < w.size() ? Number(w[i].text) : std::nullopt;
    if (!v || *v < lo || *v > hi) {
      std::string found = i < w.size() ? "'" + w[i].text + "'" : "nothing";
      return Fail(wordAt(i), std::string(what) + " is " + found + "; expected a whole number " + std::to_string(lo) + ".." +
                                 std::to_string(hi));
    }
    out = *v;
    return true;
  };
  auto count = [&](size_t n, const char* form) {
    if (w.size() == n) return true;
    return Fail(wordAt(std::min(w.size(), n)), "'" + key + "' with " + std::to_string(w.size() - 1) + " values; expected " + form);
  };
  auto trackName = [&](const Word& name, int number) {
    for (const ScoreTrack& t : score_.tracks) {
      if (t.name == name.text) return Fail(name.at, "track name '" + name.text + "' is taken; expected a new name");
      if (t.number == number)
        return Fail(wordAt(1), "track " + std::to_string(number) + " is defined twice; expected each of 0..31 once");
    }
    return true;
  };
  // Inside a section a line is a statement if its first word is a keyword, so a track named 'bar'
  // or 'echo' could not be played. Whether the track exists is not checked here but in Run.
  if (!currentSection_.empty() && std::find(kKeywords.begin(), kKeywords.end(), key) == kKeywords.end()) {
    SectionText& section = sections_[currentSection_];
    for (const Part& p : section.parts)
      if (p.track.text == key)
        return Fail(w[0].at, "track '" + key + "' plays twice in section '" + currentSection_ + "'; expected one line per track");
    section.parts.push_back({w[0], std::vector<Word>(w.begin() + 1, w.end())});
    return true;
  }
  // A statement other than 'section' ends the open section; 'section' puts its own name into
  // currentSection_ below.
  if (key != "section") currentSection_.clear();
  if (key == "speed") return count(2, "'speed N'") && number(1, 1, 255, score_.speed, "the speed");
  if (key == "bar") return count(2, "'bar N'") && number(1, 1, 256, score_.bar, "the bar length");
  if (key == "passes") return count(2, "'passes N'") && number(1, 1, 65535, score_.passes, "the number of passes");
  if (key == "gain") {
    std::optional<int> percent = w.size() == 2 ? Percent(w[1].text) : std::nullopt;
    if (!percent || *percent < 1 || *percent > 400)
      return Fail(wordAt(1), "a gain of " + (w.size() > 1 ? "'" + w[1].text + "'" : "nothing") + "; expected a percentage 1%..400%");
    score_.gainPercent = *percent;
    return true;
  }
  if (key == "wave") {
    ScoreInstrument in;
    if (w.size() < 4) return Fail(wordAt(w.size()), "'wave' wants more; expected 'wave NAME SLOT FILE.wav [pitch KEY] [base N] [loop START END]'");
    in.key = w[1].text;
    in.name = w[1].text;
    in.at = w[0].at;
    if (!number(2, 0, kInstruments - 1, in.number, "the instrument slot")) return false;
    in.wavPath = w[3].text;
    in.home = kWaveHome;
    std::optional<int> key;
    for (size_t i = 4; i < w.size();) {
      const std::string& option = w[i].text;
      if (option == "pitch" && i + 1 < w.size()) {
        size_t at = 0;
        key = NoteKey(w[i + 1].text, at);
        if (!key || at != w[i + 1].text.size())
          return Fail(w[i + 1].at, "pitch '" + w[i + 1].text + "'; expected a note name such as A4 or C#3");
        i += 2;
      } else if (option == "base") {
        if (!number(i + 1, 1, kNotes - 1, in.home, "the base note")) return false;
        i += 2;
      } else if (option == "loop") {
        int start = 0, end = 0;
        if (!number(i + 1, 0, 99999999, start, "the loop's start") || !number(i + 2, 1, 99999999, end, "the loop's end"))
          return false;
        if (end <= start) return Fail(w[i + 2].at, "a loop ending at " + std::to_string(end) + "; expected an end after its start " + std::to_string(start));
        in.loopStart = start, in.loopEnd = end;
        i += 3;
      } else {
        return Fail(w[i].at, "'" + option + "'; expected 'pitch KEY', 'base N' or 'loop START END'");
      }
    }
    // Done after the loop because 'base' may follow 'pitch'. transpose is what Place subtracts
    // from a MIDI key to get a note number: pitch A4 (69) with home note 41 gives 28, so A4 plays
    // note 41 and A5 (81) note 53.
    if (key) in.pitched = true, in.transpose = *key - in.home;
    // Instrument searches the score before the recipes, so a wave with a recipe's name would hide
    // that recipe.
    if (FindInstrument(in.key)) return Fail(w[1].at, "'" + in.key + "' is a synthesized instrument's name; expected another name");
    for (const ScoreInstrument& other : score_.instruments) {
      if (other.key == in.key) return Fail(w[1].at, "instrument '" + in.key + "' is defined twice; expected a new name");
      if (other.number == in.number)
        return Fail(w[2].at, "slot " + std::to_string(in.number) + " already holds '" + other.key + "'; expected a free slot");
    }
    score_.instruments.push_back(in);
    return true;
  }
  if (key == "track") {
    ScoreTrack t;
    t.at = w[0].at;
    if (!count(5, "'track T NAME INSTRUMENT VOLUME'") || !number(1, 0, kTracks - 1, t.number, "the track number") ||
        !number(4, 0, kMaxVolume, t.volume, "the track's volume"))
      return false;
    t.name = w[2].text;
    if (!trackName(w[2], t.number)) return false;
    t.instrument = Instrument(w[3].text, w[3].at);
    if (!t.instrument) return false;
    score_.tracks.push_back(t);
    return true;
  }
  if (key == "echo") {
    ScoreTrack t;
    t.at = w[0].at;
    if (!count(6, "'echo T NAME SOURCE ROWS PERCENT%'") || !number(1, 0, kTracks - 1, t.number, "the track number") ||
        !number(4, 1, 65535, t.echoRows, "the echo's delay in rows"))
      return false;
    t.name = w[2].text;
    std::optional<int> percent = Percent(w[5].text);
    if (!percent || *percent < 1 || *percent > 100)
      return Fail(w[5].at, "the echo's volume is '" + w[5].text + "'; expected a percentage 1%..100%");
    t.echoPercent = *percent;
    // Accepts tracks defined earlier and no echoes. ArrangeTracks relies on this: it fills the
    // plain tracks first and then makes each echo from a finished source, whatever the order of
    // the echoes.
    for (const ScoreTrack& s : score_.tracks)
      if (s.name == w[3].text && s.echoOf < 0) t.echoOf = s.number;
    if (t.echoOf < 0) return Fail(w[3].at, "the echo's source '" + w[3].text + "'; expected a track defined before it");
    if (!trackName(w[2], t.number)) return false;
    score_.tracks.push_back(t);
    return true;
  }
  if (key == "phrase") {
    if (w.size() < 2) return Fail(lineEnd, "a phrase without a name; expected 'phrase NAME TOKENS...'");
    if (phrases_.count(w[1].text) || w[1].text == "-")
      return Fail(w[1].at, "phrase '" + w[1].text + "' is defined twice; expected a new name");
    Phrase p;
    p.body.assign(w.begin() + 2, w.end());
    p.at = w[1].at;
    phrases_[w[1].text] = p;
    lastPhrase_ = w[1].text;
    return true;
  }
  if (key == "section") {
    SectionText s;
    if (!count(3, "'section NAME BARS'") || !number(2, 1, 4096, s.bars, "the section's length in bars")) return false;
    if (sections_.count(w[1].text)) return Fail(w[1].at, "section '" + w[1].text + "' is defined twice; expected a new name");
    sections_[w[1].text] = s;
    currentSection_ = w[1].text;
    return true;
  }
  if (key == "form") {
    if (!formNames_.empty()) return Fail(w[0].at, "a second form; expected one 'form' line");
    if (w.size() < 2) return Fail(lineEnd, "an empty form; expected 'form SECTION ...'");
    formNames_.assign(w.begin() + 1, w.end());
    return true;
  }
  return Fail(w[0].at, "unknown statement '" + key + "'; expected one of speed, bar, passes, gain, wave, track, echo, phrase, section, form");
}

// Reads left to right with `at` as the cursor, and the parts must come in this order: note, '='
// instrument, '@' volume, effect, '/' rows. C4@40>0:8/2 is key 60 at volume 40, sliding to 0 over
// 8 blocks, and takes 2 rows. `t` must arrive with its default values, because parts that are
// absent are not written.
bool Reader::ParseToken(const Word& word, Token& t, int& rows) {
  const std::string_view s = word.text;
  size_t at = 0;
  auto here = [&] { return After(word.at, at); };
  auto digits = [&](int& out) {
    size_t from = at;
    while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at]))) ++at;
    std::optional<int> v = Number(s.substr(from, at - from));
    if (!v) return false;
    out = *v;
    return true;
  };
  auto pair = [&](int& a, int& b) {
    if (!digits(a) || at >= s.size() || s[at] != ':') return false;
    ++at;
    return digits(b);
  };
  auto noteName = [&] {
    size_t from = at;
    std::optional<int> key = NoteKey(s, at);
    if (!key) {
      at = from;
      return Fail(here(), "a note without its octave; expected a letter, # or b, and an octave digit, as C#4");
    }
    t.pitch = {Pitch::kKey, *key};
    return true;
  };
  rows = 1;
  t.at = word.at;
  // A rest: it sets neither note nor effect, so ParsePhrase moves the row on and stores no token.
  // Nothing but a length may follow it.
  if (s[0] == '.') {
    at = 1;
  } else if (s[0] == '&') {
    at = 1;
    if (!noteName()) return false;
    t.glide = true;
    // param1 stays 0 here: the semitones depend on the note that sounds when the phrase is placed,
    // so Place works them out. The same phrase can thus glide by different amounts in different
    // sections.
    t.effect = kPitchSlide;
    t.param2 = kGlideBlocks;
    if (at < s.size() && s[at] == ':') {
      ++at;
      SourceAt blocksAt = here();
      if (!digits(t.param2) || t.param2 < 1 || t.param2 > 255)
        return Fail(blocksAt, "a glide's length is not 1..255 blocks; expected &NOTE or &NOTE:BLOCKS");
    }
  } else {
    if (kNoteLetters.find(s[0]) != std::string_view::npos) {
      if (!noteName()) return false;
    } else if (s[0] == 'x') {
      t.pitch = {Pitch::kHome, 0};
      at = 1;
    } else if (s[0] == 'n') {
      at = 1;
      t.pitch.kind = Pitch::kRaw;
      if (!digits(t.pitch.value)) return Fail(here(), "'n' without a number; expected a note number such as n41");
    }
    if (at < s.size() && s[at] == '=') {
      SourceAt nameAt = here();
      size_t from = ++at;
      while (at < s.size() && (std::isalnum(static_cast<unsigned char>(s[at])) || s[at] == '_' || s[at] == '-')) ++at;
      if (t.pitch.kind == Pitch::kNone) return Fail(nameAt, "an instrument without a note; expected NOTE=INSTRUMENT");
      t.instrument = Instrument(std::string(s.substr(from, at - from)), After(nameAt, 1));
      if (!t.instrument) return false;
    }
    if (at < s.size() && s[at] == '@') {
      SourceAt volumeAt = here();
      ++at;
      if (t.pitch.kind == Pitch::kNone) return Fail(volumeAt, "a volume without a note; expected NOTE@VOLUME");
      if (!digits(t.volume) || t.volume > kMaxVolume)
        return Fail(After(volumeAt, 1), "a volume out of range; expected @0..@63");
    }
    if (at < s.size() && std::string_view(">^~%").find(s[at]) != std::string_view::npos) {
      SourceAt effectAt = here();
      char kind = s[at++];
      if (kind == '>') {
        t.effect = kVolumeSlide;
        if (!pair(t.param1, t.param2) || t.param1 > kMaxVolume)
          return Fail(effectAt, "a volume slide that cannot be read; expected >LEVEL:BLOCKS, level 0..63");
      } else if (kind == '^') {
        t.effect = kPitchSlide;
        if (at >= s.size() || (s[at] != '-' && s[at] != '+'))
          return Fail(effectAt, "a pitch slide without its direction; expected ^+SEMITONES:BLOCKS or ^-SEMITONES:BLOCKS");
        // `pair` reads digits alone, so the sign is taken first. Place stores the result as a
        // two's complement byte: ^-12:8 becomes 244.
        int sign = s[at++] == '-' ? -1 : 1;
        if (!pair(t.param1, t.param2) || t.param1 > 127)
          return Fail(effectAt, "a pitch slide that cannot be read; expected ^+S:B or ^-S:B, S up to 127");
        t.param1 *= sign;
      } else {
        t.effect = kind == '~' ? kVibrato : kFineVibrato;
        if (!pair(t.param1, t.param2)) return Fail(effectAt, "a vibrato that cannot be read; expected ~DEPTH:SPEED or %DEPTH:SPEED");
        // The limit for '%' is lower because the player in render.cpp reads the fine vibrato's
        // depth as a signed byte, where 128 and up would turn negative.
        if (t.param1 > (kind == '~' ? 255 : 127))
          return Fail(effectAt, std::string("a vibrato depth of ") + std::to_string(t.param1) + "; expected " +
                                    (kind == '~' ? "0..255 for ~" : "0..127 for %"));
      }
      if (t.param2 > 255) return Fail(effectAt, "an effect's second value of " + std::to_string(t.param2) + "; expected 0..255");
      if ((t.effect == kVolumeSlide || t.effect == kPitchSlide) && t.param2 == 0)
        return Fail(effectAt, "a slide over 0 blocks, which does nothing; expected 1..255 blocks");
    }
    if (t.pitch.kind == Pitch::kNone && t.effect == 0)
      return Fail(word.at, "'" + word.text + "' is neither a note nor an effect; expected a note, x, nNN, '.', or an effect");
  }
  if (at < s.size() && s[at] == '/') {
    SourceAt lengthAt = here();
    ++at;
    // At least one row per token gives each event of a phrase a row of its own, on which the
    // strictly increasing rows demanded by ArrangeTracks rest.
    if (!digits(rows) || rows < 1) return Fail(lengthAt, "a length that cannot be read; expected /ROWS, at least 1");
  }
  if (at != s.size()) return Fail(here(), "cannot read '" + std::string(s.substr(at)) + "'; expected the token to end here");
  return true;
}

bool Reader::ParsePhrase(const std::string& name, Phrase& p) {
  // A phrase may be used by several sections and tracks, so the result is kept; its tokens hold
  // rows within the phrase and nothing of the track that plays them.
  if (p.parsed) return true;
  int row = 0;
  for (const Word& word : p.body) {
    // A bar line takes no time but must fall on a multiple of the bar length: with 'bar 16', one
    // after 15 rows is refused. A bar line before the first note passes, as 0 % 16 is 0.
    if (word.text == "|") {
      if (row % score_.bar)
        return Fail(word.at, "a bar line after row " + std::to_string(row) + " of phrase '" + name + "'; expected it on a bar, after a multiple of " +
                                 std::to_string(score_.bar) + " rows");
      continue;
    }
    Token t;
    int rows = 1;
    if (!ParseToken(word, t, rows)) return false;
    t.row = row;
    if (t.pitch.kind != Pitch::kNone || t.effect) p.tokens.push_back(t);
    row += rows;
  }
  // The test for 0 is needed because 0 % bar is 0 too, and an empty phrase would otherwise pass
  // and fill no rows.
  if (row == 0 || row % score_.bar)
    return Fail(p.at, "phrase '" + name + "' lasts " + std::to_string(row) + " rows; expected whole bars of " +
                          std::to_string(score_.bar) + " rows");
  p.rows = row;
  p.parsed = true;
  return true;
}

// Appends to the track's events in row order, since Run calls it section by section and each
// phrase moves `row` on. `events` and `where` grow together: entry i of one belongs to entry i of
// the other, and ArrangeTracks uses that to locate its errors.
bool Reader::Place(const ScoreTrack& track, const std::string& sectionName, int sectionRow, const Part& part, int rows) {
  std::vector<Event>& events = score_.pass[track.number];
  std::vector<SourceAt>& where = score_.passAt[track.number];
  int row = 0;
  for (const Word& ref : part.refs) {
    std::string name = ref.text;
    int times = 1;
    // 'riff*4' plays the phrase four times, and '-*2' is two empty bars.
    if (size_t star = name.find('*'); star != std::string::npos) {
      std::optional<int> n = Number(std::string_view(name).substr(star + 1));
      if (!n || *n < 1) return Fail(After(ref.at, star + 1), "a repeat count that cannot be read; expected NAME*N, N at least 1");
      name = name.substr(0, star), times = *n;
    }
    if (name == "-") {
      row += score_.bar * times;
      continue;
    }
    auto found = phrases_.find(name);
    if (found == phrases_.end()) return Fail(ref.at, "unknown phrase '" + name + "'; expected a phrase defined in the score, or '-'");
    Phrase& p = found->second;
    if (!ParsePhrase(name, p)) return false;
    for (int n = 0; n < times; ++n, row += p.rows) {
      for (const Token& t : p.tokens) {
        const ScoreInstrument& in = t.instrument ? *t.instrument : *track.instrument;
        // Adds the section's start, the phrase's start in it and the token's row in the phrase: 64
        // + 16 + 4 = 84. The sum is tested before the cast to 16 bits, which would wrap 65536 to
        // 0.
        const long eventRow = long{sectionRow} + row + t.row;
        if (eventRow > 0xFFFF) return Fail(t.at, "this note falls on row " + std::to_string(eventRow) + " of the pass; expected a form of at most 65536 rows");
        Event e;
        auto sounding = sounding_.find(track.number);
        if (t.glide) {
          if (sounding == sounding_.end() || sounding->second < 0)
            return Fail(t.at, "a glide with no named note sounding before it on track '" + track.name + "'; expected a note such as A3 first");
          // From A3 (57) to C4 (60) is 3; to E3 (52) it is -5, stored as 251. The event has note
          // 0, so the voice is not restarted and slides on from its present pitch.
          int semitones = t.pitch.value - sounding->second;
          if (semitones == 0) return Fail(t.at, "a glide to the note that sounds; expected another note");
          sounding->second = t.pitch.value;
          events.push_back(Event{static_cast<uint16_t>(eventRow), 0, 0, static_cast<uint8_t>(in.number), kPitchSlide,
                                 static_cast<uint8_t>(semitones & 0xFF), static_cast<uint8_t>(t.param2)});
          where.push_back(t.at);
          continue;
        }
        if (t.pitch.kind != Pitch::kNone) sounding_[track.number] = t.pitch.kind == Pitch::kKey ? t.pitch.value : -1;
        // A slide leaves the voice on another key, from which later glides must count: after
        // C4^+2:4 the sounding key is 62.
        if (t.effect == kPitchSlide && sounding_.count(track.number) && sounding_[track.number] >= 0)
          sounding_[track.number] += t.param1;
        int note = 0;
        switch (t.pitch.kind) {
          case Pitch::kNone: break;
          case Pitch::kHome: note = in.home; break;
          case Pitch::kRaw: note = t.pitch.value; break;
          case Pitch::kKey:
            if (!in.pitched) return Fail(t.at, "instrument '" + in.key + "' has no pitch; expected x or nNN for it");
            note = t.pitch.value - in.transpose;
            break;
        }
        // An event with note 0 starts nothing in the player, so the lowest usable number is 1.
        if (t.pitch.kind != Pitch::kNone && (note < 1 || note >= kNotes))
          return Fail(t.at, "on '" + in.key + "' this is note number " + std::to_string(note) + "; expected a note that maps into 1..79");
        e.note = static_cast<uint8_t>(note);
        int volume = note ? (t.volume >= 0 ? t.volume : track.volume) : 0;
        // A copy, because the token is used again for every repeat and the gain must be applied to
        // its written level each time.
        int param1 = t.param1;
        // The gain scales the target of a volume slide as well, or the fade would end at a level
        // out of proportion to the note. The slide's target is tested only after the note's volume
        // has passed.
        if (!Gain(score_, volume) || (t.effect == kVolumeSlide && !Gain(score_, param1)))
          return Fail(t.at, "a volume of " + std::to_string(t.effect == kVolumeSlide && param1 > kMaxVolume ? t.param1 : volume) +
                                " at a gain of " + std::to_string(score_.gainPercent) + "% is above 63; expected a quieter note or a lower gain");
        e.volume = static_cast<uint8_t>(volume);
        e.instrument = static_cast<uint8_t>(in.number);
        e.effect = t.effect;
        e.param1 = static_cast<uint8_t>(param1 & 0xFF);
        e.param2 = static_cast<uint8_t>(t.param2);
        e.row = static_cast<uint16_t>(eventRow);
        events.push_back(e);
        where.push_back(t.at);
      }
    }
  }
  if (row != rows)
    return Fail(part.track.at, "track '" + track.name + "' fills " + std::to_string(row) + " rows of section '" + sectionName +
                                   "'; expected exactly its " + std::to_string(rows) + " rows");
  return true;
}

}  // namespace

std::string Score::Located(SourceAt at, const std::string& message) const {
  return file + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + ": " + message;
}

bool ParseScore(std::string_view text, const std::string& file, Score& score, std::string& error) {
  score = Score{};
  score.file = file;
  return Reader(text, score).Run(error);
}

// Lays out the plain tracks pass by pass, derives the echoes from them and then checks the result.
// A failure can leave `tracks` partly or wholly filled, so the caller must look at the return
// value before using them.
bool ArrangeTracks(const Score& score, std::array<std::vector<Event>, kTracks>& tracks, std::string& error) {
  std::array<std::vector<SourceAt>, kTracks> where;
  for (auto& t : tracks) t.clear();
  auto fail = [&](SourceAt at, const std::string& message) {
    error = score.Located(at, message);
    return false;
  };
  // The speed takes row 0 of track 0, which is why the notes start on row 1 below: otherwise a
  // note at the start of track 0 would share its row.
  tracks[0].push_back(Event{0, 0, 0, 0, kSetSpeed, static_cast<uint8_t>(score.speed), 0});
  where[0].push_back({});
  for (const ScoreTrack& t : score.tracks) {
    if (t.echoOf >= 0) continue;
    for (int p = 0; p < score.passes; ++p) {
      for (size_t i = 0; i < score.pass[t.number].size(); ++i) {
        Event e = score.pass[t.number][i];
        // The third pass (p = 2) of a 64-row score puts an event of row 5 on row 1 + 2 * 64 + 5 =
        // 134. The sum is a long, so a row past 65535 is caught before the cast.
        long row = 1L + static_cast<long>(p) * score.passRows + e.row;
        if (row > 0xFFFF)
          return fail(score.passAt[t.number][i], "in pass " + std::to_string(p + 1) + " this falls on row " + std::to_string(row) +
                                                     "; expected the music to end by row 65535: fewer passes");
        e.row = static_cast<uint16_t>(row);
        tracks[t.number].push_back(e);
        where[t.number].push_back(score.passAt[t.number][i]);
      }
    }
  }
  for (const ScoreTrack& t : score.tracks) {
    if (t.echoOf < 0) continue;
    for (size_t i = 0; i < tracks[t.echoOf].size(); ++i) {
      Event e = tracks[t.echoOf][i];
      // When the source is track 0 its first event is the speed, which is not music to repeat.
      if (e.effect == kSetSpeed) continue;
      long row = long{e.row} + t.echoRows;
      if (row > 0xFFFF)
        return fail(t.at, "echo '" + t.name + "' repeats row " + std::to_string(e.row) + " on row " + std::to_string(row) +
                              "; expected the music to end by row 65535: a shorter delay or fewer passes");
      e.row = static_cast<uint16_t>(row);
      // A level of 40 at 50% becomes 20. A slide's target is scaled as the note is, so a fade
      // keeps its shape, and a slide to 0 still ends at 0. The score's gain is already in these
      // levels.
      auto scale = [&](uint8_t v) { return static_cast<uint8_t>(std::lround(v * t.echoPercent / 100.0)); };
      if (e.note) e.volume = scale(e.volume);
      if (e.effect == kVolumeSlide) e.param1 = scale(e.param1);
      tracks[t.number].push_back(e);
      where[t.number].push_back(where[t.echoOf][i]);
    }
  }
  // What the format and the sequencer need of every track: rows in order, fields in
  // range, effects on a sounding note, each pitch slide inside the note table and ended
  // before the next one starts (a slide is measured from the note it started on), and
  // at most 65535 bytes.
  for (const ScoreTrack& t : score.tracks) {
    const std::vector<Event>& events = tracks[t.number];
    const std::string on = " on track '" + t.name + "'";
    int note = 0;
    long lastRow = -1, slideEnds = -1;  // block at which the running slide has surely ended
    size_t bytes = 0;
    for (size_t i = 0; i < events.size(); ++i) {
      const Event& e = events[i];
      const SourceAt at = where[t.number][i];
      bytes += e.size();
      // The sequencer plays at most one event of a track on a row, as Tick in render.cpp shows, so
      // an equal row is as wrong as an earlier one.
      if (long{e.row} <= lastRow)
        return fail(at, "row " + std::to_string(e.row) + on + " comes after row " + std::to_string(lastRow) +
                            "; expected rows in increasing order, one event a row");
      lastRow = e.row;
      if (e.note >= kNotes) return fail(at, "note " + std::to_string(e.note) + on + "; expected 1..79");
      if (e.volume > kMaxVolume) return fail(at, "volume " + std::to_string(e.volume) + on + "; expected 0..63");
      if (e.instrument >= kInstruments) return fail(at, "instrument " + std::to_string(e.instrument) + on + "; expected 0..127");
      if (e.effect > kSetSpeed) return fail(at, "effect " + std::to_string(e.effect) + on + "; expected 0..15");
      if (e.note) note = e.note, slideEnds = -1;
      if (e.effect == kPitchSlide || e.effect == kVolumeSlide || e.effect == kVibrato || e.effect == kFineVibrato) {
        if (!note) return fail(at, "an effect" + on + " before any note; expected a note for it to act on");
      }
      if (e.effect != kPitchSlide) continue;
      // Rows convert to blocks by one factor because the speed is set once, on row 0, and no score
      // token can change it.
      long block = long{e.row} * score.speed;
      if (block < slideEnds)
        return fail(at, "this pitch slide" + on + " starts before the previous one ends; expected it " +
                            std::to_string((slideEnds - block + score.speed - 1) / score.speed) + " row(s) later");
      int target = note + static_cast<int8_t>(e.param1);
      if (target < 1 || target >= kNotes)
        return fail(at, "this pitch slide" + on + " goes to note number " + std::to_string(target) + "; expected a target inside 1..79");
      note = target;
      // The extra block covers the remainder lost when the distance is divided. At speed 6, a
      // slide of 8 blocks on row 10 starts at block 60 and ends by 69, so another on row 11 (block
      // 66) is refused with '1 row(s) later', and row 12 (block 72) is accepted.
      slideEnds = block + e.param2 + 1;
    }
    if (bytes > 0xFFFF)
      return fail(t.at, "track '" + t.name + "' holds " + std::to_string(bytes) + " bytes of events; expected at most 65535: fewer notes or passes");
  }
  return true;
}

}  // namespace mkmusic
