#include "frame/bumplight.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "frame/transition.h"

namespace frame {

namespace {

// The integer arithmetic of a pixel runs in double lanes, two pixels at a time. Every quantity
// is an integer below 2^53, so sums and products are exact. Integer quotients come from a
// reciprocal: for 0 <= a < 2^51 and an integer n >= 1, a / n lies in [q, q + 1 - 1/n] for the
// integer quotient q, so a x (1/n) + 0.5 x (1/n), whose rounding errors stay far below 0.5/n,
// lies in (q, q + 1) and truncates to q. Others are a division truncated: a / n for |a| < 2^53
// lies at least 1/n from the next integer above, more than the rounding moves it. The square
// roots are the correctly rounded ones of sqrt().
using D2 = double __attribute__((vector_size(16)));
using M2 = int64_t __attribute__((vector_size(16)));  // a comparison's lanes: all ones or zero

template <class To, class From>
inline To As(From v) {
  return reinterpret_cast<To>(v);
}
inline D2 Sqrt(D2 v) { return As<D2>(_mm_sqrt_pd(As<__m128d>(v))); }
inline D2 Min(D2 a, D2 b) { return As<D2>(_mm_min_pd(As<__m128d>(a), As<__m128d>(b))); }
inline D2 Max(D2 a, D2 b) { return As<D2>(_mm_max_pd(As<__m128d>(a), As<__m128d>(b))); }
// Truncation of lanes within the 32-bit range, as two int32 in the low half.
inline __m128i TruncToInts(D2 v) { return _mm_cvttpd_epi32(As<__m128d>(v)); }
inline D2 ToD2(__m128i ints) { return As<D2>(_mm_cvtepi32_pd(ints)); }
inline D2 Trunc(D2 v) { return ToD2(TruncToInts(v)); }
inline D2 Load2(const int32_t* at) {
  return ToD2(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)));
}
inline D2 Gather2(const double* table, __m128i index) {
  return D2{table[_mm_cvtsi128_si32(index)], table[_mm_cvtsi128_si32(_mm_srli_si128(index, 4))]};
}
inline D2 Limit(D2 v) { return Min(Max(v, D2{} - 2147483647.0), D2{} + 2147483647.0); }
const D2 kSign = As<D2>(M2{} + INT64_MIN);

