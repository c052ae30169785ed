// Pictures: PNG files read and written as 8-bit RGBA, the test cards, numbered sequences.
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "zemlo.h"

namespace zemlo {
namespace {

namespace fs = std::filesystem;

// libpng's BGRA bytes are a 0xAARRGGBB word on a little-endian machine.
static_assert(std::endian::native == std::endian::little);

// Runs only for a non-null stream, since unique_ptr skips its deleter on null, so fclose is never
// handed a null pointer. Because File owns the stream, every throw after a successful fopen still
// closes it.
struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The largest picture side zemlo reads or makes.
constexpr uint32_t kMaxSide = 16384;

// A PNG being read, as plain data: libpng's state, the rows it is to fill and why it gave up.
struct PngRead {
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_bytepp rows = nullptr;
  char why[200] = {};
};

void PngFailed(png_structp png, png_const_charp message) {
  PngRead& read = *static_cast<PngRead*>(png_get_error_ptr(png));
  std::snprintf(read.why, sizeof read.why, "%s", message);
  png_longjmp(png, 1);
}

// What libpng warns of (a bad CRC in an ancillary chunk, an odd colour profile) leaves the pixels
// as they are, and zemlo reads only the pixels.
void PngWarned(png_structp, png_const_charp) {}

// Runs step, false where libpng gave up. Its errors longjmp back to here, past libpng's own C
// frames only, so neither this frame nor step holds anything with a destructor.
bool Guarded(PngRead& read, void (*step)(PngRead&)) {
  if (setjmp(png_jmpbuf(read.png))) return false;
  step(read);
  return true;
}

void ReadInfo(PngRead& read) { png_read_info(read.png, read.info); }

// Any PNG as 8-bit BGRA with straight alpha, the samples as they stand whatever gAMA, sRGB or iCCP
// say (no gamma is applied). 16-bit samples round to (v * 255 + 32767) / 65535, exactly what
// png_set_scale_16 computes for every v; the whole picture in memory stays 8-bit.
void ToBgra(PngRead& read) {
  png_structp png = read.png;
  png_set_expand(png);  // palette to RGB, tRNS to alpha, 1, 2 and 4 bits to 8
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, read.info);
}

// The pixels, then the chunks up to IEND, so that a file cut short anywhere is refused.
void ReadPixels(PngRead& read) {
  png_read_image(read.png, read.rows);
  png_read_end(read.png, nullptr);
}

// One file being read, its libpng structures freed however the read ends.
struct PngReader {
  File file;
  PngRead read;
  PngReader() = default;
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;
  ~PngReader() { png_destroy_read_struct(&read.png, &read.info, nullptr); }
};

Error Corrupt(const std::string& path, const PngRead& read) {
  return Error("cannot read " + Shown(path) + ": corrupt PNG (" + read.why + ")");
}

// Opens path and reads its PNG header; the file stays open for the pixels.
void BeginRead(const std::string& path, PngReader& reader) {
  std::error_code error;
  if (!fs::exists(path, error)) throw Error("cannot read " + Shown(path) + ": no such file");
  if (fs::is_directory(path, error)) throw Error("cannot read " + Shown(path) + ": is a directory");
  reader.file.reset(std::fopen(path.c_str(), "rb"));
  if (!reader.file) throw Error("cannot read " + Shown(path) + ": " + std::strerror(errno));
  png_byte signature[8] = {};
  const size_t got = std::fread(signature, 1, sizeof signature, reader.file.get());
  if (got != sizeof signature || png_sig_cmp(signature, 0, sizeof signature) != 0)
    throw Error("cannot read " + Shown(path) + ": not a PNG file");
  PngRead& read = reader.read;
  read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &read, PngFailed, PngWarned);
  if (read.png) read.info = png_create_info_struct(read.png);
  if (!read.info) throw Error("cannot read " + Shown(path) + ": out of memory");
  png_init_io(read.png, reader.file.get());
  png_set_sig_bytes(read.png, sizeof signature);
  if (!Guarded(read, ReadInfo)) throw Corrupt(path, read);
  // The header alone can claim any size: refuse before the pixels are allocated.
  const png_uint_32 width = png_get_image_width(read.png, read.info);
  const png_uint_32 height = png_get_image_height(read.png, read.info);
  if (width > kMaxSide || height > kMaxSide)
    throw Error("cannot read " + Shown(path) + ": " + std::to_string(width) + "x" +
                std::to_string(height) + " is larger than " + std::to_string(kMaxSide) +
                " on a side");
}

// Each argument must lie in 0 to 255, as nothing is masked and a larger value would spill into the
// next channel. Argb(255, 128, 0, 0) gives 0xFF800000.
uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// Clamping comes first, so the added half rounds to nearest without passing 255: 127.5 becomes
// 128, 300 becomes 255 and -3 becomes 0.
uint8_t Channel(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0) + 0.5); }

