#include "frame/bumplight.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "frame/transition.h"

namespace frame {

namespace {

// The integer arithmetic of one pixel runs in double lanes, two pixels at a time: every quantity
// is an integer well below 2^53, so sums and products are exact, and a quotient of two such
// integers truncated is the integer quotient (a/b lies at least 1/|b| from the next integer, more
// than the rounding can move it while |a| < 2^53). The square roots are the correctly rounded
// ones that sqrt() gives.
using D2 = double __attribute__((vector_size(16)));
using M2 = int64_t __attribute__((vector_size(16)));  // a comparison's lanes: all ones or zero

inline D2 Sqrt(D2 v) { return reinterpret_cast<D2>(_mm_sqrt_pd(reinterpret_cast<__m128d>(v))); }
inline D2 Min(D2 a, D2 b) {
  return reinterpret_cast<D2>(
      _mm_min_pd(reinterpret_cast<__m128d>(a), reinterpret_cast<__m128d>(b)));
}
inline D2 Max(D2 a, D2 b) {
  return reinterpret_cast<D2>(
      _mm_max_pd(reinterpret_cast<__m128d>(a), reinterpret_cast<__m128d>(b)));
}
// Truncation of lanes within the 32-bit range, as two int32 in the low half.
inline __m128i TruncToInts(D2 v) { return _mm_cvttpd_epi32(reinterpret_cast<__m128d>(v)); }
inline D2 ToD2(__m128i ints) { return reinterpret_cast<D2>(_mm_cvtepi32_pd(ints)); }
inline D2 Trunc(D2 v) { return ToD2(TruncToInts(v)); }
// Truncation of lanes from 0 to 2^52: rounding by 2^52, then one down where it rounded up.
inline D2 TruncPositive(D2 v) {
  const D2 big = D2{} + 4503599627370496.0;
  const D2 rounded = (v + big) - big;
  return rounded > v ? rounded - 1.0 : rounded;
}
inline D2 Select(M2 mask, D2 a, D2 b) { return mask ? a : b; }
inline D2 Load2(const int32_t* at) {
  return ToD2(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)));
}

// Each colour c under brightness b from 0 to 255: 128 keeps it, less darkens toward black, more
// lightens toward white.
constexpr int32_t Shade(int32_t b, int32_t c) {
  return b > 128 ? c + (((b - 128) * (256 - c)) >> 7) : (b * c) >> 7;
}
constexpr auto kShades = [] {
  std::array<std::array<uint8_t, 256>, 256> shades{};
  for (int32_t b = 0; b < 256; ++b)
    for (int32_t c = 0; c < 256; ++c) shades[b][c] = static_cast<uint8_t>(Shade(b, c) & 255);
  return shades;
}();

// b is at most 255 and held at no less than this, so b x c cannot overflow.
constexpr int32_t kLowestB = -(1 << 23);
// Light positions beyond this many pixels (keys far beyond the dialog's) are held at it.
constexpr double kFarthestLight = 1 << 26;

inline uint32_t ShadePixel(uint32_t texture, int32_t b) {
  const uint32_t red = texture >> 16 & 255, green = texture >> 8 & 255, blue = texture & 255;
  if (b >= 0)
    return uint32_t{kShades[b][red]} << 16 | uint32_t{kShades[b][green]} << 8 | kShades[b][blue];
  const auto shade = [b](uint32_t c) { return static_cast<uint32_t>(Shade(b, int32_t(c)) & 255); };
  return shade(red) << 16 | shade(green) << 8 | shade(blue);
}

// What a frame keeps fixed.
struct Lighting {
  BumpVariant variant;
  int32_t W, H;
  double lx, ly, lz;  // light position, in whole pixels
  double L;           // attenuation length
  double strength;
  int32_t ambient;       // held within +-2^30, so b + ambient cannot overflow
  int64_t Nz;            // 0: a flat surface
  double nzSquaredHigh;  // Nz x Nz as the nearest double, and what that misses of it
  double nzSquaredLow;
  int32_t refractionK[256];  // (h x sInt) / 1530 for every height h
};