// trunc(a / n) for integer lanes a (|a| < 2^51) and n >= 1, from reciprocal = 1/n; held within
// the 32-bit range.
inline __m128i Quotient(D2 a, D2 reciprocal) {
  const D2 sign = As<D2>(As<M2>(a) & As<M2>(kSign));
  const D2 magnitude = As<D2>(As<M2>(a) ^ As<M2>(sign));
  const D2 q = Trunc(Min(magnitude * reciprocal + 0.5 * reciprocal, D2{} + 2147483647.0));
  return TruncToInts(As<D2>(As<M2>(q) | As<M2>(sign)));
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
// Light positions beyond this many pixels (keys far beyond the dialog's) are held at it, and
// pictures larger than kLargest either way are not written, so that every distance and
// product stays an exact integer in 64 bits and every distance within 32.
constexpr double kFarthestLight = 1 << 26;
constexpr int32_t kLargest = 1 << 24;
// The lanes of a last step may reach this many columns past column W - 2.
constexpr size_t kPad = 7;
// Float lanes hold every integer below this exactly.
constexpr double kFloatExact = 1 << 24;
// The largest |Nz| the float lanes take.
constexpr int64_t kFloatNz = 1 << 11;
// Reciprocals of distances up to this come from a table (of exactly what the division gives).
constexpr int32_t kTabledDistances = 1 << 12;

inline uint32_t ShadePixel(uint32_t texture, int32_t b) {
  const uint32_t red = texture >> 16 & 255, green = texture >> 8 & 255, blue = texture & 255;
  if (b >= 0)
    return uint32_t{kShades[b][red]} << 16 | uint32_t{kShades[b][green]} << 8 | kShades[b][blue];
  const auto shade = [b](uint32_t c) { return static_cast<uint32_t>(Shade(b, int32_t(c)) & 255); };
  return shade(red) << 16 | shade(green) << 8 | shade(blue);
}

// count result pixels: the texture's colours under their brightness, the input's alpha. Four
// pixels a step in 16-bit lanes where every b of the four lies in 0 to 255 (the dialog's ranges
// give no other), where (b x c) >> 7 and ((b - 128) x (256 - c)) >> 7 fit 16 bits.
void ShadeRow(const uint32_t* texture, const uint32_t* input, const int32_t* b, int32_t count,
              uint32_t* dest) {
  int32_t x = 0;
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128), full = _mm_set1_epi16(256),
                alpha = _mm_set1_epi32(int32_t(0xFF000000u));
  for (; x + 4 <= count; x += 4) {
    const __m128i b4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
    if (_mm_movemask_epi8(_mm_cmplt_epi32(b4, zero))) {
      for (int32_t i = x; i < x + 4; ++i)
        dest[i] = (input[i] & 0xFF000000u) | ShadePixel(texture[i], b[i]);
      continue;
    }
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texture + x));
    const __m128i b16 = _mm_packs_epi32(b4, b4);         // b0 b1 b2 b3 ...
    const __m128i pairs = _mm_unpacklo_epi16(b16, b16);  // b0 b0 b1 b1 b2 b2 b3 b3
    const auto shade = [&](__m128i c, __m128i bl) {
      const __m128i dark = _mm_srli_epi16(_mm_mullo_epi16(bl, c), 7);
      const __m128i light = _mm_add_epi16(
          c, _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(bl, half), _mm_sub_epi16(full, c)), 7));
      const __m128i lighter = _mm_cmpgt_epi16(bl, half);
      return _mm_or_si128(_mm_and_si128(lighter, light), _mm_andnot_si128(lighter, dark));
    };
    const __m128i low = shade(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi32(pairs, pairs));
    const __m128i high = shade(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi32(pairs, pairs));
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + x),
                     _mm_or_si128(_mm_and_si128(in, alpha),
                                  _mm_andnot_si128(alpha, _mm_packus_epi16(low, high))));
  }
  for (; x < count; ++x) dest[x] = (input[x] & 0xFF000000u) | ShadePixel(texture[x], b[x]);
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
  // 1/d for distances d up to the farthest corner, when that is no more than kTabledDistances.
  std::vector<double> distanceReciprocals;
  bool refracts;  // some height has an offset
  // Every d2 (lanes past column W - 2 too) lies below 2^24 and |Nz| is at most 2^11: the float
  // lanes are exact (see BrightnessAvx2).
  bool floatLanes;
};

Lighting MakeLighting(const BumpVariant& variant, float X, float Y, float E, float K, float S,
                      float A, int32_t W, int32_t H) {
  Lighting l{};
  l.variant = variant;
  l.W = W;
  l.H = H;
  l.ambient = std::clamp(TruncateToInt32(A * 128.0 / 100.0), -(1 << 30), 1 << 30);
  l.strength = TruncateToInt32(S * 255.0 / 100.0);
  l.L = TruncateToInt32(std::sqrt(4.0 * W * W + 8.0 * static_cast<double>(H) * H));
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
  for (int32_t h = 0; h < 256; ++h) {
    l.refractionK[h] = static_cast<int32_t>(int64_t{h} * sInt / 1530);
    l.refracts = l.refracts || (variant.refraction && l.refractionK[h] != 0);
  }

  const double farX = std::max(std::abs(l.lx - 1), std::abs(l.lx - (W - 2)));
  const double farY = std::max(std::abs(l.ly - 1), std::abs(l.ly - (H - 2)));
  const double farthest = std::sqrt(farX * farX + farY * farY + l.lz * l.lz);
  const double farLane = std::max(farX, std::abs(l.lx - double(W - 2 + kPad)));
  l.floatLanes =
      farLane * farLane + farY * farY + l.lz * l.lz < kFloatExact && std::abs(l.Nz) <= kFloatNz;
  if (farthest <= kTabledDistances) {
    // A last step's lanes past column W - 2 lie up to kPad farther.
    l.distanceReciprocals.resize(static_cast<size_t>(farthest) + 2 + kPad);
    l.distanceReciprocals[0] = 1.0;  // the lanes right below the light, replaced by b = 255
    for (size_t d = 1; d < l.distanceReciprocals.size(); ++d)
      l.distanceReciprocals[d] = 1.0 / static_cast<double>(d);
  }
  return l;
}

