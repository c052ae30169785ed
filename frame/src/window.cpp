#include "frame/window.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace frame {

namespace {

// The per-pixel helpers stay inline in every build, instrumented ones included.
#define ZEMLO_INLINE inline __attribute__((always_inline))

using I32x4 = int32_t __attribute__((vector_size(16)));
using U32x4 = uint32_t __attribute__((vector_size(16)));

// The largest window whose sums, with the rounding halves added, stay inside 32-bit lanes:
// 255 x 255 x 32767 + 255 x 32767 / 2 < 2^31.
constexpr int64_t kLaneWindow = 32767;
// Windows of at most this many pixels keep every sum below 2^53 and every divisor below 2^45;
// there the truncated double quotient of two sums is the exact integer quotient, as long as that
// quotient is below 2^8 (every average channel is).
constexpr int64_t kDoubleWindow = int64_t{1} << 26;
constexpr int64_t kDoubleDivisor = int64_t{1} << 44;
constexpr int32_t kFastRows = DiscCarry::kMaxRuns;

int64_t ISqrt(int64_t v) {
  int64_t s = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
  while (s * s > v) --s;
  while ((s + 1) * (s + 1) <= v) ++s;
  return s;
}

ZEMLO_INLINE int64_t ExactQuotient(int64_t n, int64_t d) {
  return static_cast<int64_t>(static_cast<double>(n) / static_cast<double>(d));
}

ZEMLO_INLINE void AddPixel(WindowSums& s, uint32_t p, int64_t sign) {
  const int64_t a = p >> 24;
  s.n += sign;
  s.a += sign * a;
  s.r += sign * a * ((p >> 16) & 255);
  s.g += sign * a * ((p >> 8) & 255);
  s.b += sign * a * (p & 255);
}

// WindowAverage with the divisions done in double precision: for windows of kDoubleWindow pixels
// or fewer.
ZEMLO_INLINE uint32_t AverageByDouble(const WindowSums& s) {
  if (s.a == 0) return 0;
  const int64_t half = s.a / 2;
  const auto colour = [&](int64_t c) {
    return static_cast<uint32_t>(ExactQuotient(c + half, s.a));
  };
  const auto alpha = static_cast<uint32_t>(ExactQuotient(s.a + s.n / 2, s.n));
  return alpha << 24 | colour(s.r) << 16 | colour(s.g) << 8 | colour(s.b);
}

// (old x acc + average x wgt) / (acc + wgt), channel by channel.
ZEMLO_INLINE uint32_t Blend(uint32_t old, uint32_t average, int64_t acc, int64_t wgt,
                            bool byDouble) {
  const int64_t total = acc + wgt;
  uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int64_t sum =
        int64_t{(old >> shift) & 255} * acc + int64_t{(average >> shift) & 255} * wgt;
    result |= static_cast<uint32_t>(byDouble ? ExactQuotient(sum, total) : sum / total) << shift;
  }
  return result;
}

// Four pixels' alpha, and each colour times alpha, one channel per vector.
struct Planar {
  I32x4 b{}, g{}, r{}, a{};
  ZEMLO_INLINE Planar& operator+=(const Planar& o) {
    b += o.b, g += o.g, r += o.r, a += o.a;
    return *this;
  }
  ZEMLO_INLINE Planar& operator-=(const Planar& o) {
    b -= o.b, g -= o.g, r -= o.r, a -= o.a;
    return *this;
  }
};

ZEMLO_INLINE U32x4 Load(const uint32_t* p) {
  U32x4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Lanes lo to hi - 1 from row[at + lane], the others 0 (a pixel of alpha 0 weighs nothing).
ZEMLO_INLINE U32x4 LoadLanes(const uint32_t* row, int64_t at, int lo, int hi) {
  U32x4 v{};
  for (int k = lo; k < hi; ++k) v[k] = row[at + k];
  return v;
}

ZEMLO_INLINE I32x4 LaneMask(int lo, int hi) {
  I32x4 m{};
  for (int k = lo; k < hi; ++k) m[k] = 1;
  return m;
}

// Colour times alpha through one multiply-add each: the 16-bit pairs (blue, red) and (green,
// alpha) of every pixel against (alpha, 0) or (0, alpha).
ZEMLO_INLINE Planar Weigh(U32x4 v) {
  const U32x4 pairs = {0x00FF00FFu, 0x00FF00FFu, 0x00FF00FFu, 0x00FF00FFu};
  const U32x4 br = v & pairs, ga = (v >> 8) & pairs, a = v >> 24;
  const auto madd = [](U32x4 x, U32x4 y) {
    return reinterpret_cast<I32x4>(
        _mm_madd_epi16(reinterpret_cast<__m128i>(x), reinterpret_cast<__m128i>(y)));
  };
  return {madd(br, a), madd(ga, a), madd(br, a << 16), reinterpret_cast<I32x4>(a)};
}

// Running totals of four consecutive columns' changes: lane k gets carry + d[0] + ... + d[k],
// and carry moves on to lane 3's total.
ZEMLO_INLINE I32x4 Prefix(I32x4 d, I32x4& carry) {
  __m128i x = reinterpret_cast<__m128i>(d);
  x = _mm_add_epi32(x, _mm_slli_si128(x, 4));
  x = _mm_add_epi32(x, _mm_slli_si128(x, 8));
  const I32x4 s = reinterpret_cast<I32x4>(x) + carry;
  carry = reinterpret_cast<I32x4>(_mm_shuffle_epi32(reinterpret_cast<__m128i>(s), 0xFF));
  return s;
}

// Reciprocals of four divisors, two lanes of doubles each.
struct Reciprocals {
  __m128d lo, hi;
};
ZEMLO_INLINE Reciprocals Reciprocal(I32x4 divisor) {
  const auto d = reinterpret_cast<__m128i>(divisor);
  const __m128d one = _mm_set1_pd(1.0);
  return {_mm_div_pd(one, _mm_cvtepi32_pd(d)),
          _mm_div_pd(one, _mm_cvtepi32_pd(_mm_shuffle_epi32(d, 0xEE)))};
}

// num / d for 0 <= num, d < 2^31 with quotients below 256, from d's double reciprocal: num x
// (1/d) lies within 2^-44 of the true quotient, and a remainder of at least one gives a fraction
// of at least 2^-31, so adding 2^-40 and truncating yields the exact integer quotient.
ZEMLO_INLINE I32x4 Quotients(I32x4 num, const Reciprocals& rcp) {
  const auto n = reinterpret_cast<__m128i>(num);
  const __m128d bias = _mm_set1_pd(0x1p-40);
  const __m128d lo = _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(n), rcp.lo), bias);
  const __m128d hi =
      _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(n, 0xEE)), rcp.hi), bias);
  return reinterpret_cast<I32x4>(_mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi)));
}

