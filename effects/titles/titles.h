// What the three parts of titles share: the expansion of control characters with the date, the
// time and the time code, and the supersampled drawing of one pass of a title.
#pragma once

#include <cstdint>

#include "frame/protocol.h"

namespace titles {

inline constexpr int32_t kTextBytes = 1000;  // 999 characters and a NUL

inline constexpr int32_t JUSTIFY_CENTER = 1;
inline constexpr int32_t JUSTIFY_RIGHT = 2;
inline constexpr int32_t JUSTIFY_LEFT = 4;

// --- controlchars.cpp

// Writes source with "&D", "&T", "&F", "&S" and "&&" replaced into the kTextBytes destination.
int32_t ExpandControlChars(char* destination, const char* source, int32_t frame, int32_t rateNum,
                           int32_t rateDen);
void FormatDate(char* out);  // out: 100 bytes
void FormatTime(char* out);
int32_t FormatTimecode(char* out, int32_t frame, int32_t rateNum, int32_t rateDen);
// trunc(x), one more when x lies more than one half above it; saturated to 64 bits.
int64_t RoundHalfDown(double x);

// --- drawing.cpp

// Where a title lies at one time, in the units of the parameters.
struct TitleTime {
  float x, y, citX, citY, size;
};

// The characters before the first NUL, "\n" or "\r"; 0 for a null pointer.
int32_t LineLength(const char* text);

// One pass: the title at t1 into the odd memory rows and at t2 into the even ones when fields
// is non-zero, at t1 into every row otherwise. Returns 0 without drawing when its bitmap cannot
// be made.
int32_t DrawTitle(const TitleTime& t2, const TitleTime& t1, int32_t alpha, int32_t justify,
                  const LOGFONTA& font, COLORREF colour, const char* text, int32_t fields,
                  uint32_t* destPixels, uint32_t* pixels, int32_t rows, int32_t columns,
                  TestAbortProc testAbort, ProgressIndicateProc progressIndicate);

}  // namespace titles
