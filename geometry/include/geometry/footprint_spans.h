// The per-pixel routines of footprint_sampling.h for a whole row span at once, in the shape the
// span walks of polygon_scan.h call: each pixel comes out as its per-pixel routine gives it.
// Pixels whose footprint holds at most one centre and whose sample lies inside the picture are
// done several at a time in vector lanes; the others go to the per-pixel routine.
#pragma once

#include <cstdint>

namespace geometry {

void RenderSpan(int32_t first, int32_t last, int32_t row, int32_t columns, int32_t rows,
                const uint32_t* pixels, uint32_t* destPixels, const int32_t* user);
void RenderSpanOddField(int32_t first, int32_t last, int32_t row, int32_t columns, int32_t rows,
                        const uint32_t* pixels, uint32_t* destPixels, const int32_t* user);
void RenderSpanEvenField(int32_t first, int32_t last, int32_t row, int32_t columns, int32_t rows,
                         const uint32_t* pixels, uint32_t* destPixels, const int32_t* user);

// The lanes come in two widths: two (SSE2, every build) and four (AVX2, where the processor has
// it, chosen when the library loads). UseWideSpans chooses one (wide only where available) and
// returns whether the wide one is now in use.
bool WideSpansAvailable();
bool UseWideSpans(bool wide);

}  // namespace geometry