// The averages of four windows whose sums fit 32-bit lanes, given the reciprocals of their pixel
// counts. An alpha sum of 0 has colour sums of 0 too, so dividing by 1 there gives the pixel 0.
ZEMLO_INLINE U32x4 Average4(const Planar& s, I32x4 n, const Reciprocals& perPixel) {
  const I32x4 half = s.a >> 1;
  const Reciprocals perAlpha = Reciprocal(s.a | ((s.a == 0) & 1));
  const I32x4 b = Quotients(s.b + half, perAlpha), g = Quotients(s.g + half, perAlpha),
              r = Quotients(s.r + half, perAlpha), a = Quotients(s.a + (n >> 1), perPixel);
  return reinterpret_cast<U32x4>(b | g << 8 | r << 16 | a << 24);
}

// Blend for four pixels whose total weight acc + wgt lies below 2^31, by Quotients' rule: every
// weighted sum is exact in double precision, the quotients are below 256.
ZEMLO_INLINE U32x4 Blend4(U32x4 old, U32x4 average, __m128d acc, __m128d wgt, __m128d rcp) {
  const __m128d bias = _mm_set1_pd(0x1p-40);
  U32x4 result{};
  for (int shift = 0; shift < 32; shift += 8) {
    const auto o = reinterpret_cast<__m128i>((old >> shift) & 255);
    const auto a = reinterpret_cast<__m128i>((average >> shift) & 255);
    const auto quotient = [&](__m128i o2, __m128i a2) {
      const __m128d sum =
          _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(o2), acc), _mm_mul_pd(_mm_cvtepi32_pd(a2), wgt));
      return _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(sum, rcp), bias));
    };
    const __m128i lo = quotient(o, a);
    const __m128i hi = quotient(_mm_shuffle_epi32(o, 0xEE), _mm_shuffle_epi32(a, 0xEE));
    result |= reinterpret_cast<U32x4>(_mm_unpacklo_epi64(lo, hi)) << shift;
  }
  return result;
}

ZEMLO_INLINE I32x4 Broadcast(int64_t v) {
  const auto x = static_cast<int32_t>(v);
  return I32x4{x, x, x, x};
}

// Adds count pixels from p on to s (sign 1) or takes them off (sign -1), four at a time in lanes
// that each take at most 8192 pixels.
void AddRun(const uint32_t* p, int64_t count, WindowSums& s, int64_t sign = 1) {
  int64_t i = 0;
  while (i + 4 <= count) {
    Planar lanes;
    for (const int64_t end = std::min(count, i + 4 * 8192); i + 4 <= end; i += 4)
      lanes += Weigh(Load(p + i));
    for (int k = 0; k < 4; ++k) {
      s.b += sign * lanes.b[k], s.g += sign * lanes.g[k], s.r += sign * lanes.r[k],
          s.a += sign * lanes.a[k];
    }
  }
  s.n += sign * i;
  for (; i < count; ++i) AddPixel(s, p[i], sign);
}
inline void SubtractRun(const uint32_t* p, int64_t count, WindowSums& s) {
  AddRun(p, count, s, -1);
}

// The box walks in AVX2's eight lanes, for lines whose windows fit 32-bit lanes. Every quotient
// is exact (see Quotients8): the same integer quotients, so the same pixels.
#define ZEMLO_AVX2 __attribute__((target("avx2"), always_inline)) inline

struct Planar8 {
  __m256i b, g, r, a;
};

ZEMLO_AVX2 Planar8 Weigh8(__m256i v) {
  const __m256i pairs = _mm256_set1_epi32(0x00FF00FF);
  const __m256i br = _mm256_and_si256(v, pairs);
  const __m256i ga = _mm256_and_si256(_mm256_srli_epi32(v, 8), pairs);
  const __m256i a = _mm256_srli_epi32(v, 24);
  return {_mm256_madd_epi16(br, a), _mm256_madd_epi16(ga, a),
          _mm256_madd_epi16(br, _mm256_slli_epi32(a, 16)), a};
}

// What v changes when the pixels `in` enter and `out` leave.
ZEMLO_AVX2 Planar8 Change8(__m256i in, __m256i out) {
  const Planar8 i = Weigh8(in), o = Weigh8(out);
  return {_mm256_sub_epi32(i.b, o.b), _mm256_sub_epi32(i.g, o.g), _mm256_sub_epi32(i.r, o.r),
          _mm256_sub_epi32(i.a, o.a)};
}

ZEMLO_AVX2 Planar8 Add8(const Planar8& s, const Planar8& d) {
  return {_mm256_add_epi32(s.b, d.b), _mm256_add_epi32(s.g, d.g), _mm256_add_epi32(s.r, d.r),
          _mm256_add_epi32(s.a, d.a)};
}

// A divisor of eight lanes with its single-precision reciprocal, scaled down by 2^-20.
struct Divisors8 {
  __m256i dLess1;
  __m256i d;
  __m256 rcp;
};

ZEMLO_AVX2 Divisors8 Divisor8(__m256i d) {
  return {_mm256_sub_epi32(d, _mm256_set1_epi32(1)), d,
          _mm256_div_ps(_mm256_set1_ps(1.0f - 0x1p-20f), _mm256_cvtepi32_ps(d))};
}

