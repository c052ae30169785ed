#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "harness.h"

using harness::Argb;
using harness::FloatKeys;
using harness::Progress;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr uint32_t kGuard = 0xA5A5A5A5u;
constexpr int32_t kGuardPixels = 64;

// A source picture and a destination with guard pixels on both sides, which must stay.
struct Render {
  harness::Frame frame;
  std::vector<uint32_t> guarded;
  Render(int32_t rows, int32_t columns)
      : frame(rows, columns),
        guarded(size_t(rows > 0 ? rows : 0) * size_t(columns > 0 ? columns : 0) + 2 * kGuardPixels,
                kGuard) {
    uint32_t x = 2024;
    for (uint32_t& p : frame.pixels) p = x = x * 1664525u + 1013904223u;
    frame.record.destPixels = PtrWord(guarded.data() + kGuardPixels);
  }
  uint32_t dest(int32_t row, int32_t column) const {
    return guarded[kGuardPixels + size_t(row) * frame.columns + column];
  }
  std::vector<uint32_t> dest() const {
    return {guarded.begin() + kGuardPixels, guarded.end() - kGuardPixels};
  }
  bool guardsKept() const {
    for (int32_t i = 0; i < kGuardPixels; ++i)
      if (guarded[i] != kGuard || guarded[guarded.size() - 1 - i] != kGuard) return false;
    return true;
  }
  int32_t run(const harness::Plugin& plugin) {
    const std::vector<uint32_t> source = frame.pixels;
    const int32_t result = harness::Render(plugin, frame);
    EXPECT_EQ(frame.pixels, source) << "the source is only read";
    EXPECT_TRUE(guardsKept()) << "written outside destPixels";
    return result;
  }
};

// Tracks Center X, Center Y, Image Size, Spin X, Spin Y, Spin Z; unkeyed ones constant.
struct Keys {
  FloatKeys track[6] = {{{0, 0}, {1000, 0}}, {{0, 0}, {1000, 0}}, {{0, 100}, {1000, 0}},
                        {{0, 0}, {1000, 0}}, {{0, 0}, {1000, 0}}, {{0, 0}, {1000, 360}}};
  Keys& set(int i, float value) {
    track[i] = {{0, value}, {1000, value}};
    return *this;
  }
  HGLOBAL block() const { return harness::MakeFloatKeyframeBlock({track, track + 6}); }
};

uint64_t Hash(const std::vector<uint32_t>& pixels) {
  uint64_t h = 1469598103934665603ull;
  for (uint32_t p : pixels) h = (h ^ p) * 1099511628211ull;
  return h;
}

int32_t Channel(uint32_t p, int shift) { return int32_t(p >> shift) & 255; }
bool Near(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16, 24})
    if (std::abs(Channel(a, shift) - Channel(b, shift)) > 1) return false;
  return true;
}

TEST(Orient, DescribesItselfAndHandsItsTablesToTheDialog) {
  harness::Plugin plugin("orient");
  harness::ExpectDescription(plugin, 1,
                             {.name = "Orientation",
                              .description = "This video effect will adjust the Orientation of "
                                             "the video.",
                              .outputMode = OUTPUT_TO_DEST});
  harness::ExpectAbout(plugin, "Orientation", "Orientation Effect for ZEMLO.");
  const int32_t f = PARAM_FLAG_FLOAT;
  harness::ExpectDialog(
      plugin, {.paramCount = 6,
               .min = {-150, -150, 0, 0, 0, 0},
               .max = {150, 150, 200, 360, 360, 360},
               .start = {0, 0, 100, 0, 0, 0},
               .end = {0, 0, 0, 0, 0, 360},
               .names = {"Center X Position", "Center Y Position", "Image Size",
                         "Spin Around X Axis", "Spin Around Y Axis", "Spin Around Z Axis"},
               .flags = {f | PARAM_FLAG_X_POSITION, f | PARAM_FLAG_Y_POSITION, f, f, f, f},
               .title = "Adjust Orientation"});
}

