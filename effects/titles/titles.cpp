// titles: a text title in any scalable font, aligned, coloured and with a drop shadow, drawn over
// a transparent result image; effects 2 and 3 expand control characters in the text.
#include "titles.h"

#include <algorithm>
#include <cstring>

#include "frame/plugin.h"

namespace {

using titles::TitleTime;

// Order carries meaning: effects count from 1 here, so the second and third entries are the
// indices 2 and 3 that Render and ParamsOf test for.
constexpr frame::EffectText kEffects[] = {
    {"Titles", "This video effect will Create text in any scaleable font on the system.",
     "_1PICON1"},
    {"Titles & Control chars",
     "This version of the Titles effect works the same as the original with the added feature of "
     "accepting special control characters. &F will substitute in the current frame number, &S "
     "the current SMPTE time code, &T the time &D the date, and && will show the & character.",
     "_2PICON1"},
    {"SubTitles",
     "This Titler still uses the control characters, but puts more emphases on drop shadows.",
     "_3PICON1"},
};

// Column i describes track i + 1 of ReadValues. The single shadow offset in track 6 moves the
// shadow equally in x and y.
constexpr frame::ParamTables kTitleParams = {
    .minValues = {-150, -150, -50, -50, 0, -50},
    .maxValues = {150, 150, 50, 50, 100, 50},
    .startValues = {0, 0, 0, 0, 30, 0},
    .endValues = {0, 0, 0, 0, 30, 0},
    .paramNames = {"Center X", "Center Y", "Center in Text X", "Center in Text Y", "Size",
                   "Drop Shadow Offset"},
    .paramFlags = {PARAM_FLAG_FLOAT | PARAM_FLAG_X_POSITION,
                   PARAM_FLAG_FLOAT | PARAM_FLAG_Y_POSITION, PARAM_FLAG_FLOAT | PARAM_FLAG_X_OFFSET,
                   PARAM_FLAG_FLOAT, PARAM_FLAG_FLOAT, PARAM_FLAG_FLOAT},
};

// Tracks 3, 4 and 6 mean something else than in kTitleParams. Track 6 lacks the float flag because
// it is read as an integer and used as the shadow's alpha, 255 being opaque.
constexpr frame::ParamTables kSubTitleParams = {
    .minValues = {-150, -150, -50, -50, 0, 0},
    .maxValues = {150, 150, 50, 50, 100, 255},
    .startValues = {0, 0, 0, 0, 30, 128},
    .endValues = {0, 0, 0, 0, 30, 128},
    .paramNames = {"Center X", "Center Y", "Drop Shadow X Offset", "Drop Shadow Y Offset", "Size",
                   "Drop Shadow Transparency"},
    .paramFlags = {PARAM_FLAG_FLOAT | PARAM_FLAG_X_POSITION,
                   PARAM_FLAG_FLOAT | PARAM_FLAG_Y_POSITION, PARAM_FLAG_FLOAT | PARAM_FLAG_X_OFFSET,
                   PARAM_FLAG_FLOAT, PARAM_FLAG_FLOAT, 0},
};

// The test for index 3 must stay in step with the one in ReadValues, since both decide what tracks
// 3, 4 and 6 stand for.
const frame::ParamTables* ParamsOf(int32_t index) {
  return index == 3 ? &kSubTitleParams : &kTitleParams;
}

constexpr size_t kFontBytes = sizeof(LOGFONTA);
// The fixed shadow alpha of effects 1 and 2; for effect 3 it only stands in when track 6 yields no
// value.
constexpr int32_t kDefaultShadowAlpha = 128;

// The tail of the parameter block after the tracks: font, alignment, colour and text.
struct TitleStyle {
  // DrawTime overwrites height, width and output precision, so a stored font contributes only its
  // other fields.
  LOGFONTA font{};
  int32_t justify = 0;
  COLORREF textColor = 0x00FFFFFF;
  char text[titles::kTextBytes] = {};  // at most the first 999 characters
};

TitleStyle DefaultStyle() {
  TitleStyle style;
  std::memcpy(style.font.lfFaceName, "Arial", sizeof "Arial");
  return style;
}

// Reads the style that follows the block's tracks. What the block does not hold whole keeps its
// default: the font, justify and colour when the tail is missing or cut short or the face name
// has no NUL, the text when it ends with the block before its NUL and its 999th character.
TitleStyle ReadStyle(frame::KeyframeView block) {
  TitleStyle style = DefaultStyle();
  const size_t size = block.size();
  // Copies instead of casting because a string of any length precedes the later words, leaving
  // them unaligned. It checks no bounds; callers must do so first.
  const auto word = [&](size_t at) {
    int32_t v;
    std::memcpy(&v, block.data() + at, sizeof v);
    return v;
  };
  if (size < 8) return style;
  const int32_t trackCount = word(4);
  if (trackCount < 0) return style;
  size_t at = 8;
  for (int32_t track = 0; track < trackCount; ++track) {
    if (at + 4 > size) return style;
    const int32_t keys = word(at);
    // Dividing the remaining bytes avoids overflow from a huge key count. With size 100 and at 8,
    // at most (100 - 8 - 4) / 8 = 11 keys pass, which moves at to exactly 100.
    if (keys < 0 || static_cast<size_t>(keys) > (size - at - 4) / 8) return style;
    at += 4 + 8 * static_cast<size_t>(keys);
  }
  const auto* bytes = reinterpret_cast<const char*>(block.data());
  // A NUL-terminated string lies between the tracks and the font; it is skipped unread.
  const void* nul = std::memchr(bytes + at, '\0', size - at);
  if (!nul) return style;
  at = static_cast<size_t>(static_cast<const char*>(nul) - bytes) + 1;
  if (size - at < kFontBytes + 8) return style;
  LOGFONTA font;
  std::memcpy(&font, bytes + at, kFontBytes);
  // An unterminated face name rejects the font alone; justify, colour and text are still taken
  // from the block.
  if (std::memchr(font.lfFaceName, '\0', LF_FACESIZE)) style.font = font;
  style.justify = word(at + kFontBytes);
  style.textColor = static_cast<COLORREF>(word(at + kFontBytes + 4));
  at += kFontBytes + 8;
  const size_t available = std::min<size_t>(size - at, titles::kTextBytes - 1);
  const size_t length = strnlen(bytes + at, available);
  // No NUL was found before the block ended. With 20 bytes left and no NUL, length and available
  // are both 20, so the text stays empty; at 999 the text is accepted as truncated.
  if (length == available && available < titles::kTextBytes - 1) return style;  // cut short
  std::memcpy(style.text, bytes + at, length);
  style.text[length] = '\0';
  return style;
}

// Every value of one render, at both times.
struct Values {
  TitleTime at[2];  // t1, t2
  float shadowX[2], shadowY[2];
  int32_t shadowAlpha = kDefaultShadowAlpha;
};

// A track without a value counts as 0 here, size included; the 30 of DefaultValues applies only
// when the block cannot be locked.
Values ReadValues(int32_t index, float t1, float t2, frame::KeyframeView block) {
  Values v{};
  v.shadowAlpha = kDefaultShadowAlpha;
  const float times[2] = {t1, t2};
  const auto track = [&](int32_t n, float t) {
    float value = 0.0f;
    frame::InterpolateParamRealDivideFirst(n, t, block, &value);
    return value;
  };
  for (int i = 0; i < 2; ++i) {
    const float t = times[i];
    TitleTime& at = v.at[i];
    at.x = track(1, t);
    at.y = track(2, t);
    at.size = track(5, t);
    if (index == 3) {
      // Tracks 3 and 4 hold the shadow offset for this effect, so the text is always anchored at
      // its own centre.
      at.citX = at.citY = 0.0f;
      v.shadowX[i] = track(3, t);
      v.shadowY[i] = track(4, t);
    } else {
      at.citX = track(3, t);
      at.citY = track(4, t);
      v.shadowX[i] = v.shadowY[i] = track(6, t);
    }
  }
  // Sampled at t1 only, because DrawTitle takes one alpha for both fields.
  if (index == 3) frame::InterpolateParamDivideFirst(6, t1, block, &v.shadowAlpha);
  return v;
}

Values DefaultValues() {
  Values v{};
  for (TitleTime& at : v.at) at.size = 30.0f;
  v.shadowAlpha = kDefaultShadowAlpha;
  return v;
}

// Copies values and text out of the locked block, clears the result, then draws the shadow and the
// text over it. The return value is 0 whatever the passes report.
int32_t Render(int32_t index, EffectRecord& record, const frame::Callbacks& callbacks) {
  const uint32_t flags = static_cast<uint32_t>(record.renderFlags);
  const bool later = (flags & EFFECT_FLAG_FIELD_ORDER) != 0;
  // DrawTitle puts t1 into the odd memory rows, or into all rows without fields, so the field
  // order flag swaps which rows show the later time.
  const float t1 = later ? frame::THalf(record) : frame::T0(record);
  const float t2 = later ? frame::T0(record) : frame::THalf(record);

  Values v = DefaultValues();
  TitleStyle style = DefaultStyle();
  char text[titles::kTextBytes] = {};
  {
    frame::KeyframeLock lock(record.hParams);
    if (lock.locked()) {
      v = ReadValues(index, t1, t2, lock.block());
      style = ReadStyle(lock.block());
    }
    // 32-bit wrap-around, as the frame number's own arithmetic has it.
    const int32_t frameNumber = static_cast<int32_t>(static_cast<uint32_t>(record.frame) +
                                                     static_cast<uint32_t>(record.frameOffset));
    if (index == 2 || index == 3)
      titles::ExpandControlChars(text, style.text, frameNumber, WordInt(record.rateNum),
                                 WordInt(record.rateDen));
    else
      std::memcpy(text, style.text, sizeof text);
  }

  uint32_t* dest = WordPtr<uint32_t>(record.destPixels);
  const int32_t rows = frame::Rows(record), columns = frame::Columns(record);
  // Must precede both passes: DrawTitle leaves uncovered pixels alone and blends wherever it finds
  // alpha, so old contents would show through.
  if (dest && rows > 0 && columns > 0)
    std::fill_n(dest, static_cast<size_t>(rows) * static_cast<size_t>(columns), 0u);
  // DrawTitle uses this buffer as scratch space for the bitmap's bits when they fit, so its
  // picture does not survive the call.
  uint32_t* pixels = frame::Pixels(record);
  const int32_t fields = (flags & EFFECT_FLAG_FIELDS) ? 1 : 0;

  // Without any offset at either time the shadow would lie exactly under the text, so the pass is
  // skipped.
  if (v.shadowX[0] != 0.0f || v.shadowY[0] != 0.0f || v.shadowX[1] != 0.0f ||
      v.shadowY[1] != 0.0f) {
    TitleTime shadow[2] = {v.at[0], v.at[1]};
    for (int i = 0; i < 2; ++i) {
      shadow[i].x = v.at[i].x + v.shadowX[i];
      shadow[i].y = v.at[i].y + v.shadowY[i];
    }
    // The t2 position comes first in the argument list. This pass must run before the text, which
    // is composited over the alpha it leaves.
    titles::DrawTitle(shadow[1], shadow[0], v.shadowAlpha, style.justify, style.font, 0, text,
                      fields, dest, pixels, rows, columns, callbacks.testAbort,
                      callbacks.progressIndicate);
  }
  // Full coverage replaces the shadow outright. With 8 of 16 subsamples uncovered on an empty
  // pixel, alpha becomes 255 - 128 * 255 / 255 = 127.
  titles::DrawTitle(v.at[1], v.at[0], 255, style.justify, style.font, style.textColor, text, fields,
                    dest, pixels, rows, columns, callbacks.testAbort, callbacks.progressIndicate);
  return 0;
}

// The 23 name bytes are exactly the longest effect name, "Titles & Control chars", at 22
// characters plus its NUL; a longer name needs a larger value.
constexpr frame::Plugin kPlugin = {
    .aboutTitle = "Video Titles effect for ZEMLO.",
    .aboutCaption = "Titles",
    .effectKind = EFFECT_KIND_TITLES,
    .outputMode = OUTPUT_TO_DEST,
    .effects = kEffects,
    .paramCount = 6,
    .params = &kTitleParams,
    .paramsOf = ParamsOf,
    .dialogTitle = "Create Titles",
    .render = Render,
    .nameBytes = 23,
};

}  // namespace

ZEMLO_PLUGIN(kPlugin)
