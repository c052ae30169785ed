// Titles in zemlo: the style ZEMLO's title dialog writes after the tracks, the blank frame or the
// background a title is drawn for, and the titles of the demo.
#include <algorithm>
#include <charconv>
#include <cstring>

#include "zemlo.h"

namespace zemlo {
namespace {

// Unicode to the Windows code page 1252; what it lacks becomes '?'.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Below 0x80 and from 0xA0 to 0xFF the code page and Unicode agree, so only 0x80 to 0x9F need the
// table, where the index is the offset from 0x80: U+2122 sits at index 25 and becomes 0x99.
char Ansi(uint32_t u) {
  if (u < 0x80 || (u >= 0xA0 && u < 0x100)) return static_cast<char>(u);
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == u) return static_cast<char>(0x80 + i);
  return '?';
}

// UTF-8 text to code page 1252, with "\n" (backslash, n) as a line break; bytes that are no
// UTF-8 pass as they are.
std::string AnsiText(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // This test comes before decoding, so a backslash followed by n is a break wherever it stands
    // and cannot be escaped. A backslash at the very end stays as it is.
    if (c == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += '\n';
      i += 2;
      continue;
    }
    const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. E2 82 AC starts as 2, grows to 0x82, then to 0x20AC, which Ansi turns into 0x80.
    uint32_t u = length == 1 ? c : c & (0x3F >> (length - 1));
    // A sequence cut off by the end of the text is invalid from the start, which keeps the loop
    // below from reading past it.
    bool valid = length == 1 || i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      u = u << 6 | (next & 0x3F);
    }
    out += valid ? Ansi(u) : static_cast<char>(c);
    // After a broken sequence only the lead byte is consumed, so the bytes behind it are read
    // again as possible starts.
    i += valid ? length : 1;
  }
  return out;
}

COLORREF Colour(const std::string& text) {
  const std::string hex = !text.empty() && text[0] == '#' ? text.substr(1) : text;
  uint32_t rgb = 0;
  auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), rgb, 16);
  if (hex.size() != 6 || error != std::errc() || end != hex.data() + hex.size())
    throw Error("bad colour " + Shown(text) + ": expected RRGGBB in hexadecimal");
  return (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;  // 0x00BBGGRR
}

int32_t Justify(const std::string& text) {
  const std::string name = Lower(text);  // as keys and dialog steps, whatever the case
  if (name == "left") return 4;
  if (name == "center") return 1;
  if (name == "right") return 2;
  throw Error("bad justify " + Shown(text) + ": left, center or right");
}

// Appends the raw bytes with no padding or length field, so a reader finds the end of a string
// only by the NUL its caller includes.
void Put(std::vector<uint8_t>& bytes, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  bytes.insert(bytes.end(), p, p + size);
}

}  // namespace

std::vector<uint8_t> TitleStyle(const TitleArgs& args) {
  LOGFONTA font{};
  const std::string face = AnsiText(args.font);
  if (face.empty() || face.size() >= LF_FACESIZE)
    throw Error("bad font '" + Shown(args.font) + "': a face name of 1 to 31 characters");
  // What a font chooser hands the dialog; the drawing sets the height itself.
  font.lfHeight = -24;
  font.lfWeight = args.bold ? FW_BOLD : FW_NORMAL;
  font.lfItalic = args.italic ? 1 : 0;
  font.lfOutPrecision = 3;
  font.lfClipPrecision = 2;
  font.lfQuality = 1;
  font.lfPitchAndFamily = 0x22;
  std::memcpy(font.lfFaceName, face.c_str(), face.size() + 1);
  const int32_t justify = Justify(args.justify);
  const COLORREF colour = Colour(args.color);
  const std::string text = AnsiText(args.text);
  std::vector<uint8_t> bytes;
  Put(bytes, face.c_str(), face.size() + 1);  // the dialog's own string: the face it shows
  Put(bytes, &font, sizeof font);
  Put(bytes, &justify, sizeof justify);
  Put(bytes, &colour, sizeof colour);
  Put(bytes, text.c_str(), text.size() + 1);
  return bytes;
}

