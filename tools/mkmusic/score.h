// score.h -- the text notation the music is written in, and laying a parsed score out
// as the module's tracks.
//
// A score is a list of statements, one a line; '#' at the start of a word begins a comment.
//
//   speed N                      blocks per row (the sequencer ticks once per sound block)
//   bar N                        rows in a bar
//   passes N                     how many times the form is played, one pass after another
//   gain P%                      scales every volume of the score (notes and slide targets)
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
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "tools/mkmusic/instruments.h"
#include "tools/mkmusic/module.h"

namespace mkmusic {

struct ScoreTrack {
  int number = 0;
  std::string name;
  const InstrumentRecipe* instrument = nullptr;  // none for an echo
  int volume = 0;
  int echoOf = -1;  // track number repeated, or -1
  int echoRows = 0, echoPercent = 100;
};

struct ScoreSection {
  std::string name;
  int firstRow = 0, rows = 0;  // within a pass
};

struct Score {
  int speed = 0, bar = 0, passes = 1;
  int gainPercent = 100;
  int passRows = 0;
  std::vector<ScoreTrack> tracks;
  std::vector<ScoreSection> form;                  // in playing order
  std::array<std::vector<Event>, kTracks> pass;    // one pass of the played tracks, rows from 0
};

// False with a message (naming the line, phrase or token) for a score that does not parse.
bool ParseScore(std::string_view text, Score& score, std::string& error);

// The module's tracks: row 0 of track 0 sets the speed, then the passes follow from row 1,
// and the echo tracks repeat their sources. False with a message when a track would not
// fit the format (rows past 65535, notes outside 1..79, a slide started before the
// previous one ends).
bool ArrangeTracks(const Score& score, std::array<std::vector<Event>, kTracks>& tracks, std::string& error);

}  // namespace mkmusic