// One row's scratch: the heights of the rows below, at and above, the slopes, and per pixel its
// distance from the light d (0 right below it), the light direction (nx, ny, nz), whether it is
// bumped, the Lambert term and the brightness b.
struct RowScratch {
  explicit RowScratch(int32_t W)
      : heights(3 * size_t(W)),
        columnSums(size_t(W)),
        rowDifferences(size_t(W)),
        gx(size_t(W) + kPad),
        gy(size_t(W) + kPad),
        d(size_t(W) + kPad),
        nx(size_t(W) + kPad),
        ny(size_t(W) + kPad),
        nz(size_t(W) + kPad),
        bumped(size_t(W) + kPad),
        lit(size_t(W) + kPad),
        b(size_t(W) + kPad),
        texture(size_t(W)) {}
  std::vector<int32_t> heights, columnSums, rowDifferences, gx, gy, d, nx, ny, nz, bumped, lit, b;
  std::vector<uint32_t> texture;  // the refracted lookups
};

inline void Heights(const uint32_t* row, int32_t W, int32_t* h) {
  for (int32_t x = 0; x < W; ++x) {
    const uint32_t p = row[x];
    h[x] = static_cast<int32_t>(std::max({p >> 16 & 255, p >> 8 & 255, p & 255}));
  }
}

// The slopes Gx and Gy of row y over its 3 x 3 neighbourhoods, columns 1 to W - 2.
inline void Slopes(const int32_t* below, const int32_t* at, const int32_t* above, int32_t W,
                   RowScratch& s) {
  for (int32_t x = 0; x < W; ++x) {
    s.columnSums[x] = below[x] + at[x] + above[x];
    s.rowDifferences[x] = below[x] - above[x];
  }
  for (int32_t x = 1; x + 1 < W; ++x) {
    s.gx[x] = s.columnSums[x - 1] - s.columnSums[x + 1];
    s.gy[x] = s.rowDifferences[x - 1] + s.rowDifferences[x] + s.rowDifferences[x + 1];
  }
  s.gx[W - 1] = s.gy[W - 1] = 0;  // the lanes of a last step past column W - 2
}

