// Scan conversion of a convex polygon: its top point, its left and right chains cut into levels
// of equal height, and the walk down those levels row by row, a row k drawn for the band of y
// above k - 0.5 and up to k + 0.5 (y grows with the memory row).
#pragma once

#include <cstdint>

#include "frame/protocol.h"
#include "geometry/quad_mapping.h"

namespace geometry {

// The left and the right chain's point at one height (yLeft equals yRight).
struct EdgeLevel {
  double xLeft, yLeft, xRight, yRight;
};

// Called for every covered pixel: column, row, columns, rows, the scan's source and destination
// frames as given, and the address of the scan's user value.
using PixelRoutine = void (*)(int32_t column, int32_t row, int32_t columns, int32_t rows,
                              const uint32_t* source, uint32_t* dest, const int32_t* user);

// Called once for each row span the walk covers: the pixels first to last of the row, each as the
// pixel routine would be called for it.
using SpanRoutine = void (*)(int32_t first, int32_t last, int32_t row, int32_t columns,
                             int32_t rows, const uint32_t* source, uint32_t* dest,
                             const int32_t* user);

// The first point with the greatest y, and a neighbour of it at exactly that y (the previous
// point before the next one), or -1. No top (-1) when no y exceeds -1e200.
void FindTopVertex(const Point* points, int32_t count, int32_t* top, int32_t* neighbour);

// Fills levels (room for count of them), level 0 at the top, each further one strictly lower,
// and stores how many it wrote. A polygon that is not convex still ends within that room.
void BuildEdgeList(const Point* points, EdgeLevel* levels, int32_t count, int32_t top,
                   int32_t neighbour, int32_t* levelCount);

// The walks over every row, the odd rows and the even rows, from the top down, each calling
// pixel for the covered pixels of the frame and reporting progress after each row step. Lists of
// fewer than two levels, or with levels not finite or farther from the frame than 64 times its
// width and height, draw and report nothing.
void ScanPolygon(const EdgeLevel* levels, int32_t levelCount, int32_t columns, int32_t rows,
                 const uint32_t* source, uint32_t* dest, PixelRoutine pixel, int32_t user,
                 ProgressIndicateProc progressIndicate);
void ScanPolygonOddRows(const EdgeLevel* levels, int32_t levelCount, int32_t columns, int32_t rows,
                        const uint32_t* source, uint32_t* dest, PixelRoutine pixel, int32_t user,
                        ProgressIndicateProc progressIndicate);
void ScanPolygonEvenRows(const EdgeLevel* levels, int32_t levelCount, int32_t columns, int32_t rows,
                         const uint32_t* source, uint32_t* dest, PixelRoutine pixel, int32_t user,
                         ProgressIndicateProc progressIndicate);

// The same walks, with one call per row span.
void ScanPolygonSpans(const EdgeLevel* levels, int32_t levelCount, int32_t columns, int32_t rows,
                      const uint32_t* source, uint32_t* dest, SpanRoutine span, int32_t user,
                      ProgressIndicateProc progressIndicate);
void ScanPolygonOddRowSpans(const EdgeLevel* levels, int32_t levelCount, int32_t columns,
                            int32_t rows, const uint32_t* source, uint32_t* dest, SpanRoutine span,
                            int32_t user, ProgressIndicateProc progressIndicate);
void ScanPolygonEvenRowSpans(const EdgeLevel* levels, int32_t levelCount, int32_t columns,
                             int32_t rows, const uint32_t* source, uint32_t* dest, SpanRoutine span,
                             int32_t user, ProgressIndicateProc progressIndicate);

}  // namespace geometry
