// zemlo's PNG input: every colour type and bit depth, interlaced or not, read as the 8-bit RGBA
// it stands for; 16-bit samples rounded to 8 bits, no gamma applied whatever the file says; broken
// files refused on one line. The files are written with libpng's full API, each beside an 8-bit
// RGBA twin holding what it should read as, and what zemlo read comes back through lumalift at
// brightness 0, which leaves every pixel as it is.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"
#include "zemlo_run.h"

namespace {

using namespace zemlo_run;

// What a file holds beside its pixels.
enum class Extra { kNone, kLinearGamma, kSrgb, kBadIccp, kBadTextCrc };

struct PngKind {
  int colour = PNG_COLOR_TYPE_RGB_ALPHA;
  int depth = 8;
  bool interlaced = false;
  bool trns = false;
  Extra extra = Extra::kNone;
};

std::string Describe(const PngKind& kind) {
  static const char* const kExtras[] = {"", " gAMA 1.0", " sRGB", " bad iCCP", " bad tEXt CRC"};
  const char* colour = kind.colour == PNG_COLOR_TYPE_GRAY         ? "grey"
                       : kind.colour == PNG_COLOR_TYPE_GRAY_ALPHA ? "grey+alpha"
                       : kind.colour == PNG_COLOR_TYPE_PALETTE    ? "palette"
                       : kind.colour == PNG_COLOR_TYPE_RGB        ? "RGB"
                                                                  : "RGBA";
  return std::string(colour) + " " + std::to_string(kind.depth) + "-bit" +
         (kind.interlaced ? " Adam7" : "") + (kind.trns ? " tRNS" : "") +
         kExtras[static_cast<int>(kind.extra)];
}

int Channels(int colour) {
  return colour == PNG_COLOR_TYPE_GRAY_ALPHA  ? 2
         : colour == PNG_COLOR_TYPE_RGB       ? 3
         : colour == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                                              : 1;
}

// A sample of depth bits as 8 bits: low depths scaled up exactly, 16 bits rounded.
uint32_t To8(uint32_t v, int depth) {
  return depth == 16 ? (v * 255 + 32767) / 65535 : v * 255 / ((1u << depth) - 1);
}

// A picture as a PNG file stores it, top line first, and what it should read as.
struct Encoded {
  PngKind kind;
  uint32_t width = 0, height = 0;
  std::vector<std::vector<png_byte>> rows;
  std::vector<png_color> palette;
  std::vector<png_byte> paletteAlpha;  // shorter than the palette: the rest opaque
  png_color_16 key{};                  // the transparent grey or RGB
  Png want;
};

// Appends a sample to a row, packed from the high bits of each byte; 16 bits big-endian.
void Put(std::vector<png_byte>& row, size_t& bit, int depth, uint32_t v) {
  if (depth == 16) {
    row.push_back(png_byte(v >> 8));
    row.push_back(png_byte(v));
    return;
  }
  if (bit % 8 == 0) row.push_back(0);
  row.back() = png_byte(row.back() | v << (8 - depth - bit % 8));
  bit += size_t(depth);
}

// sample(i, c): channel c of pixel i (counted from the top left), reduced to the depth. With
// tRNS every seventh pixel has the key colour; with 16 bits the one two after it has the key plus
// one, the same 8 bits yet opaque.
Encoded Encode(const PngKind& kind, uint32_t width, uint32_t height,
               const std::function<uint32_t(uint32_t, int)>& sample) {
  Encoded file{kind, width, height, {}, {}, {}, {}, {width, height, {}}};
  const bool palette = kind.colour == PNG_COLOR_TYPE_PALETTE;
  const uint32_t range = kind.depth == 16 ? 65536 : 1u << kind.depth;
  if (palette) {
    for (uint32_t k = 0; k < range; ++k)
      file.palette.push_back({png_byte(k * 53 + 7), png_byte(k * 101 + 3), png_byte(255 - k * 29)});
    if (kind.trns)
      for (uint32_t k = 0; k < std::max(1u, range * 3 / 4); ++k)
        file.paletteAlpha.push_back(png_byte(k * 67));
  }
  file.key = kind.depth == 16 ? png_color_16{0, 0x1234, 0x5678, 0x9ABC, 0x1234}
                              : png_color_16{0, 0x12, 0x56, 0x9A, png_uint_16((range - 1) / 3)};
  const int channels = Channels(kind.colour);
  for (uint32_t y = 0; y < height; ++y) {
    std::vector<png_byte>& row = file.rows.emplace_back();
    size_t bit = 0;
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t i = y * width + x;
      uint32_t s[4];
      for (int c = 0; c < channels; ++c) s[c] = sample(i, c) % range;
      const bool keyed = kind.trns && !palette && (i % 7 == 3 || (kind.depth == 16 && i % 7 == 5));
      if (keyed && kind.colour == PNG_COLOR_TYPE_GRAY) s[0] = file.key.gray + (i % 7 == 5);
      if (keyed && kind.colour == PNG_COLOR_TYPE_RGB) {
        s[0] = file.key.red, s[1] = file.key.green + (i % 7 == 5), s[2] = file.key.blue;
      }
      for (int c = 0; c < channels; ++c) Put(row, bit, kind.depth, s[c]);
      const auto v = [&](int c) { return To8(s[c], kind.depth); };
      uint32_t argb = 0;
      switch (kind.colour) {
        case PNG_COLOR_TYPE_GRAY:
          argb = harness::Argb(kind.trns && s[0] == file.key.gray ? 0 : 255, v(0), v(0), v(0));
          break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
          argb = harness::Argb(v(1), v(0), v(0), v(0));
          break;
        case PNG_COLOR_TYPE_PALETTE: {
          const png_color& p = file.palette[s[0]];
          argb = harness::Argb(s[0] < file.paletteAlpha.size() ? file.paletteAlpha[s[0]] : 255,
                               p.red, p.green, p.blue);
          break;
        }
        case PNG_COLOR_TYPE_RGB: {
          const bool clear =
              kind.trns && s[0] == file.key.red && s[1] == file.key.green && s[2] == file.key.blue;
          argb = harness::Argb(clear ? 0 : 255, v(0), v(1), v(2));
          break;
        }
        default:
          argb = harness::Argb(v(3), v(0), v(1), v(2));
      }
      file.want.pixels.push_back(argb);
    }
  }
  return file;
}

