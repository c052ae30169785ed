// The bump-lit texture shared by the glass-texture and emboss transitions: the output channel lit
// by one point light over a relief whose height is the input channel's brightest channel.
#pragma once

#include <cstdint>

#include "frame/plugin.h"

namespace frame {

// Where the two transitions differ.
struct BumpVariant {
  bool truncatePercentFirst;   // the light's percentage part is truncated before W / 2 is added
  bool integerNormalDivision;  // b = dot / trunc(|N|) in integers, else trunc(dot / |N|)
  bool refraction;             // the texture lookup is shifted by the relief's slope
};

// X, Y: the light across and up, percent of the picture from its centre; E: its height in percent
// of the picture's height above half that height; K: the bump height; S, A: the point light's and
// the ambient light's strength in percent. Writes memory rows 1 to rows - 2 and columns 1 to
// columns - 2 of dest; returns 0 when TestAbort stopped it before a row, else 1.
int32_t RenderBumpLit(const BumpVariant& variant, float X, float Y, float E, float K, float S,
                      float A, const uint32_t* input, const uint32_t* output, uint32_t* dest,
                      int32_t rows, int32_t columns, TestAbortProc testAbort,
                      ProgressIndicateProc progressIndicate);

// The render command of both: tracks 1 to 6 at the transition's time reach RenderBumpLit as X, Y,
// E, K (track 6), S, A.
int32_t RenderBumpLitTransition(const BumpVariant& variant, EffectRecord& record,
                                const Callbacks& callbacks);

}  // namespace frame