inline void Store2(int32_t* at, __m128i ints) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(at), ints);
}
inline __m128i SelectInts(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// Three passes over columns 1 to W - 2 of row y, two pixels a step, each short enough for many
// steps to be under way at once: the light's distance and direction, the Lambert term, the
// brightness.
template <bool integerNormalDivision, bool tabledDistances>
void Brightness(const Lighting& l, int32_t y, RowScratch& s) {
  // Plain pointers: the stores below may alias anything, the vectors' own pointers too.
  const int32_t* const gxs = s.gx.data();
  const int32_t* const gys = s.gy.data();
  int32_t* const ds = s.d.data();
  int32_t* const nxs = s.nx.data();
  int32_t* const nys = s.ny.data();
  int32_t* const nzs = s.nz.data();
  int32_t* const bumpeds = s.bumped.data();
  int32_t* const lits = s.lit.data();
  int32_t* const bs = s.b.data();
  const double* const reciprocals = l.distanceReciprocals.data();
  const int32_t W = l.W;

  const D2 dy = D2{} + (l.ly - y), lz = D2{} + l.lz;
  const D2 lx = D2{} + l.lx, rest = dy * dy + lz * lz, dy255 = dy * 255.0, lz255 = lz * 255.0;
  for (int32_t x = 1; x + 1 < W; x += 2) {
    const D2 dx = lx - D2{double(x), double(x + 1)};
    const __m128i d = TruncToInts(Sqrt(dx * dx + rest));  // 0 right below the light
    D2 inverseD;
    if constexpr (tabledDistances)
      inverseD = Gather2(reciprocals, d);
    else
      inverseD = 1.0 / Max(ToD2(d), D2{} + 1.0);
    Store2(ds + x, d);
    Store2(nxs + x, Quotient(dx * 255.0, inverseD));
    Store2(nys + x, Quotient(dy255, inverseD));
    Store2(nzs + x, Quotient(lz255, inverseD));
  }

  const D2 Nz = D2{} + static_cast<double>(l.Nz);
  const D2 nzHigh = D2{} + l.nzSquaredHigh, nzLow = D2{} + l.nzSquaredLow;
  const __m128i rough = _mm_set1_epi32(l.Nz != 0 ? -1 : 0);
  const __m128d zero = _mm_setzero_pd();
  for (int32_t x = 1; x + 1 < W; x += 2) {
    const D2 gx = Load2(gxs + x), gy = Load2(gys + x), nz = Load2(nzs + x);
    const D2 dot = Load2(nxs + x) * gx + Load2(nys + x) * gy + nz * Nz;
    const D2 length = Sqrt(nzHigh + ((gx * gx + gy * gy) + nzLow));
    __m128i lambert;
    if constexpr (integerNormalDivision)
      lambert = TruncToInts(Limit(dot / Trunc(length)));
    else
      lambert = TruncToInts(Limit(dot / length));
    const __m128d sloped =
        _mm_or_pd(_mm_cmpneq_pd(As<__m128d>(gx), zero), _mm_cmpneq_pd(As<__m128d>(gy), zero));
    const __m128i bumped = _mm_and_si128(_mm_shuffle_epi32(_mm_castpd_si128(sloped), 0x08), rough);
    const __m128i negative =
        _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmplt_pd(As<__m128d>(dot), zero)), 0x08);
    lambert = _mm_andnot_si128(negative, lambert);
    Store2(bumpeds + x, bumped);
    Store2(lits + x, SelectInts(bumped, lambert, TruncToInts(nz)));
  }

  const D2 L = D2{} + l.L, strength = D2{} + l.strength, inverseL = D2{} + 1.0 / l.L;
  const __m128i ambient = _mm_set1_epi32(l.ambient), top = _mm_set1_epi32(255),
                bottom = _mm_set1_epi32(kLowestB);
  for (int32_t x = 1; x + 1 < W; x += 2) {
    const __m128i d = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(ds + x));
    const __m128i t = Quotient((L - ToD2(d)) * strength * Load2(lits + x), inverseL);
    const __m128i near = _mm_cmpeq_epi32(d, _mm_setzero_si128());
    __m128i b =
        SelectInts(near, _mm_add_epi32(ambient, top), _mm_add_epi32(_mm_srai_epi32(t, 8), ambient));
    b = SelectInts(_mm_cmpgt_epi32(b, top), top, b);
    Store2(bs + x, SelectInts(_mm_cmplt_epi32(b, bottom), bottom, b));
  }
}

#if defined(__x86_64__)
// The truncated square root of integer lanes v below 2^24 (see BrightnessAvx2).
__attribute__((target("avx2"))) inline __m256i Root8(__m256i v) {
  const __m256i r = _mm256_cvttps_epi32(_mm256_sqrt_ps(_mm256_cvtepi32_ps(v)));
  return _mm256_add_epi32(r, _mm256_cmpgt_epi32(_mm256_mullo_epi32(r, r), v));
}

