// Sine and cosine with the same bits in every build. The C library's own differ in the last bit
// between its 64-bit and 32-bit builds for about one angle in a thousand, and a turned picture
// must come out the same in both.
#pragma once

namespace geometry {

// sin x and cos x within an ulp; non-finite x gives NaN for both.
void SineCosine(double x, double* sine, double* cosine);

}  // namespace geometry