Lighting MakeLighting(const BumpVariant& variant, float X, float Y, float E, float K, float S,
                      float A, int32_t W, int32_t H) {
  Lighting l{};
  l.variant = variant;
  l.W = W;
  l.H = H;
  l.ambient = std::clamp(TruncateToInt32(A * 128.0 / 100.0), -(1 << 30), 1 << 30);
  l.strength = TruncateToInt32(S * 255.0 / 100.0);
  l.L = static_cast<double>(
      TruncateToInt32(std::sqrt(4.0 * W * W + 8.0 * static_cast<double>(H) * H)));
  const auto position = [&](int32_t size, float percent) {
    const double part = size * static_cast<double>(percent) / 100.0;
    const double at =
        variant.truncatePercentFirst ? TruncateToInt32(part) + size / 2.0 : part + size / 2.0;
    return std::clamp<double>(TruncateToInt32(at), -kFarthestLight, kFarthestLight);
  };
  l.lx = position(W, X);
  l.ly = position(H, Y);
  l.lz = position(H, E);
  int32_t sInt = 0;
  if (K != 0.0f) {
    const double s = K * 1530.0 / 3300.0;
    // Held within +-(2^31 - 1), so that the normal's length stays below 2^31.
    l.Nz = std::max(TruncateToInt32(1530.0 / s), -INT32_MAX);
    sInt = TruncateToInt32(static_cast<float>(s));
  }
  const int64_t nzSquared = l.Nz * l.Nz;
  l.nzSquaredHigh = static_cast<double>(nzSquared);
  l.nzSquaredLow = static_cast<double>(nzSquared - static_cast<int64_t>(l.nzSquaredHigh));
  for (int32_t h = 0; h < 256; ++h)
    l.refractionK[h] = static_cast<int32_t>(int64_t{h} * sInt / 1530);
  return l;
}

// One row's scratch: the heights of the rows below, at and above, the slopes, and per pixel its
// brightness and whether its lookup is refracted.
struct RowScratch {
  explicit RowScratch(int32_t W)
      : heights(3 * size_t(W)),
        columnSums(size_t(W)),
        rowDifferences(size_t(W)),
        gx(size_t(W) + 1),
        gy(size_t(W) + 1),
        b(size_t(W) + 1),
        refracted(size_t(W) + 1) {}
  std::vector<int32_t> heights, columnSums, rowDifferences, gx, gy, b, refracted;
};

void Heights(const uint32_t* row, int32_t W, int32_t* h) {
  for (int32_t x = 0; x < W; ++x) {
    const uint32_t p = row[x];
    h[x] = static_cast<int32_t>(std::max({p >> 16 & 255, p >> 8 & 255, p & 255}));
  }
}

// The slopes Gx and Gy of row y over its 3 x 3 neighbourhoods, columns 1 to W - 2.
void Slopes(const int32_t* below, const int32_t* at, const int32_t* above, int32_t W,
            RowScratch& s) {
  for (int32_t x = 0; x < W; ++x) {
    s.columnSums[x] = below[x] + at[x] + above[x];
    s.rowDifferences[x] = below[x] - above[x];
  }
  for (int32_t x = 1; x + 1 < W; ++x) {
    s.gx[x] = s.columnSums[x - 1] - s.columnSums[x + 1];
    s.gy[x] = s.rowDifferences[x - 1] + s.rowDifferences[x] + s.rowDifferences[x + 1];
  }
  s.gx[W - 1] = s.gy[W - 1] = 0;  // the partner lane of an odd last pair
}

// The brightness b of columns 1 to W - 2 of row y, two at a time, and which lookups refract.
void Brightness(const Lighting& l, int32_t y, RowScratch& s) {
  const D2 lx = D2{} + l.lx, L = D2{} + l.L, strength = D2{} + l.strength;
  const D2 dy = D2{} + (l.ly - y), lz = D2{} + l.lz, Nz = D2{} + static_cast<double>(l.Nz);
  const D2 rest = dy * dy + lz * lz;
  const D2 nzHigh = D2{} + l.nzSquaredHigh, nzLow = D2{} + l.nzSquaredLow;
  const M2 rough = M2{} + (l.Nz != 0 ? -1 : 0);
  const __m128i ambient = _mm_set1_epi32(l.ambient);
  for (int32_t x = 1; x + 1 < l.W; x += 2) {
    const D2 dx = lx - D2{double(x), double(x + 1)};
    const D2 d2 = dx * dx + rest;
    const M2 near = d2 < 1.0;
    const D2 d = Max(TruncPositive(Sqrt(d2)), D2{} + 1.0);  // near lanes are replaced below
    const D2 nx = Trunc(dx * 255.0 / d), ny = Trunc(dy * 255.0 / d), nz = Trunc(lz * 255.0 / d);
    const D2 gx = Load2(&s.gx[x]), gy = Load2(&s.gy[x]);
    const M2 bumped = ((gx != 0.0) | (gy != 0.0)) & rough;
    const D2 dot = nx * gx + ny * gy + nz * Nz;
    const D2 length = Sqrt(nzHigh + ((gx * gx + gy * gy) + nzLow));
    const D2 lambert =
        Select(dot < 0.0, D2{},
               Trunc(l.variant.integerNormalDivision ? dot / Trunc(length) : dot / length));
    const D2 lit = Select(bumped, lambert, nz);
    const D2 attenuated = (L - d) * strength * lit / L;
    const __m128i t = TruncToInts(Min(Max(attenuated, D2{} - 2147483647.0), D2{} + 2147483647.0));
    __m128i b = _mm_add_epi32(_mm_srai_epi32(t, 8), ambient);
    const __m128i nearInts = _mm_shuffle_epi32(reinterpret_cast<__m128i>(near), 0x08);
    b = _mm_or_si128(_mm_and_si128(nearInts, _mm_add_epi32(ambient, _mm_set1_epi32(255))),
                     _mm_andnot_si128(nearInts, b));
    const __m128i top = _mm_set1_epi32(255), bottom = _mm_set1_epi32(kLowestB);
    b = _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi32(b, top), top),
                     _mm_andnot_si128(_mm_cmpgt_epi32(b, top), b));
    b = _mm_or_si128(_mm_and_si128(_mm_cmplt_epi32(b, bottom), bottom),
                     _mm_andnot_si128(_mm_cmplt_epi32(b, bottom), b));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&s.b[x]), b);
    const M2 refracted = bumped & ~near;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&s.refracted[x]),
                     _mm_shuffle_epi32(reinterpret_cast<__m128i>(refracted), 0x08));
  }
}