__attribute__((target("avx2"))) inline __m256i Load8(const int32_t* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// The same three passes four pixels a step, for processors with AVX2, chosen at run time; the
// arithmetic is the same, lane for lane. (The 32-bit build keeps the two-lane passes, so every
// leg's tests hold both against the literal rendering.)
template <bool integerNormalDivision, bool tabledDistances, bool floatLanes>
__attribute__((target("avx2"))) void BrightnessAvx2(const Lighting& l, int32_t y, RowScratch& s) {
  const int32_t* const gxs = s.gx.data();
  const int32_t* const gys = s.gy.data();
  int32_t* const ds = s.d.data();
  int32_t* const nxs = s.nx.data();
  int32_t* const nys = s.ny.data();
  int32_t* const nzs = s.nz.data();
  int32_t* const bumpeds = s.bumped.data();
  int32_t* const lits = s.lit.data();
  int32_t* const bs = s.b.data();
  const double* const reciprocals = l.distanceReciprocals.data();
  const int32_t W = l.W;
  const auto load = [](const int32_t* at) __attribute__((target("avx2"))) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  };
  const auto store = [](int32_t * at, __m128i v) __attribute__((target("avx2"))) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v);
  };
  const __m256d half = _mm256_set1_pd(0.5), most = _mm256_set1_pd(2147483647.0),
                sign = _mm256_set1_pd(-0.0), one = _mm256_set1_pd(1.0);
  // trunc(a / n) from reciprocal = 1/n, as Quotient does.
  const auto quotient = [&](__m256d a, __m256d reciprocal) __attribute__((target("avx2"))) {
    const __m256d signs = _mm256_and_pd(a, sign), magnitude = _mm256_xor_pd(a, signs);
    const __m256d q = _mm256_min_pd(
        _mm256_add_pd(_mm256_mul_pd(magnitude, reciprocal), _mm256_mul_pd(half, reciprocal)), most);
    return _mm256_cvttpd_epi32(_mm256_or_pd(_mm256_cvtepi32_pd(_mm256_cvttpd_epi32(q)), signs));
  };

  if constexpr (floatLanes) {
    // Eight pixels a step in float lanes, where the frame's bounds (floatLanes) make them exact:
    // every d2 is an integer below 2^24, formed exactly in 32 bits and held exactly by a float.
    // sqrtf of it is at least d = trunc(sqrt(d2)) (d is a float and rounding keeps order) and at
    // most d + 1 (sqrt(d2) < d + 1, a float too), so its truncation is d or d + 1, and d + 1
    // only where (d + 1)^2 > d2: one integer comparison corrects it. A quotient trunc(a / n) of
    // integers with |a| + n < 2^24 is the truncation of the float division: a / n lies at least
    // 1/n below the next integer q + 1 unless it is an integer (then exact), and rounding moves
    // it by at most half a unit of q + 1, below (q + 1) 2^-24 <= 1/n as n (q + 1) <= |a| + n.
    // Here |a| <= 255 x 4096 and n <= 4096 for the distances; |dot| <= 255 (1530 + 2^11) and
    // the normal's squared length <= 2 x 765^2 + 2^22, every product and sum an exact float.
    const __m256i one8 = _mm256_set1_epi32(1), zero8 = _mm256_setzero_si256();
    const __m256 f255 = _mm256_set1_ps(255.0f);
    const int32_t dyInt = static_cast<int32_t>(l.ly) - y, lzInt = static_cast<int32_t>(l.lz);
    const __m256i rest8 = _mm256_set1_epi32(dyInt * dyInt + lzInt * lzInt);
    const __m256i lx8 = _mm256_set1_epi32(static_cast<int32_t>(l.lx));
    const __m256 dy255f = _mm256_set1_ps(static_cast<float>(dyInt * 255));
    const __m256 lz255f = _mm256_set1_ps(static_cast<float>(lzInt * 255));
    const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (int32_t x = 1; x + 1 < W; x += 8) {
      const __m256i dx = _mm256_sub_epi32(lx8, _mm256_add_epi32(_mm256_set1_epi32(x), steps));
      const __m256i d = Root8(_mm256_add_epi32(_mm256_mullo_epi32(dx, dx), rest8));
      const __m256 n = _mm256_cvtepi32_ps(_mm256_max_epi32(d, one8));  // 0 right below the light
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(ds + x), d);
      _mm256_storeu_si256(
          reinterpret_cast<__m256i*>(nxs + x),
          _mm256_cvttps_epi32(_mm256_div_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(dx), f255), n)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(nys + x),
                          _mm256_cvttps_epi32(_mm256_div_ps(dy255f, n)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(nzs + x),
                          _mm256_cvttps_epi32(_mm256_div_ps(lz255f, n)));
    }

    const int32_t NzInt = static_cast<int32_t>(l.Nz);
    const __m256 Nzf = _mm256_set1_ps(static_cast<float>(NzInt));
    const __m256i nzSquared = _mm256_set1_epi32(NzInt * NzInt);
    const __m256i rough8 = _mm256_set1_epi32(l.Nz != 0 ? -1 : 0);
    // emboss's trunc(dot / |N|): the float quotient lies within 442 x 2^-23 < 2^-14 of the exact
    // one (|dot / |N|| <= |(nx, ny, nz)| <= 255 sqrt 3 by Cauchy-Schwarz; two roundings of
    // 2^-24), the double lanes' within 2^-43: lanes that come nearer than 2^-13 to an integer
    // are divided again in double, as the double lanes do; the others truncate alike.
    const __m256 nearness = _mm256_set1_ps(1.0f / 8192.0f);
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(INT32_MAX));
    for (int32_t x = 1; x + 1 < W; x += 8) {
      const __m256i gxInts = Load8(gxs + x), gyInts = Load8(gys + x), nzInts = Load8(nzs + x);
      const __m256 gx = _mm256_cvtepi32_ps(gxInts), gy = _mm256_cvtepi32_ps(gyInts);
      const __m256 dot =
          _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(Load8(nxs + x)), gx),
                                      _mm256_mul_ps(_mm256_cvtepi32_ps(Load8(nys + x)), gy)),
                        _mm256_mul_ps(_mm256_cvtepi32_ps(nzInts), Nzf));
      const __m256i squared = _mm256_add_epi32(
          _mm256_add_epi32(_mm256_mullo_epi32(gxInts, gxInts), _mm256_mullo_epi32(gyInts, gyInts)),
          nzSquared);
      __m256i lambert;
      if constexpr (integerNormalDivision) {
        lambert = _mm256_cvttps_epi32(_mm256_div_ps(dot, _mm256_cvtepi32_ps(Root8(squared))));
      } else {
        const __m256 q = _mm256_div_ps(dot, _mm256_sqrt_ps(_mm256_cvtepi32_ps(squared)));
        lambert = _mm256_cvttps_epi32(q);
        const __m256 off = _mm256_and_ps(
            _mm256_sub_ps(q, _mm256_round_ps(q, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)),
            absMask);
        const __m256 doubtful = _mm256_and_ps(_mm256_cmp_ps(off, nearness, _CMP_LT_OQ),
                                              _mm256_cmp_ps(dot, _mm256_setzero_ps(), _CMP_GT_OQ));
        if (const int doubt = _mm256_movemask_ps(doubtful)) {
          alignas(32) int32_t dots[8], lengths[8], lamberts[8];
          _mm256_store_si256(reinterpret_cast<__m256i*>(dots), _mm256_cvttps_epi32(dot));
          _mm256_store_si256(reinterpret_cast<__m256i*>(lengths), squared);
          _mm256_store_si256(reinterpret_cast<__m256i*>(lamberts), lambert);
          for (int i = 0; i < 8; ++i)
            if (doubt >> i & 1)
              lamberts[i] = static_cast<int32_t>(double(dots[i]) / std::sqrt(double(lengths[i])));
          lambert = _mm256_load_si256(reinterpret_cast<const __m256i*>(lamberts));
        }
      }
      // A negative dot gives a quotient of 0 or less: 0.
      lambert = _mm256_max_epi32(lambert, zero8);
      const __m256i bumped =
          _mm256_andnot_si256(_mm256_cmpeq_epi32(_mm256_or_si256(gxInts, gyInts), zero8), rough8);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(bumpeds + x), bumped);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(lits + x),
                          _mm256_blendv_epi8(nzInts, lambert, bumped));
    }
  } else {
    const __m256d dy = _mm256_set1_pd(l.ly - y), lz = _mm256_set1_pd(l.lz);
    const __m256d lx = _mm256_set1_pd(l.lx), c255 = _mm256_set1_pd(255.0);
    const __m256d rest = _mm256_add_pd(_mm256_mul_pd(dy, dy), _mm256_mul_pd(lz, lz));
    const __m256d dy255 = _mm256_mul_pd(dy, c255), lz255 = _mm256_mul_pd(lz, c255);
    for (int32_t x = 1; x + 1 < W; x += 4) {
      const __m256d dx = _mm256_sub_pd(lx, _mm256_setr_pd(x, x + 1, x + 2, x + 3));
      const __m128i d =
          _mm256_cvttpd_epi32(_mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), rest)));
      __m256d inverseD;
      if constexpr (tabledDistances)
        inverseD = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), reciprocals, d,
                                            _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), 8);
      else
        inverseD = _mm256_div_pd(one, _mm256_max_pd(_mm256_cvtepi32_pd(d), one));
      store(ds + x, d);
      store(nxs + x, quotient(_mm256_mul_pd(dx, c255), inverseD));
      store(nys + x, quotient(dy255, inverseD));
      store(nzs + x, quotient(lz255, inverseD));
    }

    const __m256d Nz = _mm256_set1_pd(static_cast<double>(l.Nz));
    const __m256d nzHigh = _mm256_set1_pd(l.nzSquaredHigh), nzLow = _mm256_set1_pd(l.nzSquaredLow);
    const __m128i rough = _mm_set1_epi32(l.Nz != 0 ? -1 : 0), zero = _mm_setzero_si128();
    for (int32_t x = 1; x + 1 < W; x += 4) {
      const __m128i gxInts = load(gxs + x), gyInts = load(gys + x), nzInts = load(nzs + x);
      const __m256d gx = _mm256_cvtepi32_pd(gxInts), gy = _mm256_cvtepi32_pd(gyInts);
      const __m256d dot =
          _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(load(nxs + x)), gx),
                                      _mm256_mul_pd(_mm256_cvtepi32_pd(load(nys + x)), gy)),
                        _mm256_mul_pd(_mm256_cvtepi32_pd(nzInts), Nz));
      const __m256d length = _mm256_sqrt_pd(_mm256_add_pd(
          nzHigh,
          _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(gx, gx), _mm256_mul_pd(gy, gy)), nzLow)));
      __m256d q;
      if constexpr (integerNormalDivision)
        q = _mm256_div_pd(dot, _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(length)));
      else
        q = _mm256_div_pd(dot, length);
      q = _mm256_min_pd(_mm256_max_pd(q, _mm256_sub_pd(_mm256_setzero_pd(), most)), most);
      // A negative dot gives a quotient of 0 or less: 0.
      const __m128i lambert = _mm_max_epi32(_mm256_cvttpd_epi32(q), zero);
      const __m128i bumped =
          _mm_andnot_si128(_mm_cmpeq_epi32(_mm_or_si128(gxInts, gyInts), zero), rough);
      store(bumpeds + x, bumped);
      store(lits + x, _mm_blendv_epi8(nzInts, lambert, bumped));
    }
  }

  const __m256d L = _mm256_set1_pd(l.L), strength = _mm256_set1_pd(l.strength),
                inverseL = _mm256_set1_pd(1.0 / l.L);
  const __m128i ambient = _mm_set1_epi32(l.ambient), top = _mm_set1_epi32(255),
                bottom = _mm_set1_epi32(kLowestB), zero = _mm_setzero_si128();
  for (int32_t x = 1; x + 1 < W; x += 4) {
    const __m128i d = load(ds + x);
    const __m128i t =
        quotient(_mm256_mul_pd(_mm256_mul_pd(_mm256_sub_pd(L, _mm256_cvtepi32_pd(d)), strength),
                               _mm256_cvtepi32_pd(load(lits + x))),
                 inverseL);
    const __m128i b = _mm_blendv_epi8(_mm_add_epi32(_mm_srai_epi32(t, 8), ambient),
                                      _mm_add_epi32(ambient, top), _mm_cmpeq_epi32(d, zero));
    store(bs + x, _mm_max_epi32(_mm_min_epi32(b, top), bottom));
  }
}
#endif