// 16-bit values where rounding, not the high byte, decides: 62 * 257 + 128 is 62 and + 129 is
// 63, 0x0080 is 0 and 0x0081 is 1, 0x00FF is 1 and 0xFF00 is 254. The rest spread by a hash.
uint32_t TableSample(uint32_t i, int c, int channels) {
  constexpr uint32_t kEdges[] = {62 * 257, 62 * 257 + 128, 62 * 257 + 129, 0x7F80, 0x807F, 0x0080,
                                 0x0081,   0x00FF,         0xFF00,         0,      65535};
  const uint32_t k = i * uint32_t(channels) + uint32_t(c);
  return k < std::size(kEdges) ? kEdges[k] : (k * 2654435761u) >> 9;
}

// libpng's errors end the write here, so nothing with a destructor lives in this frame.
bool WriteWith(png_structp png, png_infop info, const Encoded& file, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  const PngKind& kind = file.kind;
  png_set_IHDR(png, info, file.width, file.height, kind.depth, kind.colour,
               kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!file.palette.empty()) png_set_PLTE(png, info, file.palette.data(), int(file.palette.size()));
  if (kind.trns && kind.colour == PNG_COLOR_TYPE_PALETTE)
    png_set_tRNS(png, info, file.paletteAlpha.data(), int(file.paletteAlpha.size()), nullptr);
  else if (kind.trns)
    png_set_tRNS(png, info, nullptr, 0, &file.key);
  if (kind.extra == Extra::kLinearGamma) png_set_gAMA_fixed(png, info, PNG_GAMMA_LINEAR);
  if (kind.extra == Extra::kSrgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_text text{};
  char key[] = "Comment", words[] = "its CRC is spoilt below";
  text.compression = PNG_TEXT_COMPRESSION_NONE;
  text.key = key;
  text.text = words;
  if (kind.extra == Extra::kBadTextCrc) png_set_text(png, info, &text, 1);
  png_write_info_before_PLTE(png, info);
  // A colour profile whose compressed data is not zlib: libpng drops it with a warning.
  static const png_byte kIccp[] = {'x', 0, 0, 1, 2, 3, 4, 5, 6, 7};
  if (kind.extra == Extra::kBadIccp)
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("iCCP"), kIccp, sizeof kIccp);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

// Flips a bit of the CRC of the first chunk of that type.
void SpoilCrc(const fs::path& path, const std::string& type) {
  std::string bytes = Slurp(path);
  for (size_t at = 8; at + 12 <= bytes.size();) {
    const uint32_t length = uint32_t(uint8_t(bytes[at])) << 24 |
                            uint32_t(uint8_t(bytes[at + 1])) << 16 |
                            uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
    if (bytes.compare(at + 4, 4, type) == 0) {
      bytes[at + 8 + length + 3] ^= 1;
      std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
      return;
    }
    at += 12 + length;
  }
  ADD_FAILURE() << "no " << type << " chunk in " << path;
}

void WriteEncoded(const fs::path& path, const Encoded& file) {
  FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr) << path;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, out);
  std::vector<png_bytep> rows;
  for (const std::vector<png_byte>& row : file.rows)
    rows.push_back(const_cast<png_bytep>(row.data()));
  const bool written = WriteWith(png, info, file, rows.data());
  png_destroy_write_struct(&png, &info);
  std::fclose(out);
  ASSERT_TRUE(written) << path;
  if (file.kind.extra == Extra::kBadTextCrc) SpoilCrc(path, "tEXt");
}

