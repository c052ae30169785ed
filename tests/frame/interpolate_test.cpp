// The interpolator family on blocks laid out as ZEMLO's dialog writes them, and on blocks it
// does not write (truncated, inconsistent counts) where a reader must stay inside.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "frame/keyframes.h"
#include "harness.h"

namespace {

using frame::KeyframeView;

// Runs six interpolation functions over parameter blocks built in memory and compares their
// answers. Words and FloatWords turn lists of (time, value) keys into 32-bit words, and View wraps
// those words, cut short if asked. The tests pass the view on with a track number counted from 1
// and a time given as a fraction, which is matched against the keys in whole milliseconds. Outside
// the keys' range the integer functions give no value while the float ones clamp, so the tables
// list a result per function.
std::vector<uint32_t> Words(const std::vector<harness::IntKeys>& tracks) {
  return harness::KeyframeWords(tracks);
}

// The block has one 32-bit slot per value, so the float's bits are copied into an int32_t and
// Words lays them out. A cast would convert instead: 0.5f would be stored as 0, not as 0x3F000000.
std::vector<uint32_t> FloatWords(const std::vector<harness::FloatKeys>& tracks) {
  std::vector<harness::IntKeys> bits;
  for (const auto& keys : tracks) {
    harness::IntKeys track;
    for (auto [time, value] : keys) {
      int32_t raw;
      std::memcpy(&raw, &value, 4);
      track.emplace_back(time, raw);
    }
    bits.push_back(track);
  }
  return Words(bits);
}

// The view points into words, so the vector has to outlive it. SIZE_MAX is cut down to the
// vector's size and means the whole block; a smaller count may end in the middle of a word.
KeyframeView View(const std::vector<uint32_t>& words, size_t bytes = SIZE_MAX) {
  return {reinterpret_cast<const std::byte*>(words.data()), std::min(bytes, words.size() * 4)};
}

// Every member with the same arguments; a missing value shows as NaN.
struct Results {
  double param, divideFirst, paramFloat;
};
// Each function has its own result variable, so a value stored by one cannot pass for another's.
// Both int32_t and float widen to double without loss, which keeps the comparisons exact.
Results IntegerMembers(const std::vector<uint32_t>& words, int32_t n, float t) {
  const double none = std::numeric_limits<double>::quiet_NaN();
  int32_t a = 0, b = 0;
  float f = 0;
  Results r;
  r.param = frame::InterpolateParam(n, t, View(words), &a) ? a : none;
  r.divideFirst = frame::InterpolateParamDivideFirst(n, t, View(words), &b) ? b : none;
  r.paramFloat = frame::InterpolateParamFloat(n, t, View(words), &f) ? f : none;
  return r;
}

// NaN is unequal even to itself, so a missing value that was expected needs its own branch.
void ExpectSame(double expected, double actual, const char* what) {
  if (std::isnan(expected))
    EXPECT_TRUE(std::isnan(actual)) << what << " gave " << actual;
  else
    EXPECT_EQ(expected, actual) << what;
}

TEST(Interpolate, IntegerKeysAcrossTheMembers) {
  const auto ramp = Words({{{0, 0}, {1000, 100}}});
  // At ms 101 this gives -100 + 200 x 101 / 1000 = -79.8. Truncating the sum gives -79; truncating
  // the 20.2 before adding it would give -80.
  const auto signedRamp = Words({{{0, -100}, {1000, 100}}});
  const auto threeKeys = Words({{{0, 10}, {500, 70}, {1000, -30}}});
  // At ms 49 the product-first order gives 1 x 49 / 49 = 1, while 1 / 49 x 49 falls just below 1
  // in double and truncates to 0.
  const auto nearKey = Words({{{0, 0}, {49, 1}, {1000, 1}}});
  const auto twoTracks = Words({{{0, 1}, {1000, 1}}, {{0, 2}, {1000, 2}}});
  // Keys ZEMLO never writes, whose rise times the time into them passes 64 bits.
  const auto extremes = Words({{{INT32_MIN, INT32_MAX}, {1000, INT32_MIN}}});
  const double none = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    const std::vector<uint32_t>& words;
    int32_t n;
    float t;
    Results expected;
  } cases[] = {
      {"frame 7 of 10 is ms 699", ramp, 1, 7.0f / 10, {69, 69, 69.9f}},
      {"frame 10 of 10", ramp, 1, 10.0f / 10, {100, 100, 100}},
      {"frame 11 of 10", ramp, 1, 11.0f / 10, {none, none, 100}},
      {"before the start", ramp, 1, -0.5f, {none, none, 0}},
      {"ms 101 truncates toward zero", signedRamp, 1, 0.101f, {-79, -79, -79.8f}},
      {"the middle key exactly", threeKeys, 1, 0.5f, {70, 70, 70}},
      {"past the middle key", threeKeys, 1, 0.75f, {20, 20, 20}},
      {"ms 0 at the first key", threeKeys, 1, 0.0f, {10, 10, 10}},
      {"divide first misses a key by a bit", nearKey, 1, 0.0495f, {1, 0, 1}},
      {"second track", twoTracks, 2, 0.3f, {2, 2, 2}},
      {"track past trackCount", twoTracks, 3, 0.3f, {none, none, none}},
      {"track 0", twoTracks, 0, 0.3f, {none, none, none}},
      {"time NaN", ramp, 1, std::numeric_limits<float>::quiet_NaN(), {none, none, 0}},
      {"time infinite", ramp, 1, std::numeric_limits<float>::infinity(), {none, none, 100}},
      {"keys at both ends of the 32-bit range",
       extremes,
       1,
       0.25f,
       {-2147482148, -2147482148, -2147482112.0f}},
  };
  // In the last case the rise is -4294967295 over 2147484648 ms, of which 2147483898 have passed,
  // so the product lies just beyond -2^63. The exact answer is about -2147482148.0007, which
  // truncates to the integer result. Floats of this size are 128 apart, and the nearest is
  // -2147482112.
  for (const Case& c : cases) {
    const Results r = IntegerMembers(c.words, c.n, c.t);
    ExpectSame(c.expected.param, r.param, c.what);
    ExpectSame(c.expected.divideFirst, r.divideFirst, c.what);
    ExpectSame(c.expected.paramFloat, r.paramFloat, c.what);
  }
}

