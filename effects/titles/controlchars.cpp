// The control characters of effects 2 and 3: the date and the time in the user's regional
// settings, the frame number and its minutes:seconds:frames time code.
#include <cmath>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "titles.h"

namespace titles {

namespace {

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr int32_t kReplacementBytes = 100;
// The text of a time code that cannot be worked out: a rate of 0 or below, or a frame so far
// from the start that its time leaves the 64-bit range.
constexpr char kNoTimecode[] = "--:--:-- ";

std::tm LocalNow() {
  const std::time_t now = static_cast<std::time_t>(PlatformCurrentTime());
  std::tm local{};
  if (!localtime_r(&now, &local)) local = std::tm{};
  return local;
}

// A time-code field: whole when 10 or more, else after a "0".
void Field(char* out, int64_t value) {
  wsprintfA(out, value >= 10 ? "%li" : "0%li", int32_t(value));
}

}  // namespace

int32_t ExpandControlChars(char* destination, const char* source, int32_t frame, int32_t rateNum,
                           int32_t rateDen) {
  constexpr int32_t kLimit = kTextBytes - 1;
  int32_t n = 0;
  const auto append = [&](const char* text) {
    for (; *text && n < kLimit; ++text) destination[n++] = *text;
  };
  for (const char* p = source; *p; ++p) {
    if (*p != '&') {
      if (n < kLimit) destination[n++] = *p;
      continue;
    }
    const char next = p[1];
    if (next == '\0') {
      append("&");
      break;
    }
    char replacement[kReplacementBytes];
    switch (next) {
      case '&':
        append("&");
        break;
      case 'D':
      case 'd':
        FormatDate(replacement);
        append(replacement);
        break;
      case 'F':
      case 'f':
        wsprintfA(replacement, "%li", frame);
        append(replacement);
        break;
      case 'S':
      case 's':
        FormatTimecode(replacement, frame, rateNum, rateDen);
        append(replacement);
        break;
      case 'T':
      case 't':
        FormatTime(replacement);
        append(replacement);
        break;
      default: {
        const char kept[] = {'&', next, '\0'};
        append(kept);
      }
    }
    ++p;
  }
  destination[n] = '\0';
  return 1;
}

void FormatDate(char* out) {
  const std::tm now = LocalNow();
  const INT order = static_cast<INT>(GetProfileIntA("intl", "iDate", 0));
  char separator[2];
  GetProfileStringA("intl", "sDate", "/", separator, sizeof separator);
  const int day = now.tm_mday, month = now.tm_mon + 1, year = now.tm_year % 100;
  int first = month, second = day, third = year;
  if (order == 1) first = day, second = month, third = year;
  if (order == 2) first = year, second = month, third = day;
  wsprintfA(out, "%s  %d%s%02d%s%02d", kDays[now.tm_wday % 7], first, separator, second, separator,
            third);
}

void FormatTime(char* out) {
  const std::tm now = LocalNow();
  const INT clock = static_cast<INT>(GetProfileIntA("intl", "iTime", 0));
  char separator[2], beforeNoon[5], afterNoon[5];
  GetProfileStringA("intl", "sTime", ":", separator, sizeof separator);
  GetProfileStringA("intl", "s1159", "AM", beforeNoon, sizeof beforeNoon);
  GetProfileStringA("intl", "s2359", "PM", afterNoon, sizeof afterNoon);
  if (clock == 1) {
    wsprintfA(out, "%02d%s%02d%s%02d", now.tm_hour, separator, now.tm_min, separator, now.tm_sec);
    return;
  }
  const int hour = now.tm_hour % 12 == 0 ? 12 : now.tm_hour % 12;
  wsprintfA(out, "%d%s%02d%s%02d %s", hour, separator, now.tm_min, separator, now.tm_sec,
            now.tm_hour < 12 ? beforeNoon : afterNoon);
}

int64_t RoundHalfDown(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 9.2e18) return INT64_MAX;
  if (x <= -9.2e18) return INT64_MIN;
  const int64_t a = static_cast<int64_t>(x);
  return x - static_cast<double>(a) > 0.5 ? a + 1 : a;
}

// Worked in 64 bits, which give the 32-bit results wherever those do not overflow and carry on
// past them; a field beyond the 32-bit range gives kNoTimecode.
int32_t FormatTimecode(char* out, int32_t frame, int32_t rateNum, int32_t rateDen) {
  std::strcpy(out, kNoTimecode);
  if (rateNum <= 0 || rateDen <= 0) return 1;
  const double fps = static_cast<double>(rateNum) / static_cast<double>(rateDen);
  const double exact = static_cast<double>(frame) / fps * 1000.0;
  if (!(std::fabs(exact) < 9.0e15)) return 1;
  const int64_t ms = static_cast<int64_t>(exact);
  const int64_t f = frame;
  const double d = fps - 29.97;
  int64_t minutes, seconds, frames;
  if (d > 0.0 && d < 0.01) {
    // Drop-frame: frame numbers 0 and 1 of every minute but each tenth are left out.
    const int64_t realMinute = ms / 1000 / 60;
    int64_t counted = f + 2 * realMinute - 2 * (realMinute / 10);
    int64_t s = 1000 * counted / 30 / 1000;
    minutes = s / 60;
    if (minutes != realMinute) {
      counted = f + 2 * minutes - 2 * (minutes / 10);
      s = 1000 * counted / 30 / 1000;
      minutes = s / 60;
    }
    seconds = s - 60 * minutes;
    frames = counted - 30 * s;
    if (seconds == 0 && frames == 1 && minutes % 10 != 0) {
      minutes -= 1;
      seconds = 59;
      frames = 29;
    }
  } else {
    const int64_t s = ms / 1000;
    minutes = s / 60;
    seconds = s - 60 * minutes;
    const int64_t whole = RoundHalfDown(static_cast<double>(s) * fps);
    if (whole <= INT64_MIN / 2 || whole >= INT64_MAX / 2) return 1;
    frames = f - whole;
  }
  for (int64_t v : {minutes, seconds, frames})
    if (v < INT32_MIN || v > INT32_MAX) return 1;
  char m[16], s[16], ff[16];
  Field(m, minutes);
  Field(s, seconds);
  Field(ff, frames);
  wsprintfA(out, "%s:%s:%s ", m, s, ff);
  return 1;
}

}  // namespace titles
