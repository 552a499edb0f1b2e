// velmora-render: runs the real generator on the simulated platform and writes
// what the sound device would play to an audio file, streaming.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "app/wake.h"
#include "tools/render/interrupts.h"
#include "tools/render/light_render.h"
#include "tools/render/night_render.h"
#include "tools/render/output_file.h"
#include "tools/render/sinks.h"
#include "tools/render/text_sink.h"
#include "tools/tool_args.h"
#include "velmora_version.h"

namespace {

using namespace velmora;
using namespace velmora::render;

// Prefix of every message on stderr.
constexpr const char* kTool = "velmora-render";
// Upper bound for --healing and --healing-only: 12 hours, or 43200 seconds.
constexpr int32_t kMaxHealingSeconds = 12 * 3600;

constexpr const char* kUsage =
    "usage: velmora-render [--out FILE] [--format wav|flac|ogg|raw] [--healing SECONDS]\n"
    "                      [--healing-only SECONDS] [--at TIME] [--after WHAT]\n"
    "                      [--noise COLOUR[:LEVEL]] [--wake HH:MM] [--quiet] [--] WORD...\n"
    "       velmora-render --lights FILE.csv [--healing SECONDS] [--at TIME] [--after WHAT]\n"
    "                      -- !N|!-1 WORD...\n"
    "\n"
    "Runs velmora's generator on a simulated clock and sound device and writes\n"
    "what the device would play: 8-bit unsigned mono at 32000 samples per second.\n"
    "By default the night programme alone, started at once (as the word \".\").\n"
    "\n"
    "  --out FILE             the output file, '-' for standard output\n"
    "                         (default velmora-YYYY-MM-DD.FORMAT for the date of TIME)\n"
    "  --format FMT           wav (default), flac, ogg or raw (the bare samples);\n"
    "                         taken from the file's extension when not given\n"
    "  --healing SECONDS      play the healing pattern that long, then press Enter\n"
    "  --healing-only SECONDS only the healing pattern, that long\n"
    "  --at TIME              the clock at start: ISO-8601 UTC (2005-09-29T00:00:00Z)\n"
    "                         or Unix seconds; default now\n"
    "  --after WHAT           what follows the night's finish: healing (the default;\n"
    "                         the render ends at the finish) or fade[:MINUTES] (1 to\n"
    "                         120, default 10): the healing falls evenly to silence\n"
    "                         over MINUTES, and the render ends with the fade\n"
    "  --noise COLOUR[:LEVEL] a bed of brown, pink or white noise under the pulses\n"
    "                         for the whole render, LEVEL its RMS in percent of full\n"
    "                         scale, 1 to 50 (default 3); nothing with --lights\n"
    "  --wake HH:MM           the cycles and time+ chosen so that the night, started\n"
    "                         at TIME (after --healing's seconds), finishes by the next\n"
    "                         HH:MM of local time (TZ), as late as it can\n"
    "  --lights FILE          instead of sound, the lights of a light-mode night:\n"
    "                         one row per change, time in ms, the pattern byte, and\n"
    "                         the level 0..63 (\"!N\") or on/off (\"!-1\"); '-' for\n"
    "                         standard output\n"
    "  --quiet                no progress and no summary\n"
    "  --help, --version\n"
    "\n"
    "Option words go after \"--\": velmora-render --out night.wav -- -2 +3 #\n"
    "FILE may be a device, a FIFO or a socket: it is written in place. A file is\n"
    "written under a temporary name beside it and renamed when complete; an\n"
    "interrupted render (SIGINT, SIGTERM, SIGHUP) leaves nothing behind.\n"
    "Exit status: 0 done, 1 the output could not be written, 2 bad arguments,\n"
    "128 + N killed by signal N.\n";

// Status 2 is the documented exit status for bad arguments.
int Usage(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kTool, message.c_str(), kTool);
  return 2;
}