// num / d, exactly, for 0 <= num < 2^31 and 0 < d < 2^24 whose quotient q is below 256. In
// single precision num x ((1 - 2^-20) / d) is num / d x (1 - 2^-20) with a relative error below
// 2^-22 (num, the reciprocal and the product rounded once each): below num / d, and above it less
// 256 x 2^-19. It truncates to q - 1 or q, and the remainder num - q' x d (exact in 32-bit lanes:
// it lies between 0 and 2d) tells which: d or more means one more.
ZEMLO_AVX2 __m256i Quotients8(__m256i num, const Divisors8& div) {
  const __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(num), div.rcp));
  const __m256i rest = _mm256_sub_epi32(num, _mm256_mullo_epi32(q, div.d));
  return _mm256_sub_epi32(q, _mm256_cmpgt_epi32(rest, div.dLess1));
}

// Average4 for eight windows.
ZEMLO_AVX2 __m256i Average8(const Planar8& s, __m256i n, const Divisors8& perPixel) {
  const __m256i half = _mm256_srli_epi32(s.a, 1);
  const Divisors8 perAlpha = Divisor8(_mm256_max_epi32(s.a, _mm256_set1_epi32(1)));
  const __m256i b = Quotients8(_mm256_add_epi32(s.b, half), perAlpha);
  const __m256i g = Quotients8(_mm256_add_epi32(s.g, half), perAlpha);
  const __m256i r = Quotients8(_mm256_add_epi32(s.r, half), perAlpha);
  const __m256i a = Quotients8(_mm256_add_epi32(s.a, _mm256_srli_epi32(n, 1)), perPixel);
  return _mm256_or_si256(_mm256_or_si256(b, _mm256_slli_epi32(g, 8)),
                         _mm256_or_si256(_mm256_slli_epi32(r, 16), _mm256_slli_epi32(a, 24)));
}

// Running totals of eight consecutive columns' changes on top of carry, which moves on to the
// last lane's total.
ZEMLO_AVX2 __m256i Prefix8(__m256i d, __m256i& carry) {
  d = _mm256_add_epi32(d, _mm256_slli_si256(d, 4));
  d = _mm256_add_epi32(d, _mm256_slli_si256(d, 8));
  const __m256i low = _mm256_shuffle_epi32(d, 0xFF);
  d = _mm256_add_epi32(d, _mm256_permute2x128_si256(low, low, 0x08));
  d = _mm256_add_epi32(d, carry);
  carry = _mm256_permutevar8x32_epi32(d, _mm256_set1_epi32(7));
  return d;
}

ZEMLO_AVX2 __m256i Load8(const uint32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// row[at + k] in the lanes k from lo to hi - 1, the pixel 0 (which weighs nothing) elsewhere.
ZEMLO_AVX2 __m256i LoadLanes8(const uint32_t* row, int64_t at, int64_t lo, int64_t hi) {
  alignas(32) uint32_t v[8] = {};
  for (int64_t k = std::max<int64_t>(lo, 0); k < std::min<int64_t>(hi, 8); ++k) v[k] = row[at + k];
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(v));
}

using Run = DiscCarry::Run;

// The changes of eight columns from x on over the runs first to last, all of whose entering and
// leaving pixels lie inside their rows, in AVX2's eight lanes: the same sums as Weigh's, split
// into the two quads' changes.
__attribute__((target("avx2"))) void WholeRunsEightLanes(const Run* first, const Run* last,
                                                         int64_t x, Planar& d0, Planar& d1) {
  // Each channel of the entering and the leaving pixel side by side as the 16-bit pair (in, out),
  // taken by one multiply-add against (in alpha, -out alpha): in x in alpha - out x out alpha.
  const __m256i bytes = _mm256_set1_epi32(0x00FF00FF);
  const __m256i inLessOut = _mm256_set1_epi32(static_cast<int32_t>(0xFFFF0001u));
  __m256i b = _mm256_setzero_si256(), g = b, r = b, a = b;
  for (const Run* run = first; run != last; ++run) {
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(run->row + x + run->w));
    const __m256i out =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(run->row + x - run->w - 1));
    // The low halves (green, blue) and the high halves (alpha, red) of in and out.
    const __m256i gb = _mm256_blend_epi16(in, _mm256_slli_epi32(out, 16), 0xAA);
    const __m256i ar = _mm256_blend_epi16(_mm256_srli_epi32(in, 16), out, 0xAA);
    const __m256i alphas = _mm256_srli_epi16(ar, 8);
    const __m256i weights = _mm256_sign_epi16(alphas, inLessOut);
    b = _mm256_add_epi32(b, _mm256_madd_epi16(_mm256_and_si256(gb, bytes), weights));
    g = _mm256_add_epi32(g, _mm256_madd_epi16(_mm256_srli_epi16(gb, 8), weights));
    r = _mm256_add_epi32(r, _mm256_madd_epi16(_mm256_and_si256(ar, bytes), weights));
    a = _mm256_add_epi32(a, _mm256_madd_epi16(alphas, inLessOut));
  }
  alignas(32) int32_t lanes[4][8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[0]), b);
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[1]), g);
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[2]), r);
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[3]), a);
  I32x4 q[4][2];
  std::memcpy(q, lanes, sizeof q);
  d0 += Planar{q[0][0], q[1][0], q[2][0], q[3][0]};
  d1 += Planar{q[0][1], q[1][1], q[2][1], q[3][1]};
}

// Blend for eight pixels whose total weight acc + wgt lies below 2^23: each weighted sum
// old x acc + average x wgt is below 255 x 2^23 < 2^31, which Quotients8 divides exactly.
constexpr int64_t kBlendEightLanes = int64_t{1} << 23;
ZEMLO_AVX2 __m256i BlendChannel8(__m256i old, __m256i average, __m256i acc, __m256i wgt,
                                 const Divisors8& total) {
  const __m256i byte = _mm256_set1_epi32(255);
  const __m256i sum = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_and_si256(old, byte), acc),
                                       _mm256_mullo_epi32(_mm256_and_si256(average, byte), wgt));
  return Quotients8(sum, total);
}
ZEMLO_AVX2 __m256i Blend8(__m256i old, __m256i average, __m256i acc, __m256i wgt,
                          const Divisors8& total) {
  const __m256i b = BlendChannel8(old, average, acc, wgt, total);
  const __m256i g =
      BlendChannel8(_mm256_srli_epi32(old, 8), _mm256_srli_epi32(average, 8), acc, wgt, total);
  const __m256i r =
      BlendChannel8(_mm256_srli_epi32(old, 16), _mm256_srli_epi32(average, 16), acc, wgt, total);
  const __m256i a =
      BlendChannel8(_mm256_srli_epi32(old, 24), _mm256_srli_epi32(average, 24), acc, wgt, total);
  return _mm256_or_si256(_mm256_or_si256(b, _mm256_slli_epi32(g, 8)),
                         _mm256_or_si256(_mm256_slli_epi32(r, 16), _mm256_slli_epi32(a, 24)));
}

