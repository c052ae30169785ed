// huekey: makes the pixels whose colour lies near a keyframed key colour transparent, by their
// distance from it in RGB space, with a soft edge whose colours are pushed away from the key.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "frame/lanes.h"
#include "frame/plugin.h"

namespace {

constexpr frame::EffectText kEffects[] = {
    {"Chroma Keying", "This video effect allows keying on RGB values.", "_1PICON1"},
};

constexpr frame::ParamTables kParams = {
    .minValues = {0, 0, 0, 0, 0, 0},
    .maxValues = {255, 255, 255, 100, 100, 0},
    .startValues = {128, 128, 128, 10, 10, 0},
    .endValues = {128, 128, 128, 10, 10, 0},
    .paramNames = {"Red", "Green", "Blue", "Blend", "Threshold", " "},
    .paramFlags = {PARAM_FLAG_RED, PARAM_FLAG_GREEN, PARAM_FLAG_BLUE, 0, 0, 0},
};

// The keying values as the render works with them: thr and bl are the percentages scaled to
// 0..255, in 64 bits so that keys beyond the dialog's range cannot overflow.
struct Keying {
  int64_t thr, bl, half;
  int32_t key[3];  // red, green, blue
};

// The key factor k for a pixel at distance d and, through the ramp divisor e2, its colours.
struct Zone {
  int32_t k;
  int64_t e2;  // 0 where the colours stay
};

Zone ZoneAt(int64_t d, const Keying& keying) {
  if (d <= keying.thr - keying.half) return {0, 0};
  const int64_t e = std::max<int64_t>(d - (keying.thr + keying.half), 0);
  if (e >= keying.bl) return {255, 0};
  return {static_cast<int32_t>(e * 255 / keying.bl), e + (keying.bl - e) / 2};
}

inline uint32_t Alpha(int32_t a, int32_t k) {
  return static_cast<uint32_t>((((a - k) * k) + (k << 8)) >> 8);
}

// trunc(x * m / e) for m >= 0 and e > 0, exact where x * m passes 64 bits (keys far out of range):
// m / e splits into a small whole part and a remainder whose share of x a double estimates to
// within one, corrected by the remainder of the division, which is small enough to wrap exactly.
int64_t ScaleTruncated(int64_t x, int64_t m, int64_t e) {
  const uint64_t a = x < 0 ? 0 - static_cast<uint64_t>(x) : static_cast<uint64_t>(x);
  const auto um = static_cast<uint64_t>(m), ue = static_cast<uint64_t>(e);
  const uint64_t whole = um / ue, part = um % ue;
  auto q = static_cast<uint64_t>(static_cast<double>(a) * static_cast<double>(part) /
                                 static_cast<double>(ue));
  auto rest = static_cast<int64_t>(a * part - q * ue);
  for (; rest < 0; rest += e) --q;
  for (; rest >= e; rest -= e) ++q;
  const uint64_t magnitude = a * whole + q;
  return x < 0 ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
}

// One pixel by the rule itself: for keys the tables below do not cover.
uint32_t KeyPixel(uint32_t pixel, const Keying& keying) {
  int64_t c[3] = {(pixel >> 16) & 255, (pixel >> 8) & 255, pixel & 255};
  double squares = 0;
  for (int i = 0; i < 3; ++i)
    squares += double(c[i] - keying.key[i]) * double(c[i] - keying.key[i]);
  const Zone zone = ZoneAt(static_cast<int64_t>(std::sqrt(squares)), keying);
  if (zone.e2 != 0)
    for (int i = 0; i < 3; ++i)
      c[i] = std::clamp<int64_t>(
          keying.key[i] + ScaleTruncated(c[i] - keying.key[i], keying.bl, zone.e2), 0, 255);
  return Alpha(static_cast<int32_t>(pixel >> 24), zone.k) << 24 |
         static_cast<uint32_t>(c[0]) << 16 | static_cast<uint32_t>(c[1]) << 8 |
         static_cast<uint32_t>(c[2]);
}

// Key channels within 0..255 put every squared distance within 0..195075, every distance within
// 0..441.
constexpr int32_t kMaxSquaredDistance = 3 * 255 * 255;
constexpr int32_t kMaxDistance = 441;

// floor(sqrt(n)) for every squared distance, which is the double square root truncated.
constexpr auto kRoots = [] {
  std::array<uint16_t, kMaxSquaredDistance + 1> roots{};
  int32_t m = 0;
  for (int32_t n = 0; n <= kMaxSquaredDistance; ++n) {
    while ((m + 1) * (m + 1) <= n) ++m;
    roots[n] = static_cast<uint16_t>(m);
  }
  return roots;
}();
static_assert(kRoots[kMaxSquaredDistance] == kMaxDistance);

// The edge's factors of one distance, set up once a frame, in the lane order b, g, r, a: the key
// factor k, and R such that the high half of |c - kc| x R is (|c - kc| x bl) / e2, split into
// its low and high 16 bits for 16-bit lanes (0 in the alpha lane). R is bl x 65536 / e2 rounded
// up; its excess over the exact quotient adds less than 255 / 65536 to a quotient whose fraction
// is at most 1 - 1 / e2, and e2 < bl <= 255, so the high half is the quotient exactly.
struct alignas(16) EdgeFactors {
  uint16_t low[4], high[4];
};

struct DistanceTable {
  std::array<EdgeFactors, kMaxDistance + 1> factors;
  std::array<int32_t, kMaxDistance + 1> k;
  // Squared distances below bandStart are keyed whole (alpha 0, colours kept); from bandEnd on
  // they lie outside (the pixel unchanged); between lies the edge.
  int32_t bandStartSquared, bandEndSquared;
};

DistanceTable MakeDistanceTable(const Keying& keying) {
  DistanceTable table{};
  // The zones follow one another as d grows: keyed, the edge, outside.
  int32_t start = kMaxDistance + 1, end = kMaxDistance + 1;
  for (int32_t d = kMaxDistance; d >= 0; --d) {
    const Zone zone = ZoneAt(d, keying);
    if (zone.e2 == 0 && zone.k == 0) break;
    start = d;
    if (zone.e2 == 0) end = d;  // outside
    const auto r = static_cast<uint32_t>(zone.e2 ? (keying.bl * 65536 + zone.e2 - 1) / zone.e2 : 0);
    EdgeFactors& f = table.factors[d];
    for (int lane = 0; lane < 3; ++lane) {
      f.low[lane] = static_cast<uint16_t>(r);
      f.high[lane] = static_cast<uint16_t>(r >> 16);
    }
    table.k[d] = zone.k;
  }
  table.bandStartSquared = start * start;
  table.bandEndSquared = end * end;
  return table;
}

using Ints = int32_t __attribute__((vector_size(16)));
using Shorts = int16_t __attribute__((vector_size(16)));

template <class To, class From>
inline To As(From v) {
  return reinterpret_cast<To>(v);
}
inline Ints Mul16Low(Ints a, Ints b) {
  return As<Ints>(_mm_mullo_epi16(As<__m128i>(a), As<__m128i>(b)));
}
inline Ints Mul16High(Ints a, Ints b) {
  return As<Ints>(_mm_mulhi_epu16(As<__m128i>(a), As<__m128i>(b)));
}

// (r - keyRed)² + (g - keyGreen)² + (b - keyBlue)² of four pixels: the differences in 16-bit
// lanes, squared and summed in pairs, then the pairs of each pixel added.
inline Ints SquaredDistances(frame::PixelLanes p, frame::Lanes key) {
  const __m128i colour = As<__m128i>(p & 0x00FFFFFFu);
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = As<__m128i>(As<frame::Lanes>(_mm_unpacklo_epi8(colour, zero)) - key);
  const __m128i high = As<__m128i>(As<frame::Lanes>(_mm_unpackhi_epi8(colour, zero)) - key);
  const __m128 pairsLow = _mm_castsi128_ps(_mm_madd_epi16(low, low));
  const __m128 pairsHigh = _mm_castsi128_ps(_mm_madd_epi16(high, high));
  return As<Ints>(_mm_shuffle_ps(pairsLow, pairsHigh, _MM_SHUFFLE(2, 0, 2, 0))) +
         As<Ints>(_mm_shuffle_ps(pairsLow, pairsHigh, _MM_SHUFFLE(3, 1, 3, 1)));
}

// The four zones, a stretch of a row at a time, in passes that each keep every lane busy whatever
// the picture. The first settles the keyed pixels and those outside by their squared distance
// alone and lists the pixels of the edge between; the others work through that list: gather the
// pixels and their squared distances, look up their factors by distance, key them, put them back.
constexpr int32_t kStretch = 256;          // pixels listed at most at a time
constexpr int32_t kListed = kStretch + 7;  // the list is written eight at a time

struct Edge {
  const DistanceTable* table;
  frame::Lanes keyLanes;
  int32_t column[kListed];
  uint32_t pixel[kListed];
  int32_t squared[kListed];
  int32_t distance[kListed];
};

// Lane numbers of the set bits of an 8-bit mask, lowest first, and their count.
constexpr auto kSetLanes = [] {
  std::array<std::array<int32_t, 8>, 256> lanes{};
  for (int mask = 0; mask < 256; ++mask)
    for (int lane = 0, found = 0; lane < 8; ++lane)
      if (mask >> lane & 1) lanes[mask][found++] = lane;
  return lanes;
}();
constexpr auto kSetCount = [] {
  std::array<int32_t, 256> counts{};
  for (int mask = 0; mask < 256; ++mask)
    for (int lane = 0; lane < 8; ++lane) counts[mask] += mask >> lane & 1;
  return counts;
}();

// What the first pass compares with, held in registers (the list it writes may alias anything).
struct Zones {
  frame::Lanes keyLanes;
  Ints bandStartSquared, bandEndSquared;
};

// Two masks of eight pixels each as the bits of one word: first in the low byte, second in the
// high byte.
inline int Masks8(Ints first0, Ints first1, Ints second0, Ints second1) {
  return _mm_movemask_epi8(
      _mm_packs_epi16(_mm_packs_epi32(As<__m128i>(first0), As<__m128i>(first1)),
                      _mm_packs_epi32(As<__m128i>(second0), As<__m128i>(second1))));
}

// Lists the columns of those of eight pixels that lie in the edge (the lanes of validMask only)
// and returns the mask of the keyed ones.
inline int ListOctet(frame::PixelLanes p0, frame::PixelLanes p1, __m128i columns, int validMask,
                     const Zones& zones, int32_t* column, int32_t& listed) {
  const Ints n0 = SquaredDistances(p0, zones.keyLanes), n1 = SquaredDistances(p1, zones.keyLanes);
  const Ints keyed0 = n0 < zones.bandStartSquared, keyed1 = n1 < zones.bandStartSquared;
  // The band starts no later than it ends.
  const int masks = Masks8(keyed0 ^ (n0 < zones.bandEndSquared),
                           keyed1 ^ (n1 < zones.bandEndSquared), keyed0, keyed1);
  const int between = masks & validMask;
  const auto* lanes = reinterpret_cast<const __m128i*>(kSetLanes[between].data());
  _mm_storeu_si128(reinterpret_cast<__m128i*>(column + listed),
                   _mm_add_epi32(_mm_loadu_si128(lanes), columns));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(column + listed + 4),
                   _mm_add_epi32(_mm_loadu_si128(lanes + 1), columns));
  listed += kSetCount[between];
  return masks >> 8 & validMask;
}