TitleStyleScope::TitleStyleScope(const TitleArgs& args) {
  const std::vector<uint8_t> bytes = TitleStyle(args);
  constexpr size_t kDrawn = 999;  // what the plug-in keeps of the text
  if (const size_t length = AnsiText(args.text).size(); length > kDrawn)
    std::fprintf(stderr, "zemlo: the text has %zu characters; titles draws the first %zu\n", length,
                 kDrawn);
  Host().setBlockTail(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Passes null and zero instead of restoring an earlier tail, so these scopes must not be nested.
TitleStyleScope::~TitleStyleScope() { Host().setBlockTail(nullptr, 0); }

Picture BlankPicture(const std::string& size) {
  int32_t columns = 0, rows = 0;
  if (!ParseSize(size, columns, rows))
    throw Error("bad size " + Shown(size) + ": expected WxH, sizes from 1 to 16384");
  return {rows, columns, std::vector<uint32_t>(size_t(rows) * size_t(columns), 0)};
}

// The over operator on straight alpha, in units of 1/65025: out alpha = a_t + a_b (1 - a_t),
// colour = (c_t a_t + c_b a_b (1 - a_t)) / out alpha, both rounded.
Picture CompositeOver(const Picture& title, const Picture& background) {
  Picture out = background;
  for (size_t i = 0; i < out.pixels.size() && i < title.pixels.size(); ++i) {
    const uint32_t t = title.pixels[i], b = background.pixels[i];
    const uint32_t top = (t >> 24) * 255, below = (b >> 24) * (255 - (t >> 24));
    const uint32_t alpha = top + below;
    if (alpha == 0) {
      out.pixels[i] = 0;
      continue;
    }
    uint32_t pixel = (alpha + 127) / 255 << 24;
    for (int shift : {16, 8, 0})
      pixel |= ((t >> shift & 255) * top + (b >> shift & 255) * below + alpha / 2) / alpha << shift;
    out.pixels[i] = pixel;
  }
  return out;
}

void DemoTitle(const Plugin& plugin, const Effect& effect, const std::string& pathPrefix,
               std::vector<std::string>& ramps, const std::vector<Picture>& backgrounds,
               std::span<const int32_t> frames, int32_t frameCount) {
  struct Demo {
    TitleArgs style;
    std::vector<std::pair<std::string, std::string>> keys;
  };
  Demo demo;
  switch (effect.index) {
    case 1:  // a two-line title rising over the clip
      demo.style.text = "ZEMLO\\nTitles";
      demo.style.bold = true;
      demo.style.color = "FFD040";
      demo.keys = {{"Size", "18"}, {"Center Y", "0:-12,1000:12"}};
      break;
    case 2:  // the frame number and its time code
      demo.style.text = "Frame &F\\n&S";
      demo.style.justify = "left";
      demo.keys = {{"Size", "12"},
                   {"Center X", "-45"},
                   {"Center Y", "8"},
                   {"Center in Text X", "-50"},
                   {"Drop Shadow Offset", "0.6"}};
      break;
    default:  // a subtitle with a drop shadow
      demo.style.text = "SubTitles with a shadow";
      demo.style.italic = true;
      demo.keys = {{"Size", "11"},
                   {"Center Y", "-36"},
                   {"Drop Shadow X Offset", "0.8"},
                   {"Drop Shadow Y Offset", "-1.2"},
                   {"Drop Shadow Transparency", "200"}};
      break;
  }
  Instance instance(plugin, effect.index);
  std::vector<KeyArg> keys;
  {
    // The scope has to span both calls, because SetKeys runs EFFECT_SETPARAMS again and that block
    // needs the style too. It ends before any frame is rendered.
    TitleStyleScope style(demo.style);
    SetParams(instance);
    for (const auto& [name, value] : demo.keys) keys.push_back(ParseKeyArg(name + "=" + value));
    SetKeys(instance, keys);
  }
  std::string shown = demo.style.text;
  // The replacement holds no backslash, so the search runs out: the two-line title is listed as
  // "ZEMLO / Titles" on one line.
  for (size_t at; (at = shown.find("\\n")) != std::string::npos;) shown.replace(at, 2, " / ");
  ramps.push_back("Text\t\"" + shown + "\", " + demo.style.font + (demo.style.bold ? " bold" : "") +
                  (demo.style.italic ? " italic" : "") + ", " + demo.style.justify + ", #" +
                  demo.style.color);
  for (const auto& [name, value] : demo.keys) ramps.push_back(name + "\t" + value);
  // Frame numbers and backgrounds go in pairs; the longer list's surplus is ignored.
  for (size_t i = 0; i < frames.size() && i < backgrounds.size(); ++i) {
    const Picture& card = backgrounds[i];
    // RenderEffectFrame may change its inputs, so each frame gets a new blank one, of the card's
    // size so that CompositeOver lines up.
    std::vector<Picture> inputs = {BlankPicture(SizeText(card.columns, card.rows))};
    Picture result;
    // A stop leaves the PNG files already written and the lines already added to ramps.
    if (!RenderEffectFrame(instance, inputs, frames[i], frameCount, 0, result)) return;
    WritePng(pathPrefix + "-" + std::to_string(frames[i]) + ".png", CompositeOver(result, card));
  }
}

}  // namespace zemlo