ZEMLO_AVX2 __m256i Join(I32x4 lo, I32x4 hi) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(reinterpret_cast<__m128i>(lo)),
                                 reinterpret_cast<__m128i>(hi), 1);
}

// What the eight-lane averages keep from step to step: the last pixel counts and their divisor
// (the counts change only near the row's ends), and the divisor of acc + wgt.
struct EightLaneState {
  bool ready = false;
  __m256i n;
  Divisors8 perPixel, total;
};

ZEMLO_AVX2 __m256i PrefixOnCarry(I32x4 d0, I32x4 d1, I32x4& carry) {
  __m256i c = _mm256_broadcastsi128_si256(reinterpret_cast<__m128i>(carry));
  const __m256i sums = Prefix8(Join(d0, d1), c);
  carry = reinterpret_cast<I32x4>(_mm256_castsi256_si128(c));
  return sums;
}

// The averages of the eight columns from x on (all inside the row) from their changes, d0 for
// the first four and d1 for the next, on top of the sums in every lane of carry and carryN, which
// move on to the eighth column's; written to out, or with acc above 0 blended into it by Blend8.
__attribute__((target("avx2"))) void AverageEightLanes(const Planar& d0, const Planar& d1,
                                                       I32x4 dn0, I32x4 dn1, Planar& carry,
                                                       I32x4& carryN, EightLaneState& state,
                                                       uint32_t* out, int64_t acc, int64_t wgt) {
  if (!state.ready) {
    state.ready = true;
    state.n = _mm256_setzero_si256();
    state.total = Divisor8(_mm256_set1_epi32(static_cast<int32_t>(acc + wgt)));
  }
  const Planar8 sums{PrefixOnCarry(d0.b, d1.b, carry.b), PrefixOnCarry(d0.g, d1.g, carry.g),
                     PrefixOnCarry(d0.r, d1.r, carry.r), PrefixOnCarry(d0.a, d1.a, carry.a)};
  const __m256i n = PrefixOnCarry(dn0, dn1, carryN);
  if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(n, state.n)) != -1) {
    state.n = n;
    state.perPixel = Divisor8(n);
  }
  __m256i eight = Average8(sums, n, state.perPixel);
  if (acc != 0)
    eight = Blend8(Load8(out), eight, _mm256_set1_epi32(static_cast<int32_t>(acc)),
                   _mm256_set1_epi32(static_cast<int32_t>(wgt)), state.total);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), eight);
}

// Below this many runs the eight-lane call costs more than it saves.
constexpr int32_t kEightLaneRuns = 8;

inline bool HasEightLanes() { return __builtin_cpu_supports("avx2"); }