// No block: every value 0, so Image Size 0 clears the whole result, whatever the flags; no pass
// runs and no report is made. TestAbort is bound but never asked.
TEST(Orient, NoBlockClearsTheResult) {
  harness::Plugin plugin("orient");
  for (uint32_t flags : {0u, EFFECT_FLAG_FIELDS, EFFECT_FLAG_FIELDS | EFFECT_FLAG_FIELD_ORDER}) {
    Render r(5, 7);
    r.frame.record.renderFlags = flags;
    EXPECT_EQ(r.run(plugin), 0);
    for (uint32_t p : r.dest()) EXPECT_EQ(p, 0u);
    EXPECT_TRUE(Control().progress.empty());
    EXPECT_EQ(r.frame.record.renderFlags, flags) << "EFFECT_FLAG_ALPHA_KEPT stays clear";
    EXPECT_EQ(Control().lookups, (std::vector<std::string>{"ProgressIndicate", "TestAbort"}));
    EXPECT_EQ(Control().abortCalls, 0);
    EXPECT_EQ(Control().unloads, Control().loads);
  }
}

// 720 x 576, the default keys at frame 0: the projected corners are the frame's (D 922.0498...,
// r 230.5124..., S 1152.5623...), so the result is the source up to the last bit of the mapping;
// size 200 is the mapping of one and a half times, whose matrices are exact: destination (0, 0)
// shows source (120, 96) and the centre stays.
TEST(Orient, WorkedValuesAt720x576) {
  harness::Plugin plugin("orient");
  Render natural(576, 720);
  natural.frame.record.hParams = Keys().block();
  EXPECT_EQ(natural.run(plugin), 0);
  for (int32_t row = 0; row < 576; ++row)
    for (int32_t column = 0; column < 720; ++column) {
      const uint32_t in = natural.frame.at(row, column), out = natural.dest(row, column);
      if (in >> 24) {
        ASSERT_TRUE(Near(in, out)) << row << ", " << column;
      }
    }
  // A flat picture comes through exactly inside; its outermost pixels may lose the last bit of
  // alpha where the mapping puts their centres a hair outward.
  std::fill(natural.frame.pixels.begin(), natural.frame.pixels.end(), Argb(200, 10, 150, 250));
  natural.run(plugin);
  for (int32_t row = 1; row < 575; ++row)
    for (int32_t column = 1; column < 719; ++column)
      ASSERT_EQ(natural.dest(row, column), Argb(200, 10, 150, 250)) << row << ", " << column;
  for (int32_t column = 0; column < 720; ++column)
    for (int32_t row : {0, 575})
      EXPECT_TRUE(Near(natural.dest(row, column), Argb(200, 10, 150, 250)));
  GlobalFree(natural.frame.record.hParams);

  Render large(576, 720);
  large.frame.record.hParams = Keys().set(2, 200).set(5, 0).block();
  large.run(plugin);
  for (auto [row, column, sourceRow, sourceColumn] :
       {std::array<int32_t, 4>{0, 0, 96, 120}, {288, 360, 288, 360}, {3, 3, 98, 122}}) {
    const uint32_t source = large.frame.at(sourceRow, sourceColumn);
    if (source >> 24) {
      EXPECT_EQ(large.dest(row, column), source) << row << ", " << column;
    }
  }
  GlobalFree(large.frame.record.hParams);
}

// Which memory rows show which time: frame 0 of 10 with Image Size keyed 0 to 100.
TEST(Orient, FieldTimesFollowTheFlags) {
  harness::Plugin plugin("orient");
  Keys keys;
  keys.track[2] = {{0, 0}, {1000, 100}};
  keys.set(5, 0);
  const auto render = [&](uint32_t flags) {
    Render r(32, 40);
    for (uint32_t& p : r.frame.pixels) p |= 0xFF000000u;
    r.frame.record.hParams = keys.block();
    r.frame.record.renderFlags = flags;
    r.run(plugin);
    GlobalFree(r.frame.record.hParams);
    return r;
  };
  const auto rowsLit = [](const Render& r, int parity) {
    int32_t lit = 0;
    for (int32_t row = parity; row < 32; row += 2)
      for (int32_t column = 0; column < 40; ++column) lit += r.dest(row, column) != 0;
    return lit;
  };
  // Size 0 at T0: nothing; FIELD_ORDER alone changes nothing.
  for (uint32_t flags : {0u, EFFECT_FLAG_FIELD_ORDER, EFFECT_FLAG_FIELDS}) {
    const Render r = render(flags);
    EXPECT_EQ(rowsLit(r, 0) + rowsLit(r, 1), 0) << flags;
    EXPECT_TRUE(Control().progress.empty()) << flags;
  }
  // Both flags: the odd rows at T½ (size 5), the even ones left 0; the odd pass reports the
  // first half of the count only.
  const Render swapped = render(EFFECT_FLAG_FIELDS | EFFECT_FLAG_FIELD_ORDER);
  EXPECT_GT(rowsLit(swapped, 1), 0);
  EXPECT_EQ(rowsLit(swapped, 0), 0);
  ASSERT_FALSE(Control().progress.empty());
  EXPECT_LE(Control().progress.back().first, 16);
}