// The heights of the row above (from its pixels) and the slopes of the row; the same loops built
// for AVX2 too, chosen at run time: integer sums, alike in any lanes.
inline void HeightsAndSlopes(const uint32_t* above, int32_t* const* h, int32_t W, RowScratch& s) {
  Heights(above, W, h[2]);
  Slopes(h[0], h[1], h[2], W, s);
}
#if defined(__x86_64__)
__attribute__((target("avx2"))) void HeightsAndSlopesAvx2(const uint32_t* above, int32_t* const* h,
                                                          int32_t W, RowScratch& s) {
  HeightsAndSlopes(above, h, W, s);
}
#endif
using SlopesRow = void (*)(const uint32_t* above, int32_t* const* h, int32_t W, RowScratch& s);
SlopesRow ChooseSlopes() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) return HeightsAndSlopesAvx2;
#endif
  return HeightsAndSlopes;
}

using BrightnessRow = void (*)(const Lighting& l, int32_t y, RowScratch& s);
BrightnessRow ChooseBrightness(const Lighting& l) {
  const bool tabled = !l.distanceReciprocals.empty();
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) {
    if (l.floatLanes)
      return l.variant.integerNormalDivision ? BrightnessAvx2<true, false, true>
                                             : BrightnessAvx2<false, false, true>;
    if (l.variant.integerNormalDivision)
      return tabled ? BrightnessAvx2<true, true, false> : BrightnessAvx2<true, false, false>;
    return tabled ? BrightnessAvx2<false, true, false> : BrightnessAvx2<false, false, false>;
  }
