#include "harness.h"

#include <gtest/gtest.h>

#include <cstring>

namespace harness {

std::string BinDir() { return ZEMLO_BIN_DIR "/"; }
std::string TestHostDir() { return ZEMLO_TEST_HOST_DIR "/"; }
std::string NoExportHostDir() { return ZEMLO_NOEXPORT_HOST_DIR "/"; }
std::string EmptyHostDir() { return ZEMLO_EMPTY_HOST_DIR "/"; }

std::string FixturePlugin() { return ZEMLO_FIXTURE_PLUGIN; }
std::string SourceDir() { return ZEMLO_SOURCE_DIR "/"; }

Plugin::Plugin(const std::string& name) : Plugin(Path{BinDir() + name + ".vfx"}) {}

Plugin::Plugin(const Path& where) {
  const std::string& path = where.path;
  module_ = LoadLibraryA(path.c_str());
  if (!module_) ADD_FAILURE() << "cannot load " << path;
  entry_ = reinterpret_cast<EntryPointProc>(GetProcAddress(module_, "ENTRYPOINT"));
  if (!entry_) ADD_FAILURE() << path << " has no ENTRYPOINT";
}

Plugin::~Plugin() {
  if (module_) FreeLibrary(module_);
}

Frame::Frame(int32_t rows, int32_t columns_, uint32_t fill)
    : pixels(size_t(rows > 0 ? rows : 0) * size_t(columns_ > 0 ? columns_ : 0), fill),
      columns(columns_) {
  record.rows = IntWord(rows);
  record.columns = IntWord(columns);
  record.pixels = PtrWord(pixels.data());
  record.hostDir = PtrWord(hostDir.c_str());
  SetTime(0, 10);
}

void Frame::SetTime(int32_t frame, int32_t frameCount) {
  record.frame = IntWord(frame);
  record.frameCount = IntWord(frameCount);
}

std::vector<uint32_t> KeyframeWords(const std::vector<IntKeys>& tracks) {
  std::vector<uint32_t> words = {0, static_cast<uint32_t>(tracks.size())};
  for (const IntKeys& keys : tracks) {
    words.push_back(static_cast<uint32_t>(keys.size()));
    for (auto [time, value] : keys) {
      words.push_back(static_cast<uint32_t>(time));
      words.push_back(static_cast<uint32_t>(value));
    }
  }
  return words;
}

HGLOBAL MakeRawBlock(const std::vector<uint32_t>& words, size_t truncateBytes) {
  const size_t bytes = words.size() * 4 - truncateBytes;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  void* data = GlobalLock(block);
  std::memcpy(data, words.data(), bytes);
  GlobalUnlock(block);
  return block;
}

HGLOBAL MakeKeyframeBlock(const std::vector<IntKeys>& tracks) {
  return MakeRawBlock(KeyframeWords(tracks));
}

HGLOBAL MakeFloatKeyframeBlock(const std::vector<FloatKeys>& tracks) {
  std::vector<IntKeys> bits;
  for (const FloatKeys& keys : tracks) {
    IntKeys track;
    for (auto [time, value] : keys) {
      int32_t raw;
      std::memcpy(&raw, &value, sizeof raw);
      track.emplace_back(time, raw);
    }
    bits.push_back(track);
  }
  return MakeKeyframeBlock(bits);
}

HGLOBAL ConstantBlock(std::initializer_list<int32_t> values) {
  std::vector<IntKeys> tracks;
  for (int32_t v : values) tracks.push_back({{0, v}, {1000, v}});
  return MakeKeyframeBlock(tracks);
}

int32_t Render(const Plugin& plugin, Frame& frame, int32_t index) {
  ResetControl();
  frame.record.pixels = PtrWord(frame.pixels.data());
  frame.record.hostDir = PtrWord(frame.hostDir.c_str());
  return plugin(index, EFFECT_RENDER, &frame.record);
}

}  // namespace harness
