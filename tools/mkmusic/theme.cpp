// theme.cpp -- the score of grotto's theme, a slow walk through the dark in D minor,
// and the module made from it.
#include "tools/mkmusic/theme.h"

#include "tools/mkmusic/instruments.h"

namespace mkmusic {
namespace {

constexpr std::string_view kScore = R"(
# 12 blocks a row is 5 rows a second; 16 rows make a bar of four beats at 75 a minute,
# so the 48 bars of the form last about 2 minutes 33 seconds. The form is played over
# and over, for about an hour, and the last pass fades out.
speed 12
bar 16
passes 24
gain 150%

#     no  name        instrument  volume
track  0  pad1        pad     16
track  1  pad2        pad     16
track  2  pad3        pad     16
track  3  bass        bass    40
track  4  choir       choir   22
track  5  bell        bell    36
echo   6  bell-echo1  bell    3   45%
echo   7  bell-echo2  bell    6   20%
track  8  flute       flute   21
echo   9  flute-echo  flute   4   30%
track 10  kick        kick    38
track 11  snare       snare   18
track 12  hat         hat     12
track 13  drip        drip    20

# The chords change every two bars.
#   first progression:  Dm  Bb  Gm  Asus4 A
#   second progression: Dm  F   C   Bb    A

# Pad: three voices that glide from chord to chord instead of starting new notes.
# The fades at the end of the outro run a few rows into the next pass, whose intro
# takes the voices over, so the seam never falls silent.
phrase pad1.in    A3@6>10:255/22 >16:255/10 | ^+1:18/64 | ^-1:18/32
phrase pad1.p1    ./32 | ^+1:18/64 | ^-1:18/32
phrase pad1.p2    ./64 | ^-2:18/32 | ^+3:18/16 | ^-1:18/16
phrase pad1.out   ./32 | ^+1:18/32 | >8:255/32 | ^-1:18/14 >0:255/18

phrase pad2.in    D4@6>10:255/22 >16:255/10 | ./80 | ^-1:18/16
phrase pad2.p1    ^+1:18/112 | ^-1:18/16
phrase pad2.p2    ^+1:18/32 | ^-2:18/64 | ^+2:18/16 | ^-1:18/16
phrase pad2.out   ^+1:18/64 | >8:255/46 >0:255/2 | ^-1:18/16

phrase pad3.in    F4@6>10:255/22 >16:255/10 | ./32 | ^+2:18/32 | ^-3:18/32
phrase pad3.p1    ^+1:18/64 | ^+2:18/32 | ^-3:18/32
phrase pad3.p2    ^+1:18/64 | ^-1:18/32 | ^+1:18/16 | ^-1:18/16
phrase pad3.out   ^+1:18/64 | ^+2:18/2 >8:255/30 | ^-3:18/14 >0:255/18

# Choir: a pedal on D that opens into the roots of the chords, sliding like voices.
phrase choir.in   D3@12>16:255/22 >22:255/10 | ./64 | ^-5:30/32
phrase choir.p1   ^+5:30/32 | ^-4:30/32 | ^-3:30/32 | ^+2:30/32
phrase choir.p2   ^+5:30/32 | ^+3:30/32 | ^-5:30/32 | ^-2:30/16 | ^-1:30/16
phrase choir.out  ^+5:30/32 | ^-4:30/32 | ^-3:30/2 >12:255/30 | ^+2:30/14 >0:255/18

# Bass: roots first, then a figure of root, octave, fifth and a walk up.
phrase bass.roots D2@40/10 A1@24/6 | D2@32/16 | Bb1@40/10 F1@24/6 | Bb1@32/16
                | G1@40/10 D1@24/6 | G1@32/16 | A1@40/10 E1@24/6 | A1@32/10 C#2@24/6
phrase bass.p1    D2@42/6 D3@18/4 A2@28/6 | D2@36/10 F2@22/3 A2@22/3
                | Bb1@42/6 Bb2@18/4 F2@28/6 | Bb1@36/10 D2@22/3 F2@22/3
                | G1@42/6 G2@18/4 D2@28/6 | G1@36/10 Bb1@22/3 D2@22/3
                | A1@42/6 A2@18/4 E2@28/6 | A1@36/10 C#2@22/3 E2@22/3
phrase bass.p2    D2@42/6 D3@18/4 A2@28/6 | D2@36/10 F2@22/3 A2@22/3
                | F1@42/6 F2@18/4 C2@28/6 | F1@36/10 A1@22/3 C2@22/3
                | C2@42/6 C3@18/4 G2@28/6 | C2@36/10 E2@22/3 G2@22/3
                | Bb1@42/6 Bb2@18/4 F2@28/6 | A1@40/10 C#2@22/3 E2@22/3
phrase bass.out   D2@36/32 | Bb1@32/32 | G1@28/32 | A1@24/32

# Bell: a sparse falling melody; its two echo tracks repeat it 3 and 6 rows later.
phrase bell.hint  ./64 | ./4 A5@26/28 | ./8 E5@22/24
phrase bell.a1    ./4 A5@38/6 F5@32/6 | E5@34/12 D5@26/4
                | ./4 D6@36/6 Bb5@30/6 | A5@34/16
                | ./4 G5@36/6 D5@30/6 | Bb5@32/8 A5@28/8
                | ./4 E5@36/6 A5@30/6 | C#6@32/16
phrase bell.a2    D6@38/6 A5@30/4 F5@30/6 | ./16
                | ./4 C6@36/6 A5@30/6 | F5@32/16
                | ./4 G5@36/6 E5@30/6 | C6@32/8 G5@28/8
                | F5@34/8 D5@30/8 | E5@32/16
phrase bell.b1    ./8 D6@26/24 | ./8 F5@24/24 | ./8 D6@26/24 | ./8 E5@24/24
phrase bell.b2    ./8 A5@26/24 | ./8 C6@24/24 | ./8 G5@26/24 | ./8 F5@24/8 E5@22/16
phrase bell.out   ./4 A5@34/6 F5@30/6 | E5@30/16 | ./4 D6@30/6 Bb5@26/6 | A5@28/16
                | ./4 G5@24/28 | ./4 E5@20/28

# Flute: the song of the second half, slurred: after the first note of a phrase each note
# is a quick glide from the one before, so the breath never stops; each phrase breathes
# out at its end.
phrase flute.p1   A4%56:76/4 &D5/12 | &E5/4 &F5/10 &E5/2
                | &D5/12 &C5/4 | &Bb4/12 &D5/4
                | &G5/16 | &F5/4 &D5/4 &Bb4/8
                | &A4/12 &E5/4 | &C#5/10 >0:40/6
phrase flute.p2   D5%56:76/4 &A5/12 | &G5/4 &F5/12
                | &E5/4 &F5/4 &A5/8 | &C6/12 &A5/4
                | &G5/12 &E5/4 | &C5/4 &D5/4 &E5/8
                | &F5/4 &D5/12 | &E5/12 >0:48/4

# Light percussion, one bar each.
phrase kick.a     x@38/10 x@26/6
phrase kick.b     x@38/6 x@20/4 x@30/6
phrase kick.last  x@30/16
phrase hat.a      ./2 x@20/4 x@15/4 x@20/4 x@15/2
phrase hat.b      ./2 x@20/2 x@12/2 x@17/4 x@20/2 x@12/2 x=ohat@17/2
phrase snare.a    ./4 x@26/8 x@30/4
phrase snare.fill ./4 x@26/6 x@16/2 x@20/2 x@26/2

# Drips in the dark, at different pitches.
phrase drip.in    ./5 n41@22/27 | ./9 n38@16/23 | ./2 n44@20/30 | ./12 n40@14/20
phrase drip.sparse ./20 n43@14/44 | ./40 n39@12/24
# The last drip of a pass rings on into the start of the next.
phrase drip.out   ./5 n41@22/27 | ./9 n38@16/23 | ./2 n44@20/30 | ./12 n40@14/14 n42@12/6

section intro 8
  pad1   pad1.in
  pad2   pad2.in
  pad3   pad3.in
  choir  choir.in
  bell   bell.hint
  drip   drip.in

section A 16
  pad1   pad1.p1 pad1.p2
  pad2   pad2.p1 pad2.p2
  pad3   pad3.p1 pad3.p2
  choir  choir.p1 choir.p2
  bass   bass.roots bass.p2
  bell   bell.a1 bell.a2
  drip   drip.sparse*2

section B 16
  pad1   pad1.p1 pad1.p2
  pad2   pad2.p1 pad2.p2
  pad3   pad3.p1 pad3.p2
  choir  choir.p1 choir.p2
  bass   bass.p1 bass.p2
  bell   bell.b1 bell.b2
  flute  flute.p1 flute.p2
  kick   kick.a*7 kick.b kick.a*7 kick.b
  snare  -*8 snare.a*7 snare.fill
  hat    -*2 hat.a*9 hat.b hat.a*3 hat.b
  drip   drip.sparse -*8

section outro 8
  pad1   pad1.out
  pad2   pad2.out
  pad3   pad3.out
  choir  choir.out
  bass   bass.out
  bell   bell.out
  kick   kick.last -*7
  drip   drip.out

form intro A B outro
)";

}  // namespace

std::string_view ThemeScore() { return kScore; }

bool MakeTheme(Module& module, std::string& error, Score* parsed) {
  Score score;
  if (!ParseScore(kScore, score, error)) return false;
  module = Module{};
  if (!ArrangeTracks(score, module.tracks, error)) return false;
  for (const InstrumentRecipe& recipe : InstrumentRecipes()) module.instruments[recipe.number] = Synthesize(recipe);
  if (!FitsFile(module, error)) return false;
  if (parsed) *parsed = std::move(score);
  return true;
}

}  // namespace mkmusic