// The file's 8-bit non-interlaced RGBA twin: what it should read as, stored as it stands.
Encoded Twin(const Png& want) {
  return Encode({}, want.width, want.height, [&want](uint32_t i, int c) {
    return want.pixels[i] >> (c == 3 ? 24 : 16 - 8 * c) & 0xFF;
  });
}

std::vector<PngKind> Cases() {
  struct Type {
    int colour;
    std::vector<int> depths;
    bool trns;  // may have a tRNS chunk
  };
  const Type kTypes[] = {
      {PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}, true}, {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}, false},
      {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}, true},  {PNG_COLOR_TYPE_RGB, {8, 16}, true},
      {PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}, false},
  };
  std::vector<PngKind> cases;
  for (const Type& type : kTypes)
    for (int depth : type.depths)
      for (bool interlaced : {false, true})
        for (bool trns : {false, true})
          if (!trns || type.trns) cases.push_back({type.colour, depth, interlaced, trns});
  // Colour space chunks change nothing; ancillary trouble is not reported.
  const PngKind kExtras[] = {
      {PNG_COLOR_TYPE_RGB, 16, false, false, Extra::kLinearGamma},
      {PNG_COLOR_TYPE_RGB_ALPHA, 16, true, false, Extra::kSrgb},
      {PNG_COLOR_TYPE_GRAY, 8, false, false, Extra::kLinearGamma},
      {PNG_COLOR_TYPE_RGB, 8, true, false, Extra::kSrgb},
      {PNG_COLOR_TYPE_RGB, 16, false, false, Extra::kBadIccp},
      {PNG_COLOR_TYPE_GRAY_ALPHA, 16, true, false, Extra::kBadTextCrc},
  };
  cases.insert(cases.end(), std::begin(kExtras), std::end(kExtras));
  return cases;
}

// Renders the sequence dir/%d.png unchanged into dir-out/ and reads frame k of it back.
class PngInput : public Zemlo {
 protected:
  void Render(const std::string& dir) {
    fs::create_directory(work / (dir + "-out"));
    const Result run =
        Run({"render", "lumalift", "-i", dir + "/%d.png", "-o", dir + "-out/%d.png"});
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
  }
  Png Read(const std::string& dir, size_t k) {
    return ReadPng(work / (dir + "-out") / (std::to_string(k) + ".png"));
  }
};