// Keyed pixels lose their alpha and keep their colours.
inline void ClearKeyed(uint32_t* pixels, int keyedMask) {
  for (int lane = 0; lane < 8; ++lane)
    if (keyedMask >> lane & 1) pixels[lane] &= 0x00FFFFFFu;
}

// First pass over count pixels (at most kStretch): clears the alpha of the keyed pixels, leaves
// those outside and lists the edge by column from line; returns how many it listed.
int32_t SettleAndList(uint32_t* line, int32_t count, const Zones zones, int32_t* column) {
  int32_t listed = 0, i = 0;
  __m128i columns = _mm_setzero_si128();
  for (; i + 8 <= count; i += 8) {
    frame::PixelLanes p0, p1;
    std::memcpy(&p0, line + i, sizeof p0);
    std::memcpy(&p1, line + i + 4, sizeof p1);
    if (const int keyed = ListOctet(p0, p1, columns, 0xFF, zones, column, listed))
      ClearKeyed(line + i, keyed);
    columns = _mm_add_epi32(columns, _mm_set1_epi32(8));
  }
  if (i < count) {
    uint32_t padded[8] = {};
    std::copy(line + i, line + count, padded);
    frame::PixelLanes p0, p1;
    std::memcpy(&p0, padded, sizeof p0);
    std::memcpy(&p1, padded + 4, sizeof p1);
    ClearKeyed(padded, ListOctet(p0, p1, columns, (1 << (count - i)) - 1, zones, column, listed));
    std::copy(padded, padded + (count - i), line + i);
  }
  return listed;
}

