/*
 * Draws one horizontal run of pixels through one of two sets of row routines: the two-lane set
 * that the kernel header makes here under the names in the SPAN_ macros, or the four-lane set
 * built for AVX2. g_rows holds the set in use, chosen from the processor during static
 * initialization and changed by UseWideSpans. The three Render functions pass their arguments on
 * to it, except the last, which they ignore.
 */
#include "geometry/footprint_spans.h"

#define SPAN_LANES 2
#define SPAN_ROW_ALL NarrowRow
#define SPAN_ROW_ODD NarrowRowOdd
#define SPAN_ROW_EVEN NarrowRowEven
#include "footprint_span_kernel.h"

namespace geometry {

// In footprint_spans_wide.cpp, built for AVX2: called only where the processor has it.
void WideRow(int32_t, int32_t, int32_t, int32_t, int32_t, const uint32_t*, uint32_t*);
void WideRowOdd(int32_t, int32_t, int32_t, int32_t, int32_t, const uint32_t*, uint32_t*);
void WideRowEven(int32_t, int32_t, int32_t, int32_t, int32_t, const uint32_t*, uint32_t*);

namespace {
using RowRoutine = void (*)(int32_t, int32_t, int32_t, int32_t, int32_t, const uint32_t*,
                            uint32_t*);
struct RowRoutines {
  RowRoutine all, odd, even;
};
constexpr RowRoutines kNarrow = {NarrowRow, NarrowRowOdd, NarrowRowEven};
constexpr RowRoutines kWide = {WideRow, WideRowOdd, WideRowEven};

bool Available() {
  // Fills in the processor data that __builtin_cpu_supports reads, since this runs during static
  // initialization.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
const bool g_available = Available();
// Has to stay below g_available: variables of one file are initialized in order.
RowRoutines g_rows = g_available ? kWide : kNarrow;
}  // namespace

bool WideSpansAvailable() { return g_available; }

// Returns the choice made, not the one asked for: without AVX2 a request for true keeps the narrow
// set and gives false.
bool UseWideSpans(bool wide) {
  wide = wide && g_available;
  g_rows = wide ? kWide : kNarrow;
  return wide;
}

void RenderSpan(int32_t first, int32_t last, int32_t row, int32_t columns, int32_t rows,
                const uint32_t* pixels, uint32_t* destPixels, const int32_t*) {
  g_rows.all(first, last, row, columns, rows, pixels, destPixels);
}

void RenderSpanOddField(int32_t first, int32_t last, int32_t row, int32_t columns, int32_t rows,
                        const uint32_t* pixels, uint32_t* destPixels, const int32_t*) {
  g_rows.odd(first, last, row, columns, rows, pixels, destPixels);
}

void RenderSpanEvenField(int32_t first, int32_t last, int32_t row, int32_t columns, int32_t rows,
                         const uint32_t* pixels, uint32_t* destPixels, const int32_t*) {
  g_rows.even(first, last, row, columns, rows, pixels, destPixels);
}

}  // namespace geometry