// Walks one output row of windows made of runs (narrowest first), with the sums of the window
// before column 0 given: for each column x, in every run, the pixel at x - w - 1 leaves and the
// pixel at x + w enters. Four columns a step: their changes are summed in lanes, then carried
// across them.
void WalkRuns(const Run* runs, int32_t count, int32_t columns, WindowSums s, int64_t maxWindow,
              uint32_t* out, int64_t acc, int64_t wgt, bool eightLanes) {
  const bool lanes = maxWindow <= kLaneWindow;
  const bool blendByDouble = acc + wgt < kDoubleDivisor;
  const bool blendInLanes = acc + wgt < (int64_t{1} << 31);
  const __m128d accLanes = _mm_set1_pd(static_cast<double>(acc));
  const __m128d wgtLanes = _mm_set1_pd(static_cast<double>(wgt));
  const __m128d totalReciprocal = _mm_set1_pd(1.0 / static_cast<double>(acc + wgt));
  Planar carry{Broadcast(s.b), Broadcast(s.g), Broadcast(s.r), Broadcast(s.a)};
  I32x4 carryN = Broadcast(s.n);
  // The pixel counts change only near the row's ends; their reciprocals are kept while they hold.
  I32x4 reciprocalOf{};
  Reciprocals perPixel{};
  const Run* const end = runs + count;
  // Runs narrower than fullBelow(x) have all four entering and all four leaving pixels of the
  // columns x to x + 3 inside the row. Wider ones change only as far as a pixel enters (x + w
  // below columns) or leaves (x + 3 - w - 1 at least 0), which none does from limit(x) on; the
  // runs come narrowest first.
  const auto fullBelow = [columns](int64_t x) {
    return x + 3 < columns ? std::min<int64_t>(columns - x - 3, x) : 0;
  };
  // The runs from `from` on for the quad at x: all four pixels enter while w is below inFull,
  // some while it is below inAny; all four leave while w is below outFull (and the quad is not the
  // row's last, cut one), some while it is below x + 3.
  const auto rest = [&](int64_t x, const Run* from, Planar& d, I32x4& dn) {
    const Run* run = from;
    for (const int64_t full = fullBelow(x); run != end && run->w < full; ++run) {
      d += Weigh(Load(run->row + x + run->w));
      d -= Weigh(Load(run->row + x - run->w - 1));
    }
    const Run* const rest = run;
    const int64_t inFull = columns - x - 3, inAny = columns - x;
    for (run = rest; run != end && run->w < inAny; ++run) {
      const int64_t enter = x + run->w;
      if (run->w < inFull) {
        d += Weigh(Load(run->row + enter));
        dn += 1;
      } else {
        const int inEnd = static_cast<int>(columns - enter);
        d += Weigh(LoadLanes(run->row, enter, 0, inEnd));
        dn += LaneMask(0, inEnd);
      }
    }
    const int64_t outFull = x + 3 < columns ? x : 0;
    for (run = rest; run != end && run->w < x + 3; ++run) {
      const int64_t leave = x - run->w - 1;
      if (run->w < outFull) {
        d -= Weigh(Load(run->row + leave));
        dn -= 1;
      } else {
        const int outBegin = static_cast<int>(std::clamp<int64_t>(-leave, 0, 4));
        const int outEnd = static_cast<int>(std::clamp<int64_t>(columns - leave, 0, 4));
        d -= Weigh(LoadLanes(run->row, leave, outBegin, outEnd));
        dn -= LaneMask(outBegin, outEnd);
      }
    }
  };
  const auto finish = [&](int32_t x, const Planar& d, I32x4 dn) {
    const int valid = std::min(4, columns - x);
    U32x4 four;
    if (lanes) {
      const Planar sums{Prefix(d.b, carry.b), Prefix(d.g, carry.g), Prefix(d.r, carry.r),
                        Prefix(d.a, carry.a)};
      const I32x4 n = Prefix(dn, carryN);
      if (_mm_movemask_epi8(reinterpret_cast<__m128i>(n == reciprocalOf)) != 0xFFFF) {
        reciprocalOf = n;
        perPixel = Reciprocal(n);
      }
      four = Average4(sums, n, perPixel);
    } else {
      for (int k = 0; k < valid; ++k) {
        s.b += d.b[k], s.g += d.g[k], s.r += d.r[k], s.a += d.a[k], s.n += dn[k];
        four[k] = AverageByDouble(s);
      }
    }
    if (acc != 0 && valid == 4 && blendInLanes) {
      const U32x4 blended = Blend4(Load(out + x), four, accLanes, wgtLanes, totalReciprocal);
      std::memcpy(out + x, &blended, sizeof blended);
    } else if (acc != 0) {
      for (int k = 0; k < valid; ++k)
        out[x + k] = Blend(out[x + k], four[k], acc, wgt, blendByDouble);
    } else if (valid == 4) {
      std::memcpy(out + x, &four, sizeof four);
    } else {
      for (int k = 0; k < valid; ++k) out[x + k] = four[k];
    }
  };
  // Eight columns a step: the runs that are whole in both quads are walked once for the two,
  // eight lanes at a time where the processor has them, and so are the averages and blends where
  // their quotients fit Quotients8.
  const bool averageInEight = eightLanes && lanes && (acc == 0 || acc + wgt < kBlendEightLanes);
  EightLaneState eight;
  for (int32_t x = 0; x < columns; x += 8) {
    Planar d0, d1;
    I32x4 dn0{}, dn1{};
    const bool second = x + 4 < columns;
    const int64_t both = second ? std::min(fullBelow(x), fullBelow(int64_t{x} + 4)) : 0;
    const Run* run = runs;
    if (eightLanes && count >= kEightLaneRuns) {
      // The runs come narrowest first: away from the row's ends every one of them is whole.
      const Run* stop = end[-1].w < both ? end : run;
      while (stop != end && stop->w < both) ++stop;
      WholeRunsEightLanes(run, stop, x, d0, d1);
      run = stop;
    }
    for (; run != end && run->w < both; ++run) {
      const uint32_t* enter = run->row + x + run->w;
      const uint32_t* leave = run->row + x - run->w - 1;
      d0 += Weigh(Load(enter));
      d1 += Weigh(Load(enter + 4));
      d0 -= Weigh(Load(leave));
      d1 -= Weigh(Load(leave + 4));
    }
    rest(x, run, d0, dn0);
    if (second) rest(int64_t{x} + 4, run, d1, dn1);
    if (averageInEight && x + 8 <= columns) {
      AverageEightLanes(d0, d1, dn0, dn1, carry, carryN, eight, out + x, acc, wgt);
    } else {
      finish(x, d0, dn0);
      if (second) finish(x + 4, d1, dn1);
    }
  }
}

// The window rows of the disc of radius r around row y, each with its half-width.
template <class Visit>
void ForEachDiscRow(int32_t rows, int32_t columns, int32_t y, int32_t r, Visit visit) {
  // A radius of rows + columns already covers the frame from every pixel.
  const int64_t radius = std::min<int64_t>(r, int64_t{rows} + columns);
  const int64_t first = std::max<int64_t>(y - radius, 0),
                last = std::min<int64_t>(y + radius, rows - 1);
  for (int64_t row = first; row <= last; ++row) {
    const int64_t dy = row - y;
    visit(static_cast<int32_t>(row),
          static_cast<int32_t>(std::min<int64_t>(ISqrt(radius * radius - dy * dy), columns)));
  }
}

// The box walk of kColumnQuads x 4 adjacent lines whose pixels lie stride apart (columns of a
// frame), one line per lane: a whole cache line of each row at a time.
constexpr int32_t kColumnQuads = 4;
void BoxColumnGroup(const uint32_t* src, uint32_t* dst, int32_t length, int32_t stride, int32_t b) {
  const auto at = [stride](int64_t i) { return i * stride; };
  Planar s[kColumnQuads];
  const int32_t start = std::min(b, length);
  for (int32_t i = 0; i < start; ++i)
    for (int q = 0; q < kColumnQuads; ++q) s[q] += Weigh(Load(src + at(i) + 4 * q));
  int32_t n = start, reciprocalOf = 0;
  Reciprocals perPixel{};
  for (int32_t i = 0; i < length; ++i) {
    if (int64_t{i} - b - 1 >= 0) {
      for (int q = 0; q < kColumnQuads; ++q) s[q] -= Weigh(Load(src + at(i - b - 1) + 4 * q));
      --n;
    }
    if (int64_t{i} + b < length) {
      for (int q = 0; q < kColumnQuads; ++q) s[q] += Weigh(Load(src + at(i + b) + 4 * q));
      ++n;
    }
    if (n != reciprocalOf) {
      reciprocalOf = n;
      perPixel.lo = perPixel.hi = _mm_set1_pd(1.0 / n);
    }
    for (int q = 0; q < kColumnQuads; ++q) {
      const U32x4 four = Average4(s[q], Broadcast(n), perPixel);
      std::memcpy(dst + at(i) + 4 * q, &four, sizeof four);
    }
  }
}