TEST(Interpolate, NoValueLeavesTheResultUntouched) {
  const auto words = Words({{{0, 5}, {1000, 5}}});
  int32_t i = -7;
  float f = -7;
  double d = -7;
  EXPECT_EQ(frame::InterpolateParam(2, 0.5f, View(words), &i), 0);
  // This call asks for a track that exists, but at ms 2000, past its last key; the others ask for
  // track 2 of a block with one.
  EXPECT_EQ(frame::InterpolateParamDivideFirst(1, 2.0f, View(words), &i), 0);
  EXPECT_EQ(frame::InterpolateParamFloat(2, 0.5f, View(words), &f), 0);
  EXPECT_EQ(frame::InterpolateParamReal(2, 0.5f, View(words), &f), 0);
  EXPECT_EQ(frame::InterpolateParamRealDivideFirst(2, 0.5f, View(words), &f), 0);
  EXPECT_EQ(frame::InterpolateParamRealDouble(2, 0.5, View(words), &d), 0);
  EXPECT_EQ(i, -7);
  EXPECT_EQ(f, -7);
  EXPECT_EQ(d, -7);
}

TEST(Interpolate, FloatKeys) {
  const auto ramp = FloatWords({{{0, 0.5f}, {1000, 1.5f}}});
  const auto third = FloatWords({{{0, 0.0f}, {300, 1.0f}, {1000, 1.0f}}});
  struct Case {
    const char* what;
    const std::vector<uint32_t>& words;
    double t;
    double real, divideFirst, asDouble;
  } cases[] = {
      {"quarter", ramp, 0.25, 0.75f, 0.75f, 0.75},
      {"clamped above", ramp, 3.0, 1.5f, 1.5f, 1.5},
      {"clamped below", ramp, -1.0, 0.5f, 0.5f, 0.5},
      // (1 - 0) x 100 / 300 against 1 / 300 x 100: the double results differ in the last bit.
      {"divide first", third, 0.1, float(100.0 / 300.0), float(1.0 / 300.0 * 100.0), 100.0 / 300.0},
  };
  for (const Case& c : cases) {
    float real = 0, divideFirst = 0;
    double asDouble = 0;
    // A refused call would leave the zeros set above to be compared, so the return value is
    // asserted first.
    ASSERT_EQ(frame::InterpolateParamReal(1, float(c.t), View(c.words), &real), 1) << c.what;
    ASSERT_EQ(frame::InterpolateParamRealDivideFirst(1, float(c.t), View(c.words), &divideFirst),
              1);
    ASSERT_EQ(frame::InterpolateParamRealDouble(1, c.t, View(c.words), &asDouble), 1);
    EXPECT_EQ(real, float(c.real)) << c.what;
    EXPECT_EQ(divideFirst, float(c.divideFirst)) << c.what;
    EXPECT_EQ(asDouble, c.asDouble) << c.what;
  }
  // At a key's own time, product-first gives the key; divide-first gives 1 / 49 x 49.
  const auto nearKey = FloatWords({{{0, 0.0f}, {49, 1.0f}, {1000, 1.0f}}});
  // 0.0495 x 1000 is 49.5, and dropping the half millisecond lands on the key at 49.
  double product = 0;
  float quotient = 0;
  frame::InterpolateParamRealDouble(1, 0.0495, View(nearKey), &product);
  frame::InterpolateParamRealDivideFirst(1, 0.0495f, View(nearKey), &quotient);
  EXPECT_EQ(product, 1.0);
  EXPECT_EQ(quotient, float(1.0 / 49 * 49));
}

