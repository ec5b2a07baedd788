// cli.cpp -- parses the grotto-mkfont command line, picks the inks and writes the font.
#include "tools/mkfont/cli.h"

#include "lib/options/options.h"
#include "tools/mkfont/font.h"
#include "tools/mkfont/glyphs.h"
#include "tools/mkfont/preview.h"

namespace mkfont {
namespace {

// Runs the font tool from its arguments to its exit status. RunMkfont parses the options, gathers
// the glyphs and inks, builds the font in memory and writes it, then draws the preview from those
// same bytes if one was asked for. Each step that can fail fills the shared error string, and the
// first failure ends the run.
constexpr const char* kSynopsis =
    "usage: grotto-mkfont [--out DIR] [--palette FILE.rgb] [--preview FILE.png]\n"
    "Writes little.fnt, grotto's font, into DIR (default: here). Its glyphs are drawn in\n"
    "the brightest and darkest colours (1..255) of the palette FILE.rgb (768 bytes, as\n"
    "scene1.rgb), by default in indices 159 and 96 of the default cave's palette.\n"
    "--preview also draws sample text with the font into FILE.png.\n";

struct Options {
  std::string out, palette, preview;
  bool help = false;
};

using options::Value;
constexpr options::Option<Options> kOptions[] = {
    {"--out", Value::Text, "DIR", 0, "write little.fnt into DIR (default: the current directory)",
     options::Store<&Options::out>},
    {"--palette", Value::Text, "FILE.rgb", 0, "colour the glyphs from this 768-byte palette",
     options::Store<&Options::palette>},
    {"--preview", Value::Text, "FILE.png", 0, "draw sample text with the font into FILE.png",
     options::Store<&Options::preview>},
};

const std::string kUsage = std::string(kSynopsis) + "\n" + options::Help(kOptions);

}  // namespace

int RunMkfont(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options o;
  std::string error;
  // Parsing is judged before help, so a command line that fails to parse gets status 2 and the
  // usage on err even if it also asked for help.
  if (!options::Parse(args, kOptions, o, o.help, error)) {
    err << "grotto-mkfont: " << error << "\n" << kUsage;
    return 2;
  }
  if (o.help) {
    out << kUsage;
    return 0;
  }
  std::vector<DesignedGlyph> glyphs;
  if (!DesignedGlyphs(glyphs, error)) {  // a fault of this tool's own source
    err << "grotto-mkfont: the glyph sheet: " << error << "\n";
    return 1;
  }
  Palette palette{};
  Inks inks = kDefaultInks;
  // The palette is read before anything is written, so an unreadable one leaves the output
  // directory untouched.
  if (!o.palette.empty()) {
    if (!ReadPalette(o.palette, palette, error)) {
      err << "grotto-mkfont: " << error << "\n";
      return 1;
    }
    inks = InksFromPalette(palette);
  }
  std::vector<uint8_t> font = BuildFont(glyphs, inks);
  std::string dir = o.out.empty() ? "." : o.out;
  if (!WriteFont(font, dir, error)) {
    err << "grotto-mkfont: " << error << "\n";
    return 1;
  }
  // The casts make the inks print as numbers; a uint8_t would go out as a character.
  out << "grotto-mkfont: wrote " << glyphs.size() << " glyphs in colours " << static_cast<int>(inks.body)
      << " on " << static_cast<int>(inks.outline) << " to " << dir << "/" << kFontFile << "\n";
  if (!o.preview.empty()) {
    // Without --palette the array is still all zeros, so null is passed instead. A failure here
    // returns 1 with the font already written.
    if (!WriteFontPreview(font, o.palette.empty() ? nullptr : &palette, inks, o.preview, error)) {
      err << "grotto-mkfont: " << error << "\n";
      return 1;
    }
    out << "grotto-mkfont: preview in " << o.preview << "\n";
  }
  return 0;
}

}  // namespace mkfont
