// What ZEMLO and a plug-in exchange: the entry commands, the records, the frame buffers and the
// callbacks of the callback module. Every record is an array of machine words at fixed indices:
// on a 32-bit build that is the byte layout ZEMLO was written against.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform.h"

// Entry commands.
inline constexpr int32_t EFFECT_ABOUT = 0;
inline constexpr int32_t EFFECT_COUNT = 1;
inline constexpr int32_t EFFECT_INFO = 2;
inline constexpr int32_t EFFECT_SETPARAMS = 3;
inline constexpr int32_t EFFECT_RENDER = 4;

using EntryPointProc = int32_t (*)(int32_t index, int32_t command, void* record);

// renderFlags bits.
inline constexpr uint32_t EFFECT_FLAG_FIELDS = 0x08;
inline constexpr uint32_t EFFECT_FLAG_ALPHA_KEPT = 0x10;
inline constexpr uint32_t EFFECT_FLAG_FIELD_ORDER = 0x20;

// EffectInfo values.
inline constexpr int32_t EFFECT_KIND_TITLES = 0;
inline constexpr int32_t EFFECT_KIND_VIDEO_EFFECT = 1;
inline constexpr int32_t EFFECT_KIND_TRANSITION = 2;
inline constexpr int32_t OUTPUT_TO_DEST = 0;
inline constexpr int32_t OUTPUT_IN_PLACE = 2;

inline constexpr size_t EFFECT_NAME_BYTES = 20;
inline constexpr size_t EFFECT_DESCRIPTION_BYTES = 300;
inline constexpr int32_t EFFECT_ICON_WIDTH = 80;
inline constexpr int32_t EFFECT_ICON_HEIGHT = 60;
inline constexpr size_t EFFECT_ICON_BYTES = 14400;
inline constexpr size_t EFFECT_ICON_HEADER_BYTES = 40;

// One word per field; int32 fields are read from the low 32 bits of their word.
using Word = uintptr_t;

struct EffectRecord {
  Word reserved0;
  Word hParams;  // HGLOBAL of the instance's parameter block, 0 = none
  Word reserved2;
  Word channelCount;
  Word pixels;               // uint32_t*: the frame, or a transition's input channel
  Word outputChannelPixels;  // const uint32_t*: a transition's second image
  Word reserved6[98];
  Word destPixels;  // uint32_t*: result of renders that do not work in place
  Word rows;
  Word columns;
  Word frame;
  Word frameCount;
  Word rateNum;
  Word rateDen;
  Word frameOffset;
  Word reserved112[2];
  Word renderFlags;
  Word hwndOwner;
  Word frameContext;
  Word hostDir;  // const char*: ZEMLO's directory, ending in a separator
};

struct EffectInfo {
  Word effectKind;
  Word inputCount;
  Word name;         // const char*
  Word description;  // const char*
  Word reserved4;
  Word reserved5;
  Word hasIcon;
  Word iconBits;  // const uint8_t*: EFFECT_ICON_BYTES of blue, green, red, bottom row first
  Word reserved8[7];
  Word outputMode;
};

static_assert(sizeof(EffectRecord) == 118 * sizeof(Word));
static_assert(offsetof(EffectRecord, hParams) == 1 * sizeof(Word));
static_assert(offsetof(EffectRecord, channelCount) == 3 * sizeof(Word));
static_assert(offsetof(EffectRecord, destPixels) == 104 * sizeof(Word));
static_assert(offsetof(EffectRecord, renderFlags) == 114 * sizeof(Word));
static_assert(offsetof(EffectRecord, hostDir) == 117 * sizeof(Word));
static_assert(sizeof(EffectInfo) == 16 * sizeof(Word));
static_assert(offsetof(EffectInfo, outputMode) == 15 * sizeof(Word));
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(EffectRecord, hParams) == 4);
static_assert(offsetof(EffectRecord, destPixels) == 416);
static_assert(offsetof(EffectRecord, renderFlags) == 456);
static_assert(offsetof(EffectRecord, hostDir) == 468);
static_assert(sizeof(EffectRecord) == 472);
static_assert(sizeof(EffectInfo) == 64);
#endif

inline int32_t WordInt(Word w) { return static_cast<int32_t>(static_cast<uint32_t>(w)); }
inline Word IntWord(int32_t v) { return static_cast<Word>(static_cast<uint32_t>(v)); }
template <class T>
T* WordPtr(Word w) {
  return reinterpret_cast<T*>(w);
}
template <class T>
Word PtrWord(T* p) {
  return reinterpret_cast<Word>(p);
}

// The callback module.
inline constexpr size_t CALLBACK_PATH_BYTES = 300;
inline constexpr char CALLBACK_MODULE_NAME[] = "callback.dll";
inline constexpr int32_t MAX_PARAMS = 6;

using GetCallBackProcAddressProc = void* (*)(const char* name);
using SetParamsDialogProc = int32_t (*)(int32_t paramCount, const int32_t* minValues,
                                        const int32_t* maxValues, const int32_t* startValues,
                                        const int32_t* endValues, const char* const* paramNames,
                                        const int32_t* paramFlags, const char* noticeText,
                                        const char* title, HGLOBAL* hParams);
using ProgressIndicateProc = int32_t (*)(int32_t current, int32_t total);
using TestAbortProc = int32_t (*)();
using VEffGetFrameProc = int32_t (*)(int32_t frameNumber, int32_t zero, uint32_t* buffer,
                                     int32_t width, int32_t height, int32_t frameContext);

// paramFlags bits.
inline constexpr int32_t PARAM_FLAG_RED = 0x1;
inline constexpr int32_t PARAM_FLAG_GREEN = 0x2;
inline constexpr int32_t PARAM_FLAG_BLUE = 0x4;
inline constexpr int32_t PARAM_FLAG_X_POSITION = 0x40;
inline constexpr int32_t PARAM_FLAG_Y_POSITION = 0x80;
inline constexpr int32_t PARAM_FLAG_FLOAT = 0x200;
inline constexpr int32_t PARAM_FLAG_X_OFFSET = 0x400;