// Digits only, with no sign and at most six of them, so stoi cannot overflow. Leading zeros are
// accepted ("000600" is 600), and anything above 43200 is refused.
std::optional<int32_t> ParseSeconds(const std::string& text) {
  if (text.empty() || text.size() > 6 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const int32_t v = std::stoi(text);
  if (v > kMaxHealingSeconds) return std::nullopt;
  return v;
}

// Only a dot after the last slash counts: "a.tar.gz" gives "gz", "dir.d/night" gives "", and
// "night." gives "".
std::string Extension(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return path.substr(dot + 1);
}

// A bar on stderr, redrawn when the whole percent changes.
class ProgressBar {
 public:
  explicit ProgressBar(bool enabled) : enabled_(enabled) {}
  // Does nothing when disabled or when the expected length is zero or negative, which also keeps
  // the division below from dividing by zero.
  void Show(const RenderProgress& p) {
    if (!enabled_ || p.expectedSamples <= 0) return;
    // Whole percent, capped at 100 if more samples arrive than expected. For example, 12345 of
    // 100000 gives 12%, drawn as 4 of 40 '#'.
    int percent = static_cast<int>(100 * p.samplesWritten / p.expectedSamples);
    if (percent > 100) percent = 100;
    // shown_ starts at -1, so the first enabled call draws, even at 0%.
    if (percent == shown_) return;
    shown_ = percent;
    // Tells the interrupts module that a bar line is on stderr.
    interrupts::SetBarShown(true);
    char bar[41];
    for (int i = 0; i < 40; ++i) bar[i] = i < percent * 40 / 100 ? '#' : '.';
    bar[40] = '\0';
    std::fprintf(stderr, "\r[%s] %3d%%  %.1f of %.1f min", bar, percent,
                 static_cast<double>(p.samplesWritten) / (60.0 * kSampleRate),
                 static_cast<double>(p.expectedSamples) / (60.0 * kSampleRate));
  }
  void Done() {
    // If anything was drawn, overwrites the bar with 70 spaces and returns to the line start. The
    // shown flag is cleared in either case.
    if (enabled_ && shown_ >= 0) std::fprintf(stderr, "\r%*s\r", 70, "");
    interrupts::SetBarShown(false);
  }

 private:
  bool enabled_;
  int shown_ = -1;
};

// Opens the output of a render, and sets up how it ends. The signal policy
// is this file's alone: SIGINT, SIGTERM and SIGHUP remove the temporary file
// (interrupts.h), so they are blocked while it is made and until it is named
// to the handler, and again while it is renamed or removed; the threads the
// sink starts begin with them blocked, so that the handler runs on this
// thread only. Opening in place is not blocked: a FIFO's open waits for its
// reader, and an interrupt must end that wait. A reader that goes away shows
// as a failed write (EPIPE), so that the progress line can be cleared before
// the program ends. False, said on stderr, when the output cannot be opened.
bool OpenOutput(const std::string& path, bool quiet,
                const std::function<bool(OutputFile, std::string&)>& open) {
  std::signal(SIGPIPE, SIG_IGN);
  interrupts::Install(quiet);
  std::string error;
  OutputFile file;
  // Choose decides from the path whether the output is written under a temporary name and renamed
  // (Replaces), or opened in place.
  bool ok = file.Choose(path, error);
  if (ok && file.Replaces()) {
    interrupts::SignalsBlocked blocked;
    ok = file.Open(error);
    if (ok) interrupts::SetTemporary(file.TemporaryPath());
  } else if (ok) {
    ok = file.Open(error);
    if (ok) interrupts::SetStreaming();
  }
  if (ok) {
    interrupts::SignalsBlocked blocked;
    // The callback takes the file and builds the sink on it. If it fails, SetDone is called while
    // signals are still blocked.
    ok = open(std::move(file), error);
    if (!ok) interrupts::SetDone();
  }
  // Every failure path leaves a message in error, which is printed once here.
  if (!ok) std::fprintf(stderr, "%s: %s\n", kTool, error.c_str());
  return ok;
}

// Completes the output, or removes what was begun; whether it is complete.
bool FinishOutput(OutputSink& sink, bool rendered) {
  interrupts::SignalsBlocked blocked;
  // A failed render skips Finish and goes straight to Abandon, so an incomplete output is never
  // completed.
  const bool finished = rendered && sink.Finish();
  if (!finished) sink.Abandon();
  // Called with signals still blocked, after the output has been completed or removed.
  interrupts::SetDone();
  return finished;
}

// The reader has all it wanted (`| head`): end as a pipe's writer does.
void EndIfReaderGone(const OutputSink& sink) {
  // Restoring the default action and raising SIGPIPE ends the process as a pipe writer killed by
  // SIGPIPE, so nothing after this call runs.
  if (!sink.ReaderGone()) return;
  std::signal(SIGPIPE, SIG_DFL);
  std::raise(SIGPIPE);
}

void SayNotes(const std::vector<std::string>& notes) {
  for (const std::string& note : notes) std::fprintf(stderr, "%s: %s\n", kTool, note.c_str());
}

// The lights file: the rows as text, through the same safe output as the
// sound (a file is written under a temporary name and renamed when complete).
int WriteLights(const std::string& path, const RenderRequest& request, bool quiet) {
  // Refuses to write rows onto a terminal, before anything is opened.
  if (path == "-" && isatty(STDOUT_FILENO))
    return Usage("standard output is a terminal; give --lights FILE");
  std::unique_ptr<TextSink> sink;
  // The callback reports success unconditionally; only OutputFile's choice and opening can fail on
  // this path.
  if (!OpenOutput(path, quiet, [&sink](OutputFile file, std::string&) {
        sink = OpenTextSink(std::move(file));
        return true;
      })) {
    return 1;
  }
  bool headed = false;
  const LightRenderResult result = RenderLights(request, [&](const LightRow& row) {
    // The header takes the first row's dimmed flag and is written once, just before that row. A
    // night with no rows gets no header.
    if (!headed && !sink->WriteLine(LightHeaderText(row.dimmed))) return false;
    headed = true;
    return sink->WriteLine(LightRowText(row));
  });
  // The output is completed or removed first; then the process may end for a vanished reader, and
  // only after that are the notes printed.
  const bool finished = FinishOutput(*sink, result.ok);
  EndIfReaderGone(*sink);
  SayNotes(result.notes);
  // A render failure with no sink error is the render's own. It gives status 2 when the night is
  // not in light mode, as for other bad arguments, and 1 otherwise.
  if (!result.ok && sink->Error().empty()) {
    std::fprintf(stderr, "%s: %s\n", kTool, result.error.c_str());
    return result.notLightMode ? 2 : 1;
  }
  if (!finished) {
    std::fprintf(stderr, "%s: %s\n", kTool, sink->Error().c_str());
    return 1;
  }
  if (!quiet) {
    std::fprintf(stderr, "%s: wrote %s (lights): %lld rows, %.1f min\n", kTool,
                 path == "-" ? "standard output" : path.c_str(),
                 static_cast<long long>(result.rows), static_cast<double>(result.endMs) / 60000.0);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // These flags take the next argument as their value when not written with '='.
  const tools::SplitArgs args =
      tools::SplitCommandLine(argc, argv,
                              {"--out", "--format", "--healing", "--healing-only", "--at",
                               "--lights", "--after", "--noise"});
  std::optional<std::string> out;
  std::optional<std::string> lights;
  std::optional<AudioFormat> format;
  std::optional<int32_t> at;
  RenderRequest request;
  bool quiet = false;
  bool healingGiven = false;
  for (const std::string& flag : args.flags) {
    // Splits at the first '=', so a value may itself contain '='. A flag without '=' has no value.
    const size_t eq = flag.find('=');
    const std::string name = flag.substr(0, eq);
    const std::optional<std::string> value =
        eq == std::string::npos ? std::nullopt : std::optional<std::string>(flag.substr(eq + 1));
    if (name == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (name == "--version") {
      std::printf("velmora-render %s\n", VELMORA_VERSION);
      return 0;
    }
    if (name == "--quiet") {
      quiet = true;
      continue;
    }
    // Any name outside this list is refused before its value is looked at.
    if (name != "--out" && name != "--format" && name != "--healing" && name != "--healing-only" &&
        name != "--at" && name != "--lights" && name != "--after" && name != "--noise" &&
        name != "--wake") {
      return Usage("unknown flag '" + flag + "'");
    }
    // Every remaining flag needs a value.
    if (!value) return Usage(name + " needs a value");
    // Assigns through a conditional so that one branch serves both file flags; an empty name is
    // refused.
    if (name == "--out" || name == "--lights") {
      if (value->empty()) return Usage(name + " needs a file name");
      (name == "--out" ? out : lights) = *value;
    } else if (name == "--format") {
      AudioFormat f;
      if (!FormatFromName(*value, f))
        return Usage("unknown format '" + *value + "' (wav, flac, ogg, raw)");
      format = f;
    } else if (name == "--after") {
      std::string why;
      if (!ParseAfterNight(*value, request.after, why)) return Usage("--after: " + why);
    } else if (name == "--wake") {
      int32_t minutes = 0;
      std::string why;
      if (!ParseWake(*value, minutes, why)) return Usage("--wake: " + why);
      request.wakeMinutes = minutes;
    } else if (name == "--noise") {
      std::string why;
      if (!ParseNoise(*value, request.noise, why)) return Usage("--noise: " + why);
    } else if (name == "--at") {
      at = tools::ParseTime(*value);
      if (!at) {
        return Usage("bad TIME '" + *value +
                     "': give ISO-8601 UTC like 2005-09-29T00:00:00Z or Unix seconds");
      }
    } else {
      // Reached only for --healing and --healing-only, the two names left.
      const std::optional<int32_t> seconds = ParseSeconds(*value);
      if (!seconds) {
        return Usage("bad SECONDS '" + *value + "' for " + name + ": a whole number up to " +
                     std::to_string(kMaxHealingSeconds));
      }
      // Set by either flag, so a second one is refused, even a repeat of the same flag.
      if (healingGiven) return Usage("--healing and --healing-only exclude each other");
      healingGiven = true;
      request.healingSeconds = *seconds;
      request.mode =
          name == "--healing" ? RenderMode::kHealingThenProgramme : RenderMode::kHealingOnly;
    }
  }

  request.words = args.words;
  // Without --at, the render starts at the system's present, taken as Unix seconds and narrowed to
  // int32.
  request.atSeconds = at ? *at : static_cast<int32_t>(std::time(nullptr));
  if (lights) {
    // The lights go to their own file, so --out and --format are refused; --noise only draws a
    // warning.
    if (out || format)
      return Usage("--lights writes the lights alone; leave out --out and --format");
    if (request.noise.kind != NoiseKind::kNone) {
      std::fprintf(stderr, "%s: --noise does nothing with --lights: the lights have no sound\n",
                   kTool);
    }
    return WriteLights(*lights, request, quiet);
  }
  // Without --format, the --out extension is used if it names a format (night.flac gives flac).
  // Otherwise the format is wav, including when --out is absent.
  if (!format) {
    AudioFormat fromExtension = AudioFormat::kWav;
    format =
        out && FormatFromName(Extension(*out), fromExtension) ? fromExtension : AudioFormat::kWav;
  }
  // The default name comes from the UTC date of the start: at 0 seconds with wav, it is
  // velmora-1970-01-01.wav.
  if (!out)
    out =
        "velmora-" + tools::FormatUtc(request.atSeconds).substr(0, 10) + "." + FormatName(*format);
  // The same terminal check as for the lights, made once the name is settled.
  if (*out == "-" && isatty(STDOUT_FILENO)) {
    return Usage("standard output is a terminal; give --out FILE or redirect it");
  }

  std::unique_ptr<OutputSink> sink;
  if (!OpenOutput(*out, quiet, [&](OutputFile file, std::string& error) {
        sink = OpenSink(std::move(file), *format, error);
        return sink != nullptr;
      })) {
    return 1;
  }
  // The bar is drawn only when stderr is a terminal, and not with --quiet.
  ProgressBar bar(!quiet && isatty(STDERR_FILENO));
  const auto started = std::chrono::steady_clock::now();
  const RenderResult result =
      RenderNight(request, *sink, [&bar](const RenderProgress& p) { bar.Show(p); });
  const bool finished = FinishOutput(*sink, result.ok);
  // Cleared after the output is settled and before EndIfReaderGone can end the process.
  bar.Done();
  EndIfReaderGone(*sink);
  SayNotes(result.notes);
  if (!finished) {
    // The sink's error is preferred; the render's own error is used when the sink reports none.
    const std::string why = sink->Error().empty() ? result.error : sink->Error();
    std::fprintf(stderr, "%s: %s\n", kTool, why.c_str());
    return 1;
  }
  if (!quiet) {
    const double seconds = static_cast<double>(result.samples) / kSampleRate;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr,
                 "%s: wrote %s (%s): %.1f min, %d sleep cycles, %lld steps, %lld samples, "
                 "%lld bytes in %.2f s\n",
                 kTool, *out == "-" ? "standard output" : out->c_str(), FormatName(*format),
                 seconds / 60, result.cycles > 0 ? result.cycles - 1 : 0,
                 static_cast<long long>(result.steps), static_cast<long long>(result.samples),
                 static_cast<long long>(sink->BytesWritten()), wall);
  }
  return 0;
}