// The sums of the count (at most 32767) pixels from p on: no lane takes more than 4096 of them.
__attribute__((target("avx2"))) WindowSums SumsEightLanes(const uint32_t* p, int32_t count) {
  Planar8 lanes{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                _mm256_setzero_si256()};
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) lanes = Add8(lanes, Weigh8(Load8(p + i)));
  lanes = Add8(lanes, Weigh8(LoadLanes8(p, i, 0, count - i)));
  alignas(32) int32_t v[4][8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(v[0]), lanes.b);
  _mm256_store_si256(reinterpret_cast<__m256i*>(v[1]), lanes.g);
  _mm256_store_si256(reinterpret_cast<__m256i*>(v[2]), lanes.r);
  _mm256_store_si256(reinterpret_cast<__m256i*>(v[3]), lanes.a);
  WindowSums s;
  s.n = count;
  for (int k = 0; k < 8; ++k) s.b += v[0][k], s.g += v[1][k], s.r += v[2][k], s.a += v[3][k];
  return s;
}

// One line of contiguous pixels: eight columns a step, their changes carried across the lanes.
__attribute__((target("avx2"))) void BoxRowEightLanes(const uint32_t* src, uint32_t* dst,
                                                      int32_t length, int32_t b) {
  const WindowSums s = SumsEightLanes(src, b);
  Planar8 carry{
      _mm256_set1_epi32(static_cast<int32_t>(s.b)), _mm256_set1_epi32(static_cast<int32_t>(s.g)),
      _mm256_set1_epi32(static_cast<int32_t>(s.r)), _mm256_set1_epi32(static_cast<int32_t>(s.a))};
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i inner = _mm256_set1_epi32(2 * b + 1);
  const Divisors8 innerDivisor = Divisor8(inner);
  __m256i edgeOf = _mm256_setzero_si256();
  Divisors8 edgeDivisor{};
  for (int32_t x = 0; x < length; x += 8) {
    const int64_t enter = int64_t{x} + b, leave = int64_t{x} - b - 1, valid = length - x;
    // Lane k: the pixel at x + k + b enters while inside the line, the one at x + k - b - 1
    // leaves while inside it; lanes past the line's end change nothing.
    const __m256i in = enter + 8 <= length ? Load8(src + enter)
                       : enter < length    ? LoadLanes8(src, enter, 0, length - enter)
                                           : _mm256_setzero_si256();
    const __m256i out = leave >= 0 && valid >= 8 ? Load8(src + leave)
                        : leave + 8 > 0          ? LoadLanes8(src, leave, -leave, valid)
                                                 : _mm256_setzero_si256();
    const Planar8 d = Change8(in, out);
    const Planar8 sums{Prefix8(d.b, carry.b), Prefix8(d.g, carry.g), Prefix8(d.r, carry.r),
                       Prefix8(d.a, carry.a)};
    // Pixels in the window of x + k: 2b + 1 inside the line, else min(x + k + b + 1, length) -
    // max(x + k - b, 0) (at least 1, whatever the lanes past the line's end get).
    __m256i n = inner;
    const Divisors8* perPixel = &innerDivisor;
    if (x < b || int64_t{x} + 8 + b > length) {
      const __m256i at = _mm256_add_epi32(_mm256_set1_epi32(x), lane);
      n = _mm256_max_epi32(
          _mm256_sub_epi32(
              _mm256_min_epi32(_mm256_add_epi32(at, _mm256_set1_epi32(b + 1)),
                               _mm256_set1_epi32(length)),
              _mm256_max_epi32(_mm256_sub_epi32(at, _mm256_set1_epi32(b)), _mm256_setzero_si256())),
          _mm256_set1_epi32(1));
      if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(n, edgeOf)) != -1) {
        edgeOf = n;
        edgeDivisor = Divisor8(n);
      }
      perPixel = &edgeDivisor;
    }
    const __m256i eight = Average8(sums, n, *perPixel);
    if (valid >= 8) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), eight);
    } else {
      alignas(32) uint32_t v[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(v), eight);
      std::memcpy(dst + x, v, static_cast<size_t>(valid) * sizeof *v);
    }
  }
}