// The texture pixel's column and memory row: shifted by the refraction offset and clamped to
// the picture, where the pixel refracts.
inline size_t TextureAt(const Lighting& l, const RowScratch& s, const int32_t* h, int32_t x,
                        int32_t y) {
  int64_t tx = x, ty = y;
  if (s.refracted[x]) {
    if (const int32_t k = l.refractionK[h[x]]) {
      // Numerators below 2^41 divide exactly in double; Nz x 2 in 64 bits.
      const double twoNz = 2.0 * static_cast<double>(l.Nz);
      tx = std::clamp<int64_t>(x + static_cast<int64_t>(double(int64_t{s.gx[x]} * k * 3) / twoNz),
                               0, l.W - 1);
      ty = std::clamp<int64_t>(y + static_cast<int64_t>(double(int64_t{s.gy[x]} * k * 3) / twoNz),
                               0, l.H - 1);
    }
  }
  return size_t(ty) * size_t(l.W) + size_t(tx);
}

}  // namespace

int32_t RenderBumpLit(const BumpVariant& variant, float X, float Y, float E, float K, float S,
                      float A, const uint32_t* input, const uint32_t* output, uint32_t* dest,
                      int32_t rows, int32_t columns, TestAbortProc testAbort,
                      ProgressIndicateProc progressIndicate) {
  const int32_t W = columns, H = rows;
  if (W <= 0 || H <= 0) return 1;
  const bool touch = W >= 3 && input && output && dest;
  const Lighting l = touch ? MakeLighting(variant, X, Y, E, K, S, A, W, H) : Lighting{};
  RowScratch s(touch ? W : 0);
  int32_t* h[3] = {s.heights.data(), s.heights.data() + (touch ? W : 0),
                   s.heights.data() + (touch ? 2 * W : 0)};
  for (int32_t y = 1; y + 1 < H; ++y) {
    if (progressIndicate) progressIndicate(y, H - 1);
    if (testAbort && testAbort()) return 0;
    if (!touch) continue;
    if (y == 1) {
      Heights(input, W, h[0]);
      Heights(input + size_t(W), W, h[1]);
    } else {
      std::rotate(h, h + 1, h + 3);
    }
    Heights(input + size_t(y + 1) * size_t(W), W, h[2]);
    Slopes(h[0], h[1], h[2], W, s);
    Brightness(l, y, s);
    const size_t row = size_t(y) * size_t(W);
    for (int32_t x = 1; x + 1 < W; ++x) {
      const uint32_t texture = output[variant.refraction ? TextureAt(l, s, h[1], x, y) : row + x];
      dest[row + x] = (input[row + x] & 0xFF000000u) | ShadePixel(texture, s.b[x]);
    }
  }
  if (progressIndicate) progressIndicate(std::max(1, H - 1), H);
  return 1;
}

int32_t RenderBumpLitTransition(const BumpVariant& variant, EffectRecord& record,
                                const Callbacks& callbacks) {
  return RenderTransition<6>(record, [&](const auto& v, const TransitionImages& i) {
    RenderBumpLit(variant, v[0], v[1], v[2], v[5], v[3], v[4], i.input, i.output, i.dest, i.rows,
                  i.columns, callbacks.testAbort, callbacks.progressIndicate);
  });
}

}  // namespace frame