// Four edge pixels with their factors: the colours pushed from the key in 16-bit lanes (the alpha
// lanes give 0), the alpha (k x (a + 256 - k)) >> 8 in 32-bit lanes, a product of up to 17 bits.
inline frame::PixelLanes KeyEdgeQuad(const Edge& edge, int32_t j) {
  const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(edge.pixel + j));
  const __m128i zero = _mm_setzero_si128();
  const int32_t* d = edge.distance + j;
  const auto factors = [&](int i) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(&edge.table->factors[d[i]]));
  };
  const auto push = [&](__m128i c, __m128i first, __m128i second) {
    const Shorts x = As<Shorts>(As<frame::Lanes>(c) - edge.keyLanes), sign = x >> 15;
    const Shorts magnitude = (x ^ sign) - sign;
    const Shorts q =
        magnitude * As<Shorts>(_mm_unpackhi_epi64(first, second)) +
        As<Shorts>(_mm_mulhi_epu16(As<__m128i>(magnitude), _mm_unpacklo_epi64(first, second)));
    return As<__m128i>(As<Shorts>(edge.keyLanes) + ((q ^ sign) - sign));
  };
  const __m128i colours =
      _mm_packus_epi16(push(_mm_unpacklo_epi8(raw, zero), factors(0), factors(1)),
                       push(_mm_unpackhi_epi8(raw, zero), factors(2), factors(3)));
  const Ints k{edge.table->k[d[0]], edge.table->k[d[1]], edge.table->k[d[2]], edge.table->k[d[3]]};
  const Ints m = As<Ints>(As<frame::PixelLanes>(raw) >> 24) + 256 - k;
  const Ints alpha = Mul16High(k, m) << 8 | Mul16Low(k, m) >> 8;
  return As<frame::PixelLanes>(colours) | As<frame::PixelLanes>(alpha << 24);
}