// Up to kColumnStrip adjacent lines whose pixels lie stride apart (columns of a frame), a multiple
// of eight: one walk down the rows with the sums of every column of the strip.
constexpr int32_t kColumnStrip = 256;
constexpr int32_t kColumnAhead = 4;
using GroupSums = int32_t[4][8];
ZEMLO_AVX2 Planar8 LoadSums(const GroupSums& s) {
  return {_mm256_load_si256(reinterpret_cast<const __m256i*>(s[0])),
          _mm256_load_si256(reinterpret_cast<const __m256i*>(s[1])),
          _mm256_load_si256(reinterpret_cast<const __m256i*>(s[2])),
          _mm256_load_si256(reinterpret_cast<const __m256i*>(s[3]))};
}
ZEMLO_AVX2 void StoreSums(GroupSums& s, const Planar8& v) {
  _mm256_store_si256(reinterpret_cast<__m256i*>(s[0]), v.b);
  _mm256_store_si256(reinterpret_cast<__m256i*>(s[1]), v.g);
  _mm256_store_si256(reinterpret_cast<__m256i*>(s[2]), v.r);
  _mm256_store_si256(reinterpret_cast<__m256i*>(s[3]), v.a);
}
__attribute__((target("avx2"))) void BoxColumnsEightLanes(const uint32_t* src, uint32_t* dst,
                                                          int32_t length, int32_t stride,
                                                          int32_t count, int32_t b) {
  alignas(32) GroupSums sums[kColumnStrip / 8] = {};
  const int32_t groups = count / 8;
  const auto at = [stride](int64_t i) { return static_cast<ptrdiff_t>(i) * stride; };
  const int32_t start = std::min(b, length);
  for (int32_t i = 0; i < start; ++i) {
    if (i + kColumnAhead < length)
      for (int32_t k = 0; k < count; k += 16)
        __builtin_prefetch(src + at(int64_t{i} + kColumnAhead) + k, 0);
    for (int32_t g = 0; g < groups; ++g)
      StoreSums(sums[g], Add8(LoadSums(sums[g]), Weigh8(Load8(src + at(i) + 8 * g))));
  }
  int32_t n = start, reciprocalOf = 0;
  Divisors8 perPixel{};
  for (int32_t i = 0; i < length; ++i) {
    const bool leaves = int64_t{i} - b - 1 >= 0, enters = int64_t{i} + b < length;
    n += int32_t{enters} - int32_t{leaves};
    if (n != reciprocalOf) {
      reciprocalOf = n;
      perPixel = Divisor8(_mm256_set1_epi32(n));
    }
    // The rows read and written next lie a page or more apart: fetched ahead of their turn.
    if (int64_t{i} + b + kColumnAhead < length)
      for (int32_t k = 0; k < count; k += 16)
        __builtin_prefetch(src + at(int64_t{i} + b + kColumnAhead) + k, 0);
    if (int64_t{i} + kColumnAhead < length)
      for (int32_t k = 0; k < count; k += 16)
        __builtin_prefetch(dst + at(int64_t{i} + kColumnAhead) + k, 1);
    const uint32_t* in = enters ? src + at(int64_t{i} + b) : nullptr;
    const uint32_t* out = leaves ? src + at(int64_t{i} - b - 1) : nullptr;
    if (!in && !out && i > 0) {
      // The same sums as the row before: the same averages.
      std::memcpy(dst + at(i), dst + at(i - 1), static_cast<size_t>(groups) * 8 * sizeof *dst);
      continue;
    }
    for (int32_t g = 0; g < groups; ++g) {
      Planar8 s = LoadSums(sums[g]);
      if (in || out)
        s = Add8(s, Change8(in ? Load8(in + 8 * g) : _mm256_setzero_si256(),
                            out ? Load8(out + 8 * g) : _mm256_setzero_si256()));
      if (in || out) StoreSums(sums[g], s);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + at(i) + 8 * g),
                          Average8(s, _mm256_set1_epi32(n), perPixel));
    }
  }
}

}  // namespace

uint32_t WindowAverage(const WindowSums& s) {
  if (s.a == 0) return 0;
  const int64_t half = s.a / 2;
  const auto colour = [&](int64_t c) { return static_cast<uint32_t>((c + half) / s.a); };
  const auto alpha = static_cast<uint32_t>((s.a + s.n / 2) / s.n);
  return alpha << 24 | colour(s.r) << 16 | colour(s.g) << 8 | colour(s.b);
}

int64_t DiscArea(int32_t r) {
  int64_t area = 2 * int64_t{r} + 1;
  for (int64_t i = 1; i <= r; ++i) area += 4 * ISqrt(int64_t{r} * r - i * i) + 2;
  return area;
}

int32_t DiscRadius(int32_t rows, int32_t columns, float factor) {
  if (!(factor > 0.0f)) return 0;
  factor = std::min(factor, 100.0f);
  // Unsigned: two squares of int32 sides (INT32_MIN included) fit 64 bits only without a sign.
  const uint64_t squares = static_cast<uint64_t>(int64_t{rows} * rows) +
                           static_cast<uint64_t>(int64_t{columns} * columns);
  const double diagonal = std::sqrt(static_cast<double>(squares));
  return static_cast<int32_t>(std::min(diagonal * factor * 0.01, double{kMaxDiscRadius}));
}

void CopyFrame(const uint32_t* src, uint32_t* dst, int32_t rows, int32_t columns) {
  if (!src || !dst || rows <= 0 || columns <= 0) return;
  std::memcpy(dst, src, static_cast<size_t>(rows) * static_cast<size_t>(columns) * sizeof *src);
}

namespace {

void DiscRowWalk(const uint32_t* pixels, int32_t rows, int32_t columns, int32_t y, int32_t r,
                 uint32_t* out, int64_t acc, int64_t wgt, DiscCarry& carry, bool eightLanes) {
  if (!pixels || !out || rows <= 0 || columns <= 0 || y < 0 || y >= rows || r < 0) return;
  // A radius of rows + columns already covers the frame from every pixel.
  const int64_t radius = std::min<int64_t>(r, int64_t{rows} + columns);
  // Window rows within `whole` of y are spanned whole (half-width columns or more).
  const int64_t whole =
      radius >= columns ? ISqrt(radius * radius - int64_t{columns} * columns) : -1;
  const int64_t top = std::max<int64_t>(y - radius, 0),
                bottom = std::min<int64_t>(y + radius, rows - 1);
  const int64_t first = std::max<int64_t>(y - whole, top),
                last = std::min<int64_t>(y + whole, bottom);
  const int64_t partial = (bottom - top + 1) - std::max<int64_t>(last - first + 1, 0);
  if (partial > kFastRows || int64_t{rows} * columns > kDoubleWindow)
    return detail::DiscRowWide(pixels, rows, columns, y, r, out, acc, wgt);
  const auto line = [&](int64_t row) {
    return pixels + static_cast<size_t>(row) * static_cast<size_t>(columns);
  };

  // The whole rows' sums move on with y: a row leaves at the top, one enters at the bottom.
  if (first > last) {
    carry.first = 0, carry.last = -1, carry.sums = {};
  } else if (carry.first > carry.last || first < carry.first || first > carry.last ||
             last < carry.last) {
    carry.first = first, carry.last = last, carry.sums = {};
    for (int64_t row = first; row <= last; ++row) AddRun(line(row), columns, carry.sums);
  } else {
    for (; carry.first < first; ++carry.first) SubtractRun(line(carry.first), columns, carry.sums);
    while (carry.last < last) AddRun(line(++carry.last), columns, carry.sums);
  }

  // The other rows, narrowest first: the rows above the whole ones widen towards y, the rows
  // below narrow away from it.
  int32_t count = 0;
  int64_t maxWindow = std::max<int64_t>(last - first + 1, 0) * columns;
  WindowSums s = carry.sums;
  const auto halfWidth = [&](int64_t row) {
    return static_cast<int32_t>(ISqrt(radius * radius - (row - y) * (row - y)));
  };
  const bool wholeRows = first <= last;
  const int64_t aboveEnd = wholeRows ? first : y + 1, belowEnd = wholeRows ? last : y;
  int64_t above = top, below = bottom;
  int32_t wAbove = above < aboveEnd ? halfWidth(above) : 0;
  int32_t wBelow = below > belowEnd ? halfWidth(below) : 0;
  while (above < aboveEnd || below > belowEnd) {
    const bool takeAbove = below <= belowEnd || (above < aboveEnd && wAbove <= wBelow);
    const int64_t row = takeAbove ? above : below;
    const int32_t w = takeAbove ? wAbove : wBelow;
    if (takeAbove && ++above < aboveEnd) wAbove = halfWidth(above);
    if (!takeAbove && --below > belowEnd) wBelow = halfWidth(below);
    AddRun(line(row), w, s);
    maxWindow += std::min<int64_t>(2 * int64_t{w} + 1, columns);
    carry.runs[count++] = {line(row), w};
  }
  WalkRuns(carry.runs, count, columns, s, maxWindow, out, acc, wgt, eightLanes);
}

}  // namespace