// Progress counts once over the frame, and over both field passes together; an abort asked for
// throughout and a missing progress routine change no pixel.
TEST(Orient, ProgressAbortAndMissingCallbacks) {
  harness::Plugin plugin("orient");
  struct Case {
    uint32_t flags;
    Progress progress;
  } cases[] = {
      {0, {{1, 4}, {2, 4}, {3, 4}, {4, 4}}},
      {EFFECT_FLAG_FIELDS, {{1, 4}, {2, 4}, {2, 4}, {3, 4}, {4, 4}}},
  };
  for (const Case& c : cases) {
    Render plain(4, 8);
    plain.frame.record.hParams = Keys().set(2, 100).set(5, 0).block();  // the identity throughout
    plain.frame.record.renderFlags = c.flags;
    plain.run(plugin);
    EXPECT_EQ(Control().progress, c.progress) << c.flags;
    EXPECT_EQ(Control().abortCalls, 0);
    const std::vector<uint32_t> drawn = plain.dest();
    for (int variant = 0; variant < 2; ++variant) {
      Render other(4, 8);
      other.frame.record.hParams = plain.frame.record.hParams;
      other.frame.record.renderFlags = c.flags;
      ResetControl();
      Control().abortOnCall = variant == 0 ? 1 : 0;
      Control().supplyProgress = variant != 1;
      other.frame.record.pixels = PtrWord(other.frame.pixels.data());
      other.frame.record.hostDir = PtrWord(other.frame.hostDir.c_str());
      EXPECT_EQ(plugin(1, EFFECT_RENDER, &other.frame.record), 0);
      EXPECT_EQ(other.dest(), drawn) << "variant " << variant;
      if (variant == 1) {
        EXPECT_TRUE(Control().progress.empty());
      }
      EXPECT_EQ(Control().abortCalls, 0);
    }
    GlobalFree(plain.frame.record.hParams);
  }
  // No rows or columns: nothing written, nothing reported.
  for (auto [rows, columns] : {std::pair{0, 0}, {0, 5}, {5, 0}, {-3, 4}, {4, -3}}) {
    Render r(rows, columns);
    r.frame.record.hParams = Keys().block();
    EXPECT_EQ(r.run(plugin), 0);
    EXPECT_TRUE(Control().progress.empty());
    GlobalFree(r.frame.record.hParams);
  }
}

// Spin X 180 shows the picture from behind, upside down; Spin Y 180 mirrors it left to right.
// Pixel centres lie on whole numbers and the picture spans 0 to W, so column x shows column
// W - x. (The constant 3.14159265 leaves a turn of a few billionths: the last bit may go.)
TEST(Orient, HalfTurnsMirror) {
  harness::Plugin plugin("orient");
  for (int axis : {3, 4}) {
    Render r(24, 32);
    for (uint32_t& p : r.frame.pixels) p |= 0xFF000000u;
    r.frame.record.hParams = Keys().set(5, 0).set(axis, 180).block();
    r.run(plugin);
    for (int32_t row = 1; row < 23; ++row)
      for (int32_t column = 1; column < 31; ++column) {
        const uint32_t want =
            axis == 3 ? r.frame.at(24 - row, column) : r.frame.at(row, 32 - column);
        ASSERT_TRUE(Near(r.dest(row, column), want)) << axis << ": " << row << ", " << column;
      }
    GlobalFree(r.frame.record.hParams);
  }
}

