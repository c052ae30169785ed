// Fuzzes one plug-in through ENTRYPOINT as a host could call it. Each input decodes into a record
// (any sizes, times, rates and flags, buffers of exactly max(rows, 0) x max(columns, 0) pixels),
// a parameter block (none, raw bytes, a keyframe block with extreme keys and any tail, a freed
// handle or a bogus one), a callback script, one to three commands and, for a plug-in with a
// dialog of its own, what its user does there. The plug-in is named by
// ZEMLO_FUZZ_PLUGIN: a .vfx path, or the name of one beside this program.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frame/protocol.h"
#include "fuzzhost.h"

namespace {

// Reads the input from the front; past its end every value is 0.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t U8() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t U16() { return static_cast<uint16_t>(U8() | U8() << 8); }
  uint32_t U32() { return U16() | static_cast<uint32_t>(U16()) << 16; }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  void Bytes(uint8_t* out, size_t count) {
    if (count == 0) return;
    const size_t n = std::min(count, size_ - at_);
    if (n) std::memcpy(out, data_ + at_, n);
    std::memset(out + n, 0, count - n);
    at_ += n;
  }

 private:
  const uint8_t* data_;
  size_t size_, at_ = 0;
};

// The largest frame a case renders, so that inputs stay fast; a side may be 0 or negative at any
// size, but then the other stays within this too, since the row loops run over it.
constexpr int64_t kMaxPixels = 1 << 14;  // the blurs' cost grows with the cube of the side

struct Host {
  EntryPointProc entry = nullptr;
  int32_t effectCount = 1;
  FuzzHostScript* script = nullptr;
  std::string hostDir, emptyDir, longDir;
  size_t baselineBlocks = 0;
  bool trace = false;  // ZEMLO_FUZZ_TRACE set: each call is printed, to replay a finding
};
Host g_host;

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "entry_fuzz: %s\n", what);
  std::abort();
}

std::string BinDir() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) Die("cannot find its own directory");
  std::string bin(path, static_cast<size_t>(n));
  return bin.substr(0, bin.rfind('/') + 1);
}

int QuietBox(HWND, LPCSTR text, LPCSTR caption, UINT) {
  // A box shows both texts: they must be readable.
  Keep((text ? std::strlen(text) : 0) + (caption ? std::strlen(caption) : 0));
  return IDOK;
}

int32_t Side(Reader& in) {
  switch (in.U8() % 8) {
    case 0:
      return 0;
    case 1:
      return INT32_MIN + static_cast<int32_t>(in.U8());
    case 2:
      return -static_cast<int32_t>(in.U32() & INT32_MAX);
    case 3:
      return in.I32();
    case 4:
      return 1 + in.U16() % 2048;
    default:
      return in.U8() % 65;
  }
}

void Dimensions(Reader& in, int32_t* rows, int32_t* columns) {
  *rows = Side(in);
  *columns = Side(in);
  const int64_t r = std::max(*rows, 0), c = std::max(*columns, 0);
  if (r > 0 && c > 0) {
    if (r * c > kMaxPixels) {
      *rows = static_cast<int32_t>(r % 128 + 1);
      *columns = static_cast<int32_t>(c % 128 + 1);
    }
  } else {
    *rows = static_cast<int32_t>(std::min<int64_t>(*rows, kMaxPixels));
    *columns = static_cast<int32_t>(std::min<int64_t>(*columns, kMaxPixels));
  }
}

int32_t Time(Reader& in) { return in.U8() & 1 ? in.I32() : in.U16() % 1001; }