// Where got first differs from want, or "".
std::string Difference(const Png& got, const Png& want) {
  if (got.width != want.width || got.height != want.height) return "another size";
  for (size_t i = 0; i < got.pixels.size(); ++i)
    if (got.pixels[i] != want.pixels[i]) {
      char text[80];
      std::snprintf(text, sizeof text, "pixel %zu,%zu is %08X, not %08X", i % got.width,
                    i / got.width, got.pixels[i], want.pixels[i]);
      return text;
    }
  return "";
}

// 13 x 9 leaves every Adam7 pass rows and columns of its own, some of them short.
TEST_F(PngInput, EveryColourTypeAndDepthReadsAsItsRgbaTwin) {
  const std::vector<PngKind> cases = Cases();
  fs::create_directory(work / "in");
  fs::create_directory(work / "twin");
  std::vector<Png> wants;
  for (size_t k = 0; k < cases.size(); ++k) {
    const int channels = Channels(cases[k].colour);
    const Encoded file = Encode(
        cases[k], 13, 9, [channels](uint32_t i, int c) { return TableSample(i, c, channels); });
    WriteEncoded(work / "in" / (std::to_string(k) + ".png"), file);
    WriteEncoded(work / "twin" / (std::to_string(k) + ".png"), Twin(file.want));
    wants.push_back(file.want);
  }
  Render("in");
  Render("twin");
  for (size_t k = 0; k < cases.size(); ++k) {
    EXPECT_EQ(Difference(Read("twin", k), wants[k]), "") << Describe(cases[k]) << ": the twin";
    EXPECT_EQ(Difference(Read("in", k), Read("twin", k)), "") << Describe(cases[k]);
  }
}

// All 65536 values of each channel: red v, green 65535 - v, blue v with its bytes swapped.
TEST_F(PngInput, SixteenBitSamplesRoundToEightForEveryValue) {
  fs::create_directory(work / "all");
  const Encoded file = Encode({PNG_COLOR_TYPE_RGB, 16, true}, 256, 256, [](uint32_t i, int c) {
    return c == 0 ? i : c == 1 ? 65535 - i : (i >> 8 | i << 8) & 0xFFFF;
  });
  WriteEncoded(work / "all" / "0.png", file);
  Render("all");
  EXPECT_EQ(Difference(Read("all", 0), file.want), "");
}

// A file cut inside its pixel data or just before its end (IEND), and one whose pixel data fails
// its CRC: one line, no output; the whole file reads.
TEST_F(PngInput, BrokenPixelDataIsOneLine) {
  const PngKind kind{PNG_COLOR_TYPE_RGB_ALPHA, 16, true};
  const Encoded file = Encode(kind, 40, 30, [](uint32_t i, int c) { return TableSample(i, c, 4); });
  WriteEncoded(work / "whole.png", file);
  Result run = Run({"render", "lumalift", "-i", "whole.png", "-o", "whole-out.png"});
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(Difference(ReadPng(work / "whole-out.png"), file.want), "");
  const std::string whole = Slurp(work / "whole.png");
  std::ofstream(work / "cut.png", std::ios::binary) << whole.substr(0, whole.size() / 2);
  std::ofstream(work / "noend.png", std::ios::binary) << whole.substr(0, whole.size() - 12);
  WriteEncoded(work / "crc.png", file);
  SpoilCrc(work / "crc.png", "IDAT");
  for (const std::string name : {"cut", "noend", "crc"}) {
    run = Run({"render", "lumalift", "-i", name + ".png", "-o", name + "-out.png"});
    EXPECT_NE(run.exit, 0) << name;
    EXPECT_TRUE(run.err.starts_with("zemlo: cannot read " + name + ".png: corrupt PNG ("))
        << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_FALSE(fs::exists(work / (name + "-out.png"))) << name;
  }
}

}  // namespace
