// Command-line parsing: every flag is checked, and anything unknown or malformed is refused.
#include "app/options.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace km {

namespace {

// Whole numbers in [min, max], read as 64 bits on every target (long is 32 bits on some).
bool parseWhole(const char* text, std::int64_t min, std::int64_t max, std::int64_t& out) {
  // Without this, an empty string would pass as 0, since strtoll stops at once on the terminator.
  if (!text || !*text) return false;
  // strtoll sets errno on overflow but does not reset it, so an older error would refuse a good
  // number.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  // `end` must be at the terminator, which refuses "12x" and "abc" alike. On failure `out` keeps
  // its value.
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  out = v;
  return true;
}

}  // namespace

std::string usageLine(const std::string& program) {
  // Ends with a newline because callers print it as it is, right after their error line.
  return "usage: " + program + " [--headless] [--realtime] [--fixed-step] [--frames N] [--autoplay] [--levels K] "
         "[--stop-at MOMENT] [--data-dir DIR] [--print-save] [--screenshot FILE] [--size WxH] [--assets DIR] "
         "[--seed N] [--developer] [--monkey N] [--stats] [--quality low|high] [--help]\n";
}

std::string helpText(const Game& game) {
  // The std::string from usageLine comes first so that each + joins strings; the neighbouring
  // literals are merged before that.
  return usageLine(game.program) +
         "\n" + game.about + "\n"
         "\n"
         "  --headless         run without a window; frames advance by a fixed 1/60 s\n"
         "  --realtime         with --headless: frames advance by the real time that passed\n"
         "  --fixed-step       with a window: frames advance by a fixed 1/60 s (repeatable screenshots)\n"
         "  --frames N         stop after N frames\n"
         "  --autoplay         a bot plays through the real input path, level after level\n"
         "  --levels K         with --autoplay: stop after K won levels\n"
         "  --stop-at MOMENT   with --autoplay: end the run once that moment of play is on the\n"
         "                     screen" + (game.moments.empty() ? std::string() : " (" + game.moments + ")") + "; with --screenshot, the\n"
         "                     picture of it; exits 1 if the run ends before it\n"
         "  --data-dir DIR     the persistent data folder (save file, analytics logs, screenshots)\n"
         "  --print-save       " + game.printSaveHelp + "\n"
         "  --screenshot FILE  write the last rendered frame as PNG\n"
         "  --size WxH         window size in pixels (default 450x800)\n"
         "  --assets DIR       the asset folder (default: the game's own)\n"
         "  --seed N           random seed, for reproducible runs (default 1)\n"
         "  --developer        a developer run: the game's developer tools can be reached\n"
         "  --monkey N         headless soak: N frames of a random finger alternating with the\n"
         "                     autoplay bot, the game's invariants checked after every frame;\n"
         "                     exits 1 naming the first one broken\n"
         "  --stats            at exit, print frames, fps, frame time percentiles and the mean\n"
         "                     step and render times\n"
         "  --quality T        draw at tier T, low or high, whatever the GL renderer (low is\n"
         "                     chosen by itself on software renderers)\n"
         "  --help             this text\n";
}