// A float's bits: ordinary values, and now and then an infinity, a NaN or a huge one.
uint32_t FloatBits(Reader& in) {
  static constexpr uint32_t kSpecial[] = {0x7F800000u, 0xFF800000u, 0x7FC00000u, 0x7F7FFFFFu,
                                          0xFF7FFFFFu, 0x00000001u, 0x80000000u, 0x4F000000u};
  const uint8_t pick = in.U8();
  if (pick < 32) return kSpecial[pick % 8];
  float value = static_cast<float>(in.I32() % 20001 - 10000) / static_cast<float>(1 + pick % 100);
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// A keyframe block as the dialog writes it, with counts and keys drawn from the input, a tail of
// input bytes (where titles keep their style), and perhaps cut short.
std::vector<uint8_t> KeyframeBytes(Reader& in, bool floats) {
  std::vector<uint32_t> words = {in.U32()};
  const uint8_t countKind = in.U8();
  const int32_t trackCount = countKind & 0x80 ? in.I32() : countKind % 8;
  words.push_back(static_cast<uint32_t>(trackCount));
  const int32_t tracks = std::clamp(trackCount, 0, 8);
  for (int32_t t = 0; t < tracks; ++t) {
    const uint8_t keyKind = in.U8();
    const int32_t keyCount = keyKind & 0x80 ? in.I32() : keyKind % 6;
    words.push_back(static_cast<uint32_t>(keyCount));
    const int32_t keys = std::clamp(keyCount, 0, 8);
    for (int32_t k = 0; k < keys; ++k) {
      words.push_back(static_cast<uint32_t>(Time(in)));
      words.push_back(floats ? FloatBits(in) : static_cast<uint32_t>(in.I32()));
    }
  }
  std::vector<uint8_t> bytes(words.size() * 4);
  std::memcpy(bytes.data(), words.data(), bytes.size());
  std::vector<uint8_t> tail(in.U16() % 1200);  // room for a title style and its 999 characters
  in.Bytes(tail.data(), tail.size());
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  if (in.U8() & 1) bytes.resize(in.U16() % (bytes.size() + 1));
  return bytes;
}

HGLOBAL BlockOf(const std::vector<uint8_t>& bytes) {
  const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (block && !bytes.empty()) std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
  if (block && !bytes.empty()) GlobalUnlock(block);
  return block;
}

// The record's parameter block; *owned is false for a handle that names no block of ours.
HGLOBAL ParamBlock(Reader& in, bool* owned) {
  *owned = true;
  switch (in.U8() % 6) {
    case 0:
      return 0;
    case 1: {
      std::vector<uint8_t> raw(in.U16() % 2048);
      in.Bytes(raw.data(), raw.size());
      return BlockOf(raw);
    }
    case 2:
      return BlockOf(KeyframeBytes(in, false));
    case 3:
      return BlockOf(KeyframeBytes(in, true));
    case 4: {
      *owned = false;
      const HGLOBAL freed = GlobalAlloc(GMEM_MOVEABLE, 16);
      GlobalFree(freed);
      return freed;
    }
    default:
      *owned = false;
      return static_cast<HGLOBAL>(in.U32());  // bogus
  }
}

// A frame buffer of exactly the pixels the record's sides promise, filled from a seed.
std::unique_ptr<uint32_t[]> Buffer(size_t count, uint32_t seed) {
  auto pixels = std::make_unique<uint32_t[]>(count);
  uint32_t x = seed | 1;
  for (size_t i = 0; i < count; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    pixels[i] = seed & 0x100 ? x : (seed & 0xFF000000u) | (x & 0x00FFFFFFu);
  }
  return pixels;
}

// The description a plug-in hands back must be readable as far as ZEMLO reads it.
void ReadInfo(const EffectInfo& info) {
  if (const auto* name = WordPtr<const char>(info.name)) Keep(std::strlen(name));
  if (const auto* text = WordPtr<const char>(info.description)) Keep(std::strlen(text));
  if (info.hasIcon && info.iconBits) {
    const auto* bits = WordPtr<const uint8_t>(info.iconBits);
    size_t sum = 0;
    for (size_t i = 0; i < EFFECT_ICON_BYTES; ++i) sum += bits[i];
    Keep(sum);
  }
}

// The user of a plug-in's own dialog, scripted from the input: clicks on any control or on ids
// the dialog does not have, and texts typed into its edit fields, until the input says stop or
// the dialog ends (the platform then cancels a dialog left open).
Reader* g_dialogInput = nullptr;

INT_PTR DriveDialog(HWND dialog, void*) {
  Reader& in = *g_dialogInput;
  const PlatformDialogTemplate* dialogTemplate = PlatformDialogTemplateOf(dialog);
  if (!dialogTemplate || dialogTemplate->controlCount <= 0) return 0;
  for (int step = 0; step < 16 && PlatformDialogIsOpen(dialog); ++step) {
    const uint8_t action = in.U8();
    if (action == 0) break;
    const PlatformDialogControl& control =
        dialogTemplate->controls[in.U8() % dialogTemplate->controlCount];
    if (action < 8) {
      PlatformDialogClick(dialog, in.I32());  // an id that may not exist
    } else if (std::strcmp(control.className, "edit") == 0) {
      char text[40];
      in.Bytes(reinterpret_cast<uint8_t*>(text), sizeof text - 1);
      text[in.U8() % sizeof text] = '\0';
      text[sizeof text - 1] = '\0';
      SetDlgItemTextA(dialog, control.id, text);
      SendMessageA(dialog, WM_COMMAND, static_cast<WPARAM>(EN_CHANGE << 16 | control.id), 0);
    } else {
      PlatformDialogClick(dialog, control.id);
    }
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* name = std::getenv("ZEMLO_FUZZ_PLUGIN");
  if (!name || !*name) Die("set ZEMLO_FUZZ_PLUGIN to a plug-in name or path");
  const std::string bin = BinDir();
  std::string path = name;
  if (path.find('/') == std::string::npos) path = bin + path + ".vfx";
  HMODULE plugin = LoadLibraryA(path.c_str());
  if (!plugin) Die(("cannot load " + path + ": " + dlerror()).c_str());
  g_host.entry = reinterpret_cast<EntryPointProc>(GetProcAddress(plugin, "ENTRYPOINT"));
  if (!g_host.entry) Die("the plug-in exports no ENTRYPOINT");

  g_host.hostDir = ZEMLO_FUZZ_HOST_DIR "/";
  g_host.emptyDir = ZEMLO_EMPTY_HOST_DIR "/";
  g_host.longDir = std::string(CALLBACK_PATH_BYTES, 'd') + "/";
  // Held for the whole run, so the script survives the plug-ins' binding and release.
  HMODULE host = LoadLibraryA((g_host.hostDir + CALLBACK_MODULE_NAME).c_str());
  const auto scriptOf =
      host ? reinterpret_cast<FuzzHostScriptProc>(GetProcAddress(host, "FuzzHostScriptOf"))
           : nullptr;
  if (!scriptOf) Die("cannot load the fuzz callback module");
  g_host.script = scriptOf();
  PlatformSetMessageBoxHandler(QuietBox);
  PlatformSetDialogDriver(DriveDialog, nullptr);
  g_host.trace = std::getenv("ZEMLO_FUZZ_TRACE") != nullptr;

  EffectRecord record{};
  g_host.effectCount = std::clamp(g_host.entry(1, EFFECT_COUNT, &record), 1, 64);
  g_host.entry(0, -1, nullptr);  // releases whatever the count held
  g_host.baselineBlocks = PlatformLiveBlocks();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  g_dialogInput = &in;
  const int calls = 1 + in.U8() % 3;

  int32_t rows, columns;
  Dimensions(in, &rows, &columns);
  const size_t count =
      static_cast<size_t>(std::max(rows, 0)) * static_cast<size_t>(std::max(columns, 0));
  auto record = std::make_unique<EffectRecord>();
  record->rows = IntWord(rows);
  record->columns = IntWord(columns);
  if (in.U8() & 1) {  // times as ZEMLO sets them
    const int32_t frameCount = 1 + in.U8();
    record->frameCount = IntWord(frameCount);
    record->frame = IntWord(in.U8() % frameCount);
    record->frameOffset = IntWord(in.U8() % 4);
    const bool ntsc = in.U8() & 1;
    record->rateNum = IntWord(ntsc ? 30000 : 25);
    record->rateDen = IntWord(ntsc ? 1001 : 1);
    record->renderFlags = in.U8() & (EFFECT_FLAG_FIELDS | EFFECT_FLAG_FIELD_ORDER);
  } else {
    for (Word* w : {&record->frameCount, &record->frame, &record->frameOffset, &record->rateNum,
                    &record->rateDen, &record->renderFlags})
      *w = IntWord(in.I32());
  }
  record->channelCount = IntWord(in.U8() & 1 ? in.I32() : 1 + in.U8() % 2);
  record->frameContext = IntWord(in.I32());
  record->hwndOwner = in.U32();
  switch (in.U8() % 8) {
    case 6:
      record->hostDir = PtrWord(g_host.emptyDir.c_str());
      break;
    case 7:
      record->hostDir = in.U8() & 1 ? 0 : PtrWord(g_host.longDir.c_str());
      break;
    default:
      record->hostDir = PtrWord(g_host.hostDir.c_str());
  }

  FuzzHostScript& script = *g_host.script;
  script = FuzzHostScript{};
  script.abortAt = in.U8() % 16;
  script.rows = rows;
  script.columns = columns;
  script.frameCount = WordInt(record->frameCount);
  script.frameContext = WordInt(record->frameContext);
  script.getFrameFails = (in.U8() & 7) == 0;

  bool owned;
  const HGLOBAL given = ParamBlock(in, &owned);
  record->hParams = given;
  std::vector<HGLOBAL> held;  // every block handed to the plug-in or made for it
  if (owned) held.push_back(given);
  const uint32_t seed = in.U32();
  auto pixels = Buffer(count, seed), second = Buffer(count, seed * 7 + 1),
       dest = Buffer(count, seed * 13 + 5);
  const std::vector<uint32_t> secondBefore(second.get(), second.get() + count);
  const bool nullBuffers = (seed & 0xF0000) == 0x30000 && count == 0;
  record->pixels = nullBuffers ? 0 : PtrWord(pixels.get());
  record->outputChannelPixels = nullBuffers ? 0 : PtrWord(second.get());
  record->destPixels = nullBuffers ? 0 : PtrWord(dest.get());

  for (int call = 0; call < calls; ++call) {
    const uint8_t commandKind = in.U8();
    const int32_t command = commandKind < 240 ? commandKind % 5 : in.I32();
    const uint8_t indexKind = in.U8();
    const int32_t index = indexKind < 240 ? indexKind % (g_host.effectCount + 1) : in.I32();
    bool dialogOwned;
    if (command == EFFECT_SETPARAMS && (in.U8() & 3) == 0)
      script.dialogBlock = ParamBlock(in, &dialogOwned);
    if (script.dialogBlock && !dialogOwned) script.dialogBlock = 0;
    held.push_back(script.dialogBlock);
    if (g_host.trace)
      std::fprintf(stderr, "call %d: command %d index %d rows %d columns %d hParams %#llx (%s)\n",
                   call + 1, command, index, rows, columns,
                   static_cast<unsigned long long>(record->hParams),
                   owned ? "a block" : "not a block");
    if (command == EFFECT_INFO) {
      auto info = std::make_unique<EffectInfo>();
      g_host.entry(index, command, info.get());
      ReadInfo(*info);
    } else {
      g_host.entry(index, command, record.get());
    }
    script.dialogBlock = 0;
    // EFFECT_COUNT drops the handle without freeing the block: the host keeps track of it.
    if (owned || record->hParams != given) held.push_back(record->hParams);
  }

  if (!std::equal(secondBefore.begin(), secondBefore.end(), second.get()))
    Die("the render wrote into outputChannelPixels");
  for (HGLOBAL block : held)
    if (PlatformLockCount(block) != 0) Die("a parameter block was left locked");
  // The blocks are the host's, whoever made them (a dead handle frees nothing: handles are never
  // reused); a handle that was never a block is left alone.
  for (HGLOBAL block : held) GlobalFree(block);
  g_host.entry(0, -1, nullptr);  // lets go of what the last command handed out
  if (PlatformLiveBlocks() > g_host.baselineBlocks) Die("a memory block was lost");
  return 0;
}