void DiscRow(const uint32_t* pixels, int32_t rows, int32_t columns, int32_t y, int32_t r,
             uint32_t* out, int64_t acc, int64_t wgt, DiscCarry& carry) {
  DiscRowWalk(pixels, rows, columns, y, r, out, acc, wgt, carry, HasEightLanes());
}

namespace {

void BoxLinesWalk(const uint32_t* src, uint32_t* dst, int32_t length, int32_t stride, int32_t count,
                  int32_t step, int32_t b, bool eightLanes) {
  if (!src || !dst || length <= 0 || count <= 0) return;
  b = std::clamp(b, 0, length);
  const auto line = [step](int32_t i) { return static_cast<ptrdiff_t>(i) * step; };
  int32_t i = 0;
  if (length <= kLaneWindow && stride == 1 && eightLanes) {
    for (; i < count; ++i) BoxRowEightLanes(src + line(i), dst + line(i), length, b);
  } else if (length <= kLaneWindow && stride == 1) {
    for (; i < count; ++i) {
      WindowSums s;
      AddRun(src + line(i), b, s);
      const Run run{src + line(i), b};
      WalkRuns(&run, b < length ? 1 : 0, length, s, std::min(2 * b + 1, length), dst + line(i), 0,
               1, false);
    }
  } else if (length <= kLaneWindow && step == 1 && eightLanes) {
    while (count - i >= 8) {
      const int32_t strip = std::min(kColumnStrip, (count - i) & ~7);
      BoxColumnsEightLanes(src + i, dst + i, length, stride, strip, b);
      i += strip;
    }
  } else if (length <= kLaneWindow && step == 1) {
    for (; i + 4 * kColumnQuads <= count; i += 4 * kColumnQuads)
      BoxColumnGroup(src + i, dst + i, length, stride, b);
  }
  for (; i < count; ++i) detail::BoxLineWide(src + line(i), dst + line(i), length, stride, b);
}

}  // namespace

void BoxLines(const uint32_t* src, uint32_t* dst, int32_t length, int32_t stride, int32_t count,
              int32_t step, int32_t b) {
  BoxLinesWalk(src, dst, length, stride, count, step, b, HasEightLanes());
}

namespace detail {

void BoxLinesFourLanes(const uint32_t* src, uint32_t* dst, int32_t length, int32_t stride,
                       int32_t count, int32_t step, int32_t b) {
  BoxLinesWalk(src, dst, length, stride, count, step, b, false);
}

void DiscRowFourLanes(const uint32_t* pixels, int32_t rows, int32_t columns, int32_t y, int32_t r,
                      uint32_t* out, int64_t acc, int64_t wgt, DiscCarry& carry) {
  DiscRowWalk(pixels, rows, columns, y, r, out, acc, wgt, carry, false);
}

void DiscRowWide(const uint32_t* pixels, int32_t rows, int32_t columns, int32_t y, int32_t r,
                 uint32_t* out, int64_t acc, int64_t wgt) {
  if (!pixels || !out || rows <= 0 || columns <= 0 || y < 0 || y >= rows || r < 0) return;
  const auto line = [&](int32_t row) {
    return pixels + static_cast<size_t>(row) * static_cast<size_t>(columns);
  };
  WindowSums s;
  ForEachDiscRow(rows, columns, y, r, [&](int32_t row, int32_t w) {
    for (int32_t x = 0; x < std::min(w, columns); ++x) AddPixel(s, line(row)[x], 1);
  });
  for (int32_t x = 0; x < columns; ++x) {
    ForEachDiscRow(rows, columns, y, r, [&](int32_t row, int32_t w) {
      if (int64_t{x} - w - 1 >= 0) AddPixel(s, line(row)[x - w - 1], -1);
      if (int64_t{x} + w < columns) AddPixel(s, line(row)[x + w], 1);
    });
    out[x] = acc == 0 ? WindowAverage(s) : Blend(out[x], WindowAverage(s), acc, wgt, false);
  }
}

void BoxLineWide(const uint32_t* src, uint32_t* dst, int32_t length, int32_t stride, int32_t b) {
  const auto at = [stride](int64_t i) { return static_cast<ptrdiff_t>(i * stride); };
  WindowSums s;
  for (int32_t i = 0; i < std::min(b, length); ++i) AddPixel(s, src[at(i)], 1);
  for (int32_t i = 0; i < length; ++i) {
    if (int64_t{i} - b - 1 >= 0) AddPixel(s, src[at(i - b - 1)], -1);
    if (int64_t{i} + b < length) AddPixel(s, src[at(i + b)], 1);
    dst[at(i)] = WindowAverage(s);
  }
}

}  // namespace detail

}  // namespace frame
