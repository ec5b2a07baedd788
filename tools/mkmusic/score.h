// score.h -- the score language the music is written in (docs/score.md is its manual),
// and laying a parsed score out as the module's tracks.
//
// A score is a list of statements, one a line; '#' at the start of a word begins a comment.
//
//   speed N                      blocks per row (the sequencer ticks once per sound block)
//   bar N                        rows in a bar
//   passes N                     how many times the form is played, one pass after another
//   gain P%                      scales every volume of the score (notes and slide targets)
//   wave NAME SLOT FILE.wav [pitch KEY] [base N] [loop START END]
//                                an instrument from a WAV file into instrument SLOT
//   track T NAME INSTRUMENT VOL  track T plays INSTRUMENT, notes at level VOL unless they say
//   echo T NAME SOURCE ROWS P%   track T repeats track SOURCE ROWS rows later at P% volume
//   phrase NAME TOKENS...        a reusable run of whole bars; a following line that starts
//                                with '|' continues it
//   section NAME BARS            a part of the piece, then one line per track that plays in it:
//     TRACK REF REF ...          phrases one after another (NAME, NAME*N, '-' for a silent bar,
//                                '-*N'), filling the section exactly
//   form SECTION SECTION ...     the order of the sections in one pass
//
// Tokens of a phrase (each starts on the row where the previous one ended):
//   D4 C#3 Bb2                   a note by name and octave (C4 is MIDI key 60), mapped to the
//                                instrument's note numbers; x the instrument's home note; n41 a
//                                raw note number
//   =NAME                        after the note: play it on another instrument
//   @V                           after the note: volume 0..63
//   >V:B                         volume slide to V over B blocks
//   ^+S:B ^-S:B                  pitch slide by S semitones over B blocks
//   ~D:S  %D:S                   vibrato / fine vibrato of depth D and speed S
//   &E4 &E4:B                    legato: glide from the note that sounds to E4 over B blocks
//                                (default 2), a pitch slide rather than a new note
//   /R                           the token lasts R rows (default 1)
//   .                            a rest (nothing happens)
//   |                            a bar line: checked to fall on a bar
// A token may be a note, a note with one effect, or an effect alone, which then acts on
// the note that sounds.
//
// Every fault is reported as "FILE:LINE:COLUMN: what is wrong; expected what", and
// nothing the module format cannot hold gets past ParseScore and ArrangeTracks.
#pragma once

#include <array>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "tools/mkmusic/instruments.h"
#include "tools/mkmusic/module.h"

namespace mkmusic {

// Where in the score a statement or token starts (1-based).
struct SourceAt {
  int line = 0, column = 0;
};

// An instrument as the score plays it: one of the synthesized ones, or a WAV file.
struct ScoreInstrument {
  int number = 0;       // instrument slot
  std::string key;      // the name the score uses
  std::string name;     // for the header's free-form bytes
  bool pitched = false; // note n sounds MIDI key n + transpose
  int transpose = 0;
  int home = 0;         // the note at which the sample plays as made or recorded ('x')
  const InstrumentRecipe* recipe = nullptr;  // synthesized; nullptr for a WAV file
  std::string wavPath;                       // as the score names it, from the score's folder
  long loopStart = -1, loopEnd = -1;         // in WAV frames, end exclusive; -1: the file's own loop
  SourceAt at;
};

struct ScoreTrack {
  int number = 0;
  std::string name;
  const ScoreInstrument* instrument = nullptr;  // none for an echo
  int volume = 0;
  int echoOf = -1;  // track number repeated, or -1
  int echoRows = 0, echoPercent = 100;
  SourceAt at;
};

struct ScoreSection {
  std::string name;
  int firstRow = 0, rows = 0;  // within a pass
};

struct Score {
  std::string file;  // the score's name in messages
  int speed = 0, bar = 0, passes = 1;
  int gainPercent = 100;
  int passRows = 0;
  std::deque<ScoreInstrument> instruments;  // every instrument declared or played, in that order
  std::vector<ScoreTrack> tracks;
  std::vector<ScoreSection> form;                   // in playing order
  std::array<std::vector<Event>, kTracks> pass;     // one pass of the played tracks, rows from 0
  std::array<std::vector<SourceAt>, kTracks> passAt;  // the token each of those events came from

  // "FILE:LINE:COLUMN: message".
  std::string Located(SourceAt at, const std::string& message) const;
};

// Parses `text`, naming it `file` in messages. False with a located message for a score
// that does not parse or names what the format cannot hold.
bool ParseScore(std::string_view text, const std::string& file, Score& score, std::string& error);

// The module's tracks: row 0 of track 0 sets the speed, then the passes follow from row 1,
// and the echo tracks repeat their sources. False with a located message when a track
// would not fit the format (rows past 65535 or out of order, notes, volumes, instruments
// or effects out of range, more than 65535 bytes) or the sequencer could not follow it
// (an effect before any note, a slide started before the previous one ends).
bool ArrangeTracks(const Score& score, std::array<std::vector<Event>, kTracks>& tracks, std::string& error);

}  // namespace mkmusic