// Blocks ZEMLO does not write: the reader stays inside the block and the track.
TEST(Interpolate, StaysInsideMalformedBlocks) {
  // These 12 words are a two-word header, then a key count and two keys of two words for each
  // track. The first 28 bytes hold the header and track 1, so that track still gives 50 although
  // the header counts two.
  const auto good = Words({{{0, 0}, {1000, 100}}, {{0, 7}, {1000, 7}}});
  struct Case {
    const char* what;
    std::vector<uint32_t> words;
    size_t bytes;
    int32_t n;
    bool yields;
    int32_t value;
  } cases[] = {
      {"whole block", good, SIZE_MAX, 2, true, 7},
      {"second track cut short", good, good.size() * 4 - 4, 2, false, 0},
      {"last word partly there", good, good.size() * 4 - 1, 2, false, 0},
      {"first track still whole", good, 4 * 7, 1, true, 50},
      {"no trackCount", good, 5, 1, false, 0},
      {"trackCount beyond tracks", {0, 3, 2, 0, 1, 1000, 1}, SIZE_MAX, 2, false, 0},
      {"huge key count", {0, 2, 0x40000000, 0, 1, 1000, 1}, SIZE_MAX, 2, false, 0},
      {"negative key count", {0, 1, 0xFFFFFFFF, 0, 1}, SIZE_MAX, 1, false, 0},
      {"no keys", {0, 1, 0}, SIZE_MAX, 1, false, 0},
      {"one key", {0, 1, 1, 0, 42}, SIZE_MAX, 1, true, 42},
      {"equal times", {0, 1, 2, 0, 10, 0, 20}, SIZE_MAX, 1, true, 20},
      {"last key before ms", {0, 1, 2, 0, 10, 200, 20}, SIZE_MAX, 1, true, 20},
      {"extreme keys do not overflow",
       {0, 1, 2, 0, 0x80000000, 1000, 0x7FFFFFFF},
       SIZE_MAX,
       1,
       true,
       0},
  };
  // The time is always ms 500. In the huge key count row, 0x40000000 keys of 8 bytes would wrap to
  // 0 in 32-bit arithmetic, and the walk to track 2 would go on inside the block. The extreme keys
  // give -2147483648 + 4294967295 x 500 / 1000 = -0.5, truncated to 0.
  for (const Case& c : cases) {
    int32_t value = -12345;
    const int32_t yields = frame::InterpolateParam(c.n, 0.5f, View(c.words, c.bytes), &value);
    EXPECT_EQ(yields, c.yields ? 1 : 0) << c.what;
    if (c.yields) {
      EXPECT_EQ(value, c.value) << c.what;
    }
  }
}

// Frame 3 of 10 gives 3 / 10, and half a frame later (3 + 0.5) / 10 = 0.35. A frame count of 0
// must give time 0 instead of dividing by it.
TEST(Interpolate, FieldTimes) {
  EffectRecord record{};
  record.frame = IntWord(3);
  record.frameCount = IntWord(10);
  EXPECT_EQ(frame::T0(record), 0.3f);
  EXPECT_EQ(frame::THalf(record), 0.35f);
  EXPECT_EQ(frame::FieldTime(record, 0.5), 3.5 / 10);
  record.frameCount = 0;
  EXPECT_EQ(frame::T0(record), 0.0f);
  EXPECT_EQ(frame::THalf(record), 0.0f);
}

}  // namespace
