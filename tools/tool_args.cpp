/*
 * Parses and formats the companion tools' times and command lines, and runs velmora's wake choice
 * for a tool. ParseTime and FormatUtc convert between text and signed 32-bit Unix seconds, using
 * days-since-epoch arithmetic on the proleptic Gregorian calendar. SplitCommandLine sorts argv
 * into flags and option words. ChooseToolWake hands StartWake a clock fixed at the night's start
 * that still reads local time.
 */
#include "tools/tool_args.h"

#include <cstdio>
#include <limits>

#include "app/wake.h"
#include "platform/clock.h"

namespace velmora::tools {
namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Counts years from March so the leap day falls last. 146097 is the number of days in 400
  // Gregorian years, and 719468 the days from 0000-03-01 to 1970-01-01. For 1970-01-01: y=1969,
  // era=4, yoe=369, doy=306, doe=135080, and 4*146097+135080-719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool IsLeap(int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Reads exactly `width` digits at `pos`.
std::optional<int64_t> Digits(std::string_view text, size_t& pos, size_t width) {
  // Fails without moving pos when the text is too short or any of the width characters is not a
  // digit, so callers can test for an optional part.
  if (pos + width > text.size()) return std::nullopt;
  int64_t v = 0;
  for (size_t i = 0; i < width; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  pos += width;
  return v;
}

bool Expect(std::string_view text, size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

std::optional<int32_t> InClockRange(int64_t seconds) {
  if (seconds < std::numeric_limits<int32_t>::min() ||
      seconds > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(seconds);
}

}  // namespace

std::optional<int32_t> ParseTime(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Unix seconds means an optional leading '-', then at least one digit and nothing else. A lone
  // "-" falls through to the ISO parse and fails there.
  const bool unixSeconds =
      text.find_first_not_of("0123456789", text[0] == '-' ? 1 : 0) == std::string_view::npos &&
      text.size() > (text[0] == '-' ? 1u : 0u);
  if (unixSeconds) {
    // Twelve characters at most keep v within int64. InClockRange then rejects what int32 cannot
    // hold, such as 2147483648.
    if (text.size() > 12) return std::nullopt;
    int64_t v = 0;
    for (char c : text.substr(text[0] == '-' ? 1 : 0)) v = v * 10 + (c - '0');
    return InClockRange(text[0] == '-' ? -v : v);
  }
  size_t pos = 0;
  const auto year = Digits(text, pos, 4);
  if (!year || !Expect(text, pos, '-')) return std::nullopt;
  const auto month = Digits(text, pos, 2);
  if (!month || !Expect(text, pos, '-')) return std::nullopt;
  const auto day = Digits(text, pos, 2);
  // T and Z are accepted in either case. The seconds field is optional, so 2005-09-29T00:00Z reads
  // as 2005-09-29T00:00:00Z.
  if (!day || !(Expect(text, pos, 'T') || Expect(text, pos, 't'))) return std::nullopt;
  const auto hour = Digits(text, pos, 2);
  if (!hour || !Expect(text, pos, ':')) return std::nullopt;
  const auto minute = Digits(text, pos, 2);
  if (!minute) return std::nullopt;
  int64_t second = 0;
  if (pos < text.size() && text[pos] == ':') {
    ++pos;
    const auto s = Digits(text, pos, 2);
    if (!s) return std::nullopt;
    second = *s;
  }
  // Nothing may follow the Z.
  if (!(Expect(text, pos, 'Z') || Expect(text, pos, 'z')) || pos != text.size()) {
    return std::nullopt;
  }
  static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (*month < 1 || *month > 12 || *hour > 23 || *minute > 59 || second > 59) return std::nullopt;
  // February gains a day in leap years: 2000-02-29 is accepted, 1900-02-29 is not.
  const int64_t monthDays = kMonthDays[*month - 1] + (*month == 2 && IsLeap(*year) ? 1 : 0);
  if (*day < 1 || *day > monthDays) return std::nullopt;
  return InClockRange(DaysFromCivil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 +
                      second);
}

std::string FormatUtc(int32_t seconds) {
  // C++ division truncates toward zero, so for negative seconds the remainder is moved into
  // 0..86399. For -1 this gives days=-1 and rest=86399, printed as 1969-12-31 23:59:59 UTC.
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Civil date from days since 1970-01-01.
  const int64_t z = days + 719468;
  // Inverse of DaysFromCivil: it splits the days into 400-year eras and a March-based day of year,
  // maps months 0..11 from March back to 1..12, and adds one to the year for January and February.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp + (mp < 10 ? 3 : -9);
  const int64_t y = yoe + era * 400 + (m <= 2);
  char text[128];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld UTC",
                static_cast<long long>(y), static_cast<long long>(m), static_cast<long long>(d),
                static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                static_cast<long long>(rest % 60));
  return text;
}

SplitArgs SplitCommandLine(int argc, char** argv, const std::vector<std::string_view>& valueFlags) {
  SplitArgs out;
  bool wordsOnly = false;
  // Starts at 1 to skip the program name. Single-dash arguments such as -2 are words, since only a
  // leading "--" marks a flag.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (wordsOnly || arg.substr(0, 2) != "--") {
      out.words.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      wordsOnly = true;
      continue;
    }
    std::string flag(arg);
    bool takesValue = false;
    for (std::string_view name : valueFlags) takesValue = takesValue || arg == name;
    // Only the bare name matches, so --at=X is kept as written. The next argument is taken
    // whatever it looks like (--at --json gives --at=--json). A value flag that ends argv stays
    // bare for the caller to reject.
    if (takesValue && i + 1 < argc) flag.append("=").append(argv[++i]);
    out.flags.push_back(std::move(flag));
  }
  return out;
}

void ReportClamped(const char* tool, const BoundReport& report) {
  for (int i = 0; i < report.count; ++i) {
    const ClampedSetting& c = report.clamped[i];
    std::fprintf(stderr, "%s: %s %d is outside %d..%d; using %d\n", tool, c.name, c.given,
                 c.range.min, c.range.max, c.used);
  }
}

namespace {

// The tool's moment, with the machine's local time of day.
class LocalClockAt final : public Clock {
 public:
  explicit LocalClockAt(int32_t at) : at_(at) {}
  int32_t NowSeconds() override { return at_; }
  // Formats through SystemClock, so the wake's HH:MM is read in the machine's time zone while the
  // moment itself stays at at_.
  std::string LocalHourMinute(int32_t seconds) override {
    return SystemClock().LocalHourMinute(seconds);
  }
  // Sleep and the monotonic counters do nothing: the wake choice needs only the present and the
  // local hour.
  void Sleep(int32_t) override {}
  int64_t MonotonicMs() override { return 0; }
  int64_t AsleepMs() override { return 0; }

 private:
  int32_t at_;
};

}  // namespace

void ChooseToolWake(SharedState& state, int32_t atSeconds, int32_t wakeMinutes,
                    const std::vector<std::string>& words, const char* source) {
  LocalClockAt clock(atSeconds);
  // Set before StartWake receives the state. The plan lengths come from state.moonFactor, so the
  // moon factor and the option words must already be in the state.
  state.wakeMinutes = wakeMinutes;
  StartWake(state, clock, PlanLengthsFor(state.moonFactor), words, source,
            [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  state.wakeFollows = 0;  // a tool's night has no healing before it to follow
}

}  // namespace velmora::tools