#endif
  if (l.variant.integerNormalDivision)
    return tabled ? Brightness<true, true> : Brightness<true, false>;
  return tabled ? Brightness<false, true> : Brightness<false, false>;
}

// The texture pixel's column and memory row: shifted by the refraction offset and clamped to
// the picture, where the pixel refracts.
inline size_t TextureAt(const Lighting& l, const RowScratch& s, const int32_t* h, int32_t x,
                        int32_t y) {
  int64_t tx = x, ty = y;
  if (s.bumped[x] && s.d[x] != 0) {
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
  const bool touch = W >= 3 && W <= kLargest && H <= kLargest && input && output && dest;
  const Lighting l = touch ? MakeLighting(variant, X, Y, E, K, S, A, W, H) : Lighting{};
  const BrightnessRow brightness = touch ? ChooseBrightness(l) : nullptr;
  const SlopesRow slopes = ChooseSlopes();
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
    slopes(input + size_t(y + 1) * size_t(W), h, W, s);
    brightness(l, y, s);
    const size_t row = size_t(y) * size_t(W);
    if (l.refracts) {
      for (int32_t x = 1; x + 1 < W; ++x) s.texture[x] = output[TextureAt(l, s, h[1], x, y)];
      ShadeRow(s.texture.data() + 1, input + row + 1, s.b.data() + 1, W - 2, dest + row + 1);
    } else {
      ShadeRow(output + row + 1, input + row + 1, s.b.data() + 1, W - 2, dest + row + 1);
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