// The listed edge pixels of line; a last short group repeats its last pixel.
void KeyListed(uint32_t* line, int32_t listed, Edge& edge) {
  if (listed == 0) return;
  const int32_t groups = (listed + 3) & ~3;
  for (int32_t j = listed; j < groups; ++j) edge.column[j] = edge.column[listed - 1];
  for (int32_t j = 0; j < groups; ++j) edge.pixel[j] = line[edge.column[j]];
  for (int32_t j = 0; j < groups; j += 4) {
    frame::PixelLanes p;
    std::memcpy(&p, edge.pixel + j, sizeof p);
    const Ints n = SquaredDistances(p, edge.keyLanes);
    std::memcpy(edge.squared + j, &n, sizeof n);
  }
  for (int32_t j = 0; j < groups; ++j) edge.distance[j] = kRoots[edge.squared[j]];
  for (int32_t j = 0; j < groups; j += 4) {
    const frame::PixelLanes keyed = KeyEdgeQuad(edge, j);
    std::memcpy(edge.pixel + j, &keyed, sizeof keyed);
  }
  for (int32_t j = 0; j < groups; ++j) line[edge.column[j]] = edge.pixel[j];
}

// Threshold and Blend from 0 to 100; the key channels from 0 to 255.
int32_t RenderFrame(int32_t threshold, int32_t blend, int32_t keyRed, int32_t keyGreen,
                    int32_t keyBlue, uint32_t* pixels, int32_t rows, int32_t columns,
                    TestAbortProc testAbort, ProgressIndicateProc progressIndicate) {
  Keying keying{
      int64_t{threshold} * 255 / 100, int64_t{blend} * 255 / 100, 0, {keyRed, keyGreen, keyBlue}};
  keying.half = keying.bl / 2;
  const bool tabled = keying.bl <= 255 && std::all_of(std::begin(keying.key), std::end(keying.key),
                                                      [](int32_t c) { return c >= 0 && c <= 255; });
  DistanceTable table{};
  if (tabled) table = MakeDistanceTable(keying);
  Edge edge;
  edge.table = &table;
  edge.keyLanes =
      frame::ChannelLanes(static_cast<uint16_t>(keyBlue), static_cast<uint16_t>(keyGreen),
                          static_cast<uint16_t>(keyRed));
  const Zones zones{edge.keyLanes, Ints{} + table.bandStartSquared, Ints{} + table.bandEndSquared};
  // The row loop of the simple effects without the closing report.
  const bool touch = pixels != nullptr && columns > 0;
  for (int32_t row = 0; row < rows; ++row) {
    if (progressIndicate) progressIndicate(row, rows);
    if (testAbort && testAbort()) return 0;
    if (!touch) continue;
    uint32_t* line = pixels + static_cast<size_t>(row) * static_cast<size_t>(columns);
    if (!tabled) {
      for (int32_t column = 0; column < columns; ++column)
        line[column] = KeyPixel(line[column], keying);
      continue;
    }
    for (int32_t start = 0; start < columns; start += kStretch)
      KeyListed(
          line + start,
          SettleAndList(line + start, std::min(columns - start, kStretch), zones, edge.column),
          edge);
  }
  return 1;
}

int32_t Render(int32_t, EffectRecord& record, const frame::Callbacks& callbacks) {
  int32_t values[5] = {};  // key red, green, blue, Blend, Threshold
  frame::EvalTracks(record, frame::InterpolateParam, frame::T0(record), std::span<int32_t>(values));
  RenderFrame(values[4], values[3], values[0], values[1], values[2], frame::Pixels(record),
              frame::Rows(record), frame::Columns(record), callbacks.testAbort,
              callbacks.progressIndicate);
  return 0;  // the key adds transparency: EFFECT_FLAG_ALPHA_KEPT stays clear
}

constexpr frame::Plugin kPlugin = {
    .aboutTitle = "Color Difference Keying.",
    .aboutCaption = "Color Difference Keying",
    .effectKind = EFFECT_KIND_VIDEO_EFFECT,
    .outputMode = OUTPUT_IN_PLACE,
    .effects = kEffects,
    .paramCount = 5,
    .params = &kParams,
    .dialogTitle = "Color Difference Keying",
    .render = Render,
};

}  // namespace

ZEMLO_PLUGIN(kPlugin)