// In each sixth of the wheel one channel is full, one is zero and x ramps between them. For h =
// 1.5 and level 1, x is 0.5 and case 1 applies, so red is 128 and green 255: 0xFF80FF00. The
// modulo brings h = 6 back to the red of h = 0.
uint32_t Hue(double h, double level) {  // h from 0 to 6 around the colour wheel
  const double x = 1.0 - std::fabs(std::fmod(h, 2.0) - 1.0);
  double r = 0, g = 0, b = 0;
  switch (static_cast<int>(h) % 6) {
    case 0:
      r = 1, g = x;
      break;
    case 1:
      r = x, g = 1;
      break;
    case 2:
      g = 1, b = x;
      break;
    case 3:
      g = x, b = 1;
      break;
    case 4:
      r = x, b = 1;
      break;
    default:
      r = 1, b = x;
      break;
  }
  return Argb(255, Channel(r * level * 255), Channel(g * level * 255), Channel(b * level * 255));
}

// Draws draw(x, y) for every pixel, y counted from the top of the picture.
template <class Draw>
Picture Paint(int32_t columns, int32_t rows, Draw draw) {
  // The initialiser takes rows before columns, the reverse of this function's own parameters.
  Picture picture{rows, columns, std::vector<uint32_t>(size_t(rows) * size_t(columns))};
  // Pictures are stored bottom line first, so row y lands in line rows - 1 - y. In a picture 4
  // wide and 3 high, the top row fills indices 8 to 11.
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < columns; ++x)
      picture.pixels[size_t(rows - 1 - y) * size_t(columns) + size_t(x)] = draw(x, y);
  return picture;
}

// Opaque bars in the order white, yellow, cyan, green, magenta, red, blue, black. TestCard picks
// one by column and replaces its alpha in the lowest band.
constexpr uint32_t kBars[] = {0xFFFFFFFF, 0xFFFFFF00, 0xFF00FFFF, 0xFF00FF00,
                              0xFFFF00FF, 0xFFFF0000, 0xFF0000FF, 0xFF000000};

}  // namespace

Picture ReadPng(const std::string& path) {
  PngReader reader;
  BeginRead(path, reader);
  PngRead& read = reader.read;
  if (!Guarded(read, ToBgra)) throw Corrupt(path, read);
  const png_uint_32 width = png_get_image_width(read.png, read.info);
  const png_uint_32 height = png_get_image_height(read.png, read.info);
  // Every colour type comes out as four bytes a pixel; anything else would overrun the rows.
  if (png_get_rowbytes(read.png, read.info) != size_t(width) * 4)
    throw Error("cannot read " + Shown(path) + ": unsupported PNG layout");
  Picture picture{static_cast<int32_t>(height), static_cast<int32_t>(width),
                  std::vector<uint32_t>(size_t(width) * size_t(height))};
  // The file's top line into the last memory row: the bottom line first, as the plug-ins have it.
  std::vector<png_bytep> rows(height);
  for (png_uint_32 y = 0; y < height; ++y)
    rows[y] = reinterpret_cast<png_bytep>(&picture.pixels[size_t(height - 1 - y) * width]);
  read.rows = rows.data();
  if (!Guarded(read, ReadPixels)) throw Corrupt(path, read);
  return picture;
}

void PngSize(const std::string& path, int32_t& columns, int32_t& rows) {
  PngReader reader;
  BeginRead(path, reader);
  columns = static_cast<int32_t>(png_get_image_width(reader.read.png, reader.read.info));
  rows = static_cast<int32_t>(png_get_image_height(reader.read.png, reader.read.info));
}

void WritePng(const std::string& path, const Picture& picture) {
  WriteFile(path, [&picture](FILE* file) -> std::string {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.columns);
    image.height = static_cast<png_uint_32>(picture.rows);
    image.format = PNG_FORMAT_BGRA;
    const png_int_32 stride = -static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(image));
    if (png_image_write_to_stdio(&image, file, 0, picture.pixels.data(), stride, nullptr))
      return "";
    // What the stream ran into (a full disk) says more than libpng's "Write Error".
    return std::ferror(file) && errno ? std::strerror(errno) : image.message;
  });
}