// The same pixels in every leg: turned, shrunk, moved, tilted, with and without fields.
TEST(Orient, SamePixelsInEveryBuild) {
  harness::Plugin plugin("orient");
  struct Case {
    const char* name;
    Keys keys;
    int32_t frame;
    uint32_t flags;
    uint64_t hash;
  } cases[] = {
      {"frame 0", Keys(), 0, 0, 0x8d88f1ffbecf7675ull},
      {"frame 5", Keys(), 5, 0, 0x8e298b77782f93ebull},
      {"frame 9", Keys(), 9, 0, 0xfb0ed0e8eccaf544ull},
      {"frame 3, fields", Keys(), 3, EFFECT_FLAG_FIELDS, 0x11e016f31a81b256ull},
      {"frame 3, fields swapped", Keys(), 3, EFFECT_FLAG_FIELDS | EFFECT_FLAG_FIELD_ORDER,
       0x9f56542383375cccull},
      {"tilted and moved", Keys().set(0, 20).set(1, -10).set(3, 50).set(4, 30), 4, 0,
       0x45abbf7480ad43f0ull},
      {"center x 50", Keys().set(0, 50).set(2, 100).set(5, 0), 0, 0, 0x84561987a6b746e8ull},
      {"size 200, turned", Keys().set(2, 200).set(5, 33), 0, EFFECT_FLAG_FIELDS,
       0x0eba466ec25ac57cull},
  };
  for (const Case& c : cases) {
    Render r(45, 61);
    r.frame.record.hParams = c.keys.block();
    r.frame.SetTime(c.frame, 10);
    r.frame.record.renderFlags = c.flags;
    r.run(plugin);
    EXPECT_EQ(Hash(r.dest()), c.hash) << c.name << std::hex << " 0x" << Hash(r.dest());
    GlobalFree(r.frame.record.hParams);
  }
}

// Keys far outside the dialog's ranges, and non-finite ones: the render ends, reads only the
// source, writes only the destination (guards, asan) and converts nothing out of range (ubsan).
TEST(Orient, KeysFarOutsideTheirRanges) {
  harness::Plugin plugin("orient");
  struct Case {
    const char* name;
    Keys keys;
    bool cleared;  // the whole result 0
  } cases[] = {
      {"size NaN", Keys().set(2, kNaN), true},
      {"size infinite", Keys().set(2, kInf), true},
      {"size -infinite", Keys().set(2, -kInf), true},
      {"size 1e-30", Keys().set(2, 1e-30f), false},
      {"size 1e30", Keys().set(2, 1e30f), false},
      {"size -100", Keys().set(2, -100), false},
      {"size -1000", Keys().set(2, -1000), false},
      {"size -40: an edge at the eye", Keys().set(2, -40).set(3, 89), false},
      {"spin NaN", Keys().set(4, kNaN), true},
      {"spin infinite", Keys().set(3, kInf), true},
      {"spin 1e38", Keys().set(5, 1e38f).set(3, -3e37f), false},
      {"spin X 90: edge-on", Keys().set(3, 90).set(2, 100).set(5, 0), false},
      {"center 1e38", Keys().set(0, 1e38f).set(1, -1e38f), false},
      {"center NaN", Keys().set(1, kNaN), true},
      {"center 3000", Keys().set(0, 3000).set(1, 2000), false},
      {"everything huge", Keys().set(0, 3e38f).set(1, 3e38f).set(2, 3e38f).set(3, 3e38f), false},
  };
  for (const Case& c : cases)
    for (uint32_t flags : {0u, EFFECT_FLAG_FIELDS}) {
      Render r(33, 47);
      r.frame.record.hParams = c.keys.block();
      r.frame.SetTime(2, 10);
      r.frame.record.renderFlags = flags;
      EXPECT_EQ(r.run(plugin), 0) << c.name;
      if (c.cleared) {
        for (uint32_t p : r.dest()) ASSERT_EQ(p, 0u) << c.name;
      }
      GlobalFree(r.frame.record.hParams);
    }
  // Frames far past the end, and a frame count of 0.
  for (auto [frame, count] : {std::pair{INT32_MAX, 10}, {-5, 10}, {3, 0}, {INT32_MIN, -1}}) {
    Render r(9, 11);
    r.frame.record.hParams = Keys().block();
    r.frame.SetTime(frame, count);
    EXPECT_EQ(r.run(plugin), 0);
    GlobalFree(r.frame.record.hParams);
  }
}

}  // namespace