// Reads the arguments once from left to right, a repeated flag overwriting the earlier value.
// Rules between flags wait until after the loop, so the order of flags does not matter. On failure
// `out` may be partly filled. --help does not end the parse, so a bad flag after it is still
// refused.
bool parseCommandLine(int argc, char** argv, CommandLine& out, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    // Moves the loop's own `i` past the value. The next argument is taken whatever it looks like:
    // "--data-dir --stats" names a folder "--stats".
    auto value = [&](const char*& v) {
      if (i + 1 >= argc) {
        error = flag + " needs a value";
        return false;
      }
      v = argv[++i];
      return true;
    };
    const char* v = nullptr;
    std::int64_t n = 0;
    if (flag == "--help" || flag == "-h") {
      out.help = true;
    } else if (flag == "--headless") {
      out.headless = true;
    } else if (flag == "--realtime") {
      out.realtime = true;
    } else if (flag == "--fixed-step") {
      out.fixedStep = true;
    } else if (flag == "--autoplay") {
      out.autoplay = true;
    } else if (flag == "--developer") {
      out.developer = true;
    } else if (flag == "--print-save") {
      out.printSave = true;
    } else if (flag == "--monkey") {
      if (!value(v)) return false;
      // Starts at 1 because 0 in `monkey` means that no soak was asked for.
      if (!parseWhole(v, 1, std::int64_t(1) << 40, n)) {
        error = "--monkey expects a whole number of frames, 1 or more, got \"" + std::string(v) + "\"";
        return false;
      }
      out.monkey = n;
    } else if (flag == "--stats") {
      out.stats = true;
    } else if (flag == "--quality") {
      if (!value(v)) return false;
      if (std::strcmp(v, "low") != 0 && std::strcmp(v, "high") != 0) {
        error = "--quality expects low or high, got \"" + std::string(v) + "\"";
        return false;
      }
      out.quality = v;
    } else if (flag == "--frames" || flag == "--levels") {
      if (!value(v)) return false;
      // Negative numbers are refused, so the default of -1 stays distinct from anything typed, and
      // 0 or more means the flag was given.
      if (!parseWhole(v, 0, std::int64_t(1) << 40, n)) {
        error = flag + " expects a whole number of 0 or more, got \"" + v + "\"";
        return false;
      }
      (flag == "--frames" ? out.frames : out.levels) = n;
    } else if (flag == "--seed") {
      if (!value(v)) return false;
      // The limit is that of the signed parse, so the cast to unsigned below cannot change the
      // value.
      if (!parseWhole(v, 0, INT64_MAX, n)) {
        error = "--seed expects a whole number of 0 or more, got \"" + std::string(v) + "\"";
        return false;
      }
      out.seed = std::uint64_t(n);
      // Tells a typed "--seed 1" from the default seed, which is also 1.
      out.seedGiven = true;
    } else if (flag == "--stop-at") {
      if (!value(v)) return false;
      // Any name is accepted here; run() asks the bot whether it knows the moment.
      out.stopAt = v;
    } else if (flag == "--data-dir" || flag == "--assets" || flag == "--screenshot") {
      if (!value(v)) return false;
      // Empty is how these three fields say "not given", so an empty value would silently pass for
      // a missing flag.
      if (!*v) {
        error = flag + " needs a non-empty value";
        return false;
      }
      (flag == "--data-dir" ? out.dataDir : flag == "--assets" ? out.assetsDir : out.screenshot) = v;
    } else if (flag == "--size") {
      if (!value(v)) return false;
      const char* x = std::strchr(v, 'x');
      std::int64_t w = 0, h = 0;
      // Splits at the first 'x': "800x600" gives "800" and "600", while "1x2x3" fails. The test
      // for a missing 'x' must come first, as the other two use the pointer.
      if (!x || !parseWhole(std::string(v, x).c_str(), 64, 16384, w) || !parseWhole(x + 1, 64, 16384, h)) {
        error = "--size expects WIDTHxHEIGHT in pixels (64 to 16384 each), got \"" + std::string(v) + "\"";
        return false;
      }
      out.width = int(w);
      out.height = int(h);
    } else {
      // Bare words end up here too, since no positional arguments are taken.
      error = "unknown flag \"" + flag + "\"";
      return false;
    }
  }
  if (out.headless && !out.screenshot.empty()) {
    error = "--screenshot needs a window, and --headless opens none (with no display, run under xvfb-run)";
    return false;
  }
  // Compares with 0 because "--levels 0" counts as given.
  if (out.levels >= 0 && !out.autoplay) {
    error = "--levels needs --autoplay";
    return false;
  }
  // run() calls the bot without a null check when stopAt is set, and it makes a bot only for
  // --autoplay, so this check must stay.
  if (!out.stopAt.empty() && !out.autoplay) {
    error = "--stop-at needs --autoplay";
    return false;
  }
  return true;
}

}  // namespace km