// Colour bars, a grey ramp, hues fading to black, red, green and blue ramps, and the bars again
// under an alpha ramp from transparent on the left to opaque on the right; a grey border and a
// centre circle show where the picture's edges and middle went.
Picture TestCard(int32_t columns, int32_t rows) {
  // The centre lies between two pixels when a side is even: 8 columns give 3.5.
  const double cx = (columns - 1) / 2.0, cy = (rows - 1) / 2.0;
  const double radius = 0.38 * std::min(columns, rows);
  return Paint(columns, rows, [&](int32_t x, int32_t y) {
    // Sampling at pixel centres keeps u and v strictly between 0 and 1.
    const double u = (x + 0.5) / columns, v = (y + 0.5) / rows;
    // With 640 columns each bar is 80 wide: x = 79 gives bar 0 and x = 80 gives bar 1.
    const uint32_t bar = kBars[std::min<int32_t>(7, x * 8 / columns)];
    // Border and circle are tested before the bands so that they stay visible across all of them.
    if (x == 0 || y == 0 || x == columns - 1 || y == rows - 1) return 0xFF808080u;
    if (std::fabs(std::hypot(x - cx, y - cy) - radius) < 0.75) return 0xFFC0C0C0u;
    if (v < 0.40) return bar;
    if (v < 0.52) {
      // At 256 columns this comes to x itself, so every grey level from 0 to 255 appears once.
      const uint32_t grey = Channel(u * 256 - 0.5);
      return Argb(255, grey, grey, grey);
    }
    // Brightness goes from 1.0 at the top of the band to about 0.15 at its bottom.
    if (v < 0.70) return Hue(u * 6, 1.0 - (v - 0.52) / 0.18 * 0.85);
    if (v < 0.82) {
      const uint32_t level = Channel(u * 256 - 0.5);
      return v < 0.74   ? Argb(255, level, 0, 0)
             : v < 0.78 ? Argb(255, 0, level, 0)
                        : Argb(255, 0, 0, level);
    }
    // Only the alpha byte is replaced. The colour is not multiplied by it, so a nearly transparent
    // white bar still has full colour channels.
    return (bar & 0x00FFFFFFu) | (uint32_t{Channel(u * 256 - 0.5)} << 24);
  });
}

// A warm and cool checkerboard under a radial light, different from the test card everywhere.
Picture SecondCard(int32_t columns, int32_t rows) {
  // The lower limit of 1 keeps pictures under 8 pixels on a side from dividing by zero below.
  const int32_t cell = std::max(1, std::min(columns, rows) / 8);
  return Paint(columns, rows, [&](int32_t x, int32_t y) {
    const double dx = (x + 0.5) / columns - 0.5, dy = (y + 0.5) / rows - 0.5;
    // The light falls from 1.0 at the centre to 0.1 at a distance of 0.625, which the corners, at
    // about 0.71, lie beyond.
    const double light = 1.0 - 0.9 * std::min(1.0, std::hypot(dx, dy) * 1.6);
    const bool warm = ((x / cell) + (y / cell)) % 2 == 0;
    return warm ? Argb(255, Channel(250 * light), Channel(150 * light), Channel(40 * light))
                : Argb(255, Channel(30 * light), Channel(120 * light), Channel(230 * light));
  });
}

// Shifts the test card sideways by kCardStep pixels a frame, rounded to whole pixels and wrapping
// round. With 8 columns and a shift of 3, x = 1 takes its pixel from (1 - 3 + 8) % 8 = 6. Adding
// columns keeps the index from going negative.
Picture MovingCard(int32_t columns, int32_t rows, double frame) {
  const Picture card = TestCard(columns, rows);
  const auto shift = static_cast<int64_t>(std::llround(frame * kCardStep)) % columns;
  Picture moved = card;
  for (int32_t row = 0; row < rows; ++row)
    for (int32_t x = 0; x < columns; ++x)
      moved.pixels[size_t(row) * size_t(columns) + size_t(x)] =
          card.pixels[size_t(row) * size_t(columns) + size_t((x - shift + columns) % columns)];
  return moved;
}

Picture Interlaced(const Picture& earlier, const Picture& later) {
  Picture frame = earlier;
  for (int32_t row = 1; row < frame.rows; row += 2)
    std::copy_n(later.pixels.begin() + ptrdiff_t(row) * later.columns, later.columns,
                frame.pixels.begin() + ptrdiff_t(row) * frame.columns);
  return frame;
}

// Reads three bytes a pixel, blue first, and makes each opaque. An incomplete last triple is
// ignored; the final resize fills a short icon with transparent black and cuts a long one.
Picture IconPicture(std::span<const uint8_t> iconBits) {
  Picture picture{EFFECT_ICON_HEIGHT, EFFECT_ICON_WIDTH, {}};
  for (size_t i = 0; i + 2 < iconBits.size(); i += 3)
    picture.pixels.push_back(Argb(255, iconBits[i + 2], iconBits[i + 1], iconBits[i]));
  picture.pixels.resize(size_t(EFFECT_ICON_HEIGHT) * EFFECT_ICON_WIDTH);
  return picture;
}

std::string SizeText(int32_t columns, int32_t rows) {
  return std::to_string(columns) + "x" + std::to_string(rows);
}

// Accepts exactly WxH, such as 640x480, with no blanks or trailing text. A missing or overflowing
// number fails through the error codes. The outputs may already have changed when it returns
// false.
bool ParseSize(std::string_view text, int32_t& columns, int32_t& rows) {
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  auto [x, e1] = std::from_chars(begin, end, columns);
  auto [last, e2] = x < end && *x == 'x' ? std::from_chars(x + 1, end, rows)
                                         : std::from_chars_result{x, std::errc::invalid_argument};
  return e1 == std::errc() && e2 == std::errc() && last == end && columns >= 1 && rows >= 1 &&
         columns <= int32_t{kMaxSide} && rows <= int32_t{kMaxSide};
}

bool IsPattern(const std::string& path) {
  // Ten digits hold any frame number; a wider field would only make a huge name.
  constexpr int kWidest = 10;
  int conversions = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') continue;
    if (++i < path.size() && path[i] == '%') continue;
    while (i < path.size() && path[i] == '0') ++i;  // the flag: zeros in front
    int width = 0;
    for (; i < path.size() && std::isdigit(static_cast<unsigned char>(path[i])); ++i)
      width = std::min(width * 10 + (path[i] - '0'), kWidest + 1);
    if (i == path.size() || path[i] != 'd' || ++conversions > 1)
      throw Error("bad pattern " + Shown(path) + ": one %d (such as %04d) and %% are allowed");
    if (width > kWidest)
      throw Error("bad pattern " + Shown(path) + ": a width of at most " + std::to_string(kWidest) +
                  " digits, such as %04d");
  }
  return conversions == 1;
}

// Formats twice, first to measure and then to fill, with the extra byte for the terminator. The
// pattern must have passed IsPattern, since its one %d has to match the one argument. For
// f%04d.png, frame 7 gives f0007.png.
std::string FramePath(const std::string& pattern, int32_t frame) {
  std::string path(std::snprintf(nullptr, 0, pattern.c_str(), frame), '\0');
  std::snprintf(path.data(), path.size() + 1, pattern.c_str(), frame);
  return path;
}

namespace {

void CheckSize(const Source& source, const std::string& path, int32_t columns, int32_t rows) {
  if (columns == source.first.columns && rows == source.first.rows) return;
  throw Error("inputs of different sizes: " + Shown(path) + " is " + SizeText(columns, rows) +
              ", " + Shown(FramePath(source.name, source.start)) + " is " +
              SizeText(source.first.columns, source.first.rows));
}

}  // namespace

FileId IdOf(const std::string& path) {
  struct stat file {};
  return stat(path.c_str(), &file) == 0 ? FileId{file.st_dev, file.st_ino} : FileId{};
}

Source OpenSource(const std::string& name) {
  Source source;
  source.name = name;
  constexpr std::string_view kCard = "testcard:";
  if (name.starts_with(kCard)) {
    int32_t columns = 0, rows = 0;
    if (!ParseSize(std::string_view(name).substr(kCard.size()), columns, rows))
      throw Error("bad test card " + Shown(name) + ": expected testcard:WxH, sizes from 1 to " +
                  std::to_string(kMaxSide));
    source.first = TestCard(columns, rows);
    return source;
  }
  if (!IsPattern(name)) {
    source.first = ReadPng(name);
    return source;
  }
  // Frames from the first number that exists from 0 to 4 (image sequence writers count from 0 or
  // 1) until the first missing file, each checked for its size before any is rendered.
  source.sequence = true;
  constexpr int32_t kLastStart = 4;
  std::error_code error;
  while (source.start <= kLastStart && !fs::exists(FramePath(name, source.start), error))
    ++source.start;
  if (source.start > kLastStart)
    throw Error("cannot read " + Shown(name) + ": no frame numbered 0 to " +
                std::to_string(kLastStart) + " (tried " + Shown(FramePath(name, 0)) + " to " +
                Shown(FramePath(name, kLastStart)) + ")");
  const std::string firstPath = FramePath(name, source.start);
  source.first = ReadPng(firstPath);
  source.files.push_back(IdOf(firstPath));
  for (; fs::exists(FramePath(name, source.start + source.frames), error); ++source.frames) {
    const std::string path = FramePath(name, source.start + source.frames);
    int32_t columns, rows;
    PngSize(path, columns, rows);
    CheckSize(source, path, columns, rows);
    source.files.push_back(IdOf(path));
  }
  return source;
}

Picture SourceFrame(const Source& source, int32_t frame) {
  if (!source.sequence || frame == 0) return source.first;
  const std::string path = FramePath(source.name, source.start + frame);
  Picture picture = ReadPng(path);
  CheckSize(source, path, picture.columns, picture.rows);
  return picture;
}

}  // namespace zemlo
