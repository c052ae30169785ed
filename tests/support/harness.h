// Drives a built plug-in through its real binary interface: loads bin/NAME.vfx, calls ENTRYPOINT
// with records the test owns, and builds KeyframeBlocks as ZEMLO's dialog writes them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "frame/protocol.h"
#include "testcontrol.h"

namespace harness {

// Directories: the built binaries, and callback modules for the tests (hostDir forms, with '/').
std::string BinDir();
std::string TestHostDir();      // the recording callback module
std::string NoExportHostDir();  // a callback.dll without GetCallBackProcAddress
std::string EmptyHostDir();     // no callback.dll at all
std::string FixturePlugin();    // a test plug-in: two effects, long texts, no second icon
std::string SourceDir();

class Plugin {
 public:
  explicit Plugin(const std::string& name);  // bin/NAME.vfx; fails the test if it will not load
  struct Path {
    std::string path;
  };
  explicit Plugin(const Path& path);
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  int32_t operator()(int32_t index, int32_t command, void* record) const {
    return entry_(index, command, record);
  }
  HMODULE module() const { return module_; }

 private:
  HMODULE module_ = nullptr;
  EntryPointProc entry_ = nullptr;
};

// A frame buffer with its record: rows x columns pixels, the test callback module as hostDir.
struct Frame {
  Frame(int32_t rows, int32_t columns, uint32_t fill = 0);
  EffectRecord record{};
  std::vector<uint32_t> pixels;
  std::string hostDir = TestHostDir();
  void SetTime(int32_t frame, int32_t frameCount);
  uint32_t& at(int32_t row, int32_t column) { return pixels[size_t(row) * columns + column]; }
  int32_t columns;
};

// One track's keys: (time in thousandths, value).
using IntKeys = std::vector<std::pair<int32_t, int32_t>>;
using FloatKeys = std::vector<std::pair<int32_t, float>>;

// A KeyframeBlock of integer tracks, or of tracks whose values are floats where isFloat says so.
// extraBytes of zeros follow the last track; truncateBytes drops bytes from the end.
HGLOBAL MakeKeyframeBlock(const std::vector<IntKeys>& tracks);
HGLOBAL MakeFloatKeyframeBlock(const std::vector<FloatKeys>& tracks);
HGLOBAL MakeRawBlock(const std::vector<uint32_t>& words, size_t truncateBytes = 0);
std::vector<uint32_t> KeyframeWords(const std::vector<IntKeys>& tracks);

// Constant-valued tracks: one track per value, keys (0, v) and (1000, v).
HGLOBAL ConstantBlock(std::initializer_list<int32_t> values);

// Runs EFFECT_RENDER on the frame with a fresh recording; returns the command's result.
int32_t Render(const Plugin& plugin, Frame& frame, int32_t index = 1);

inline uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}

}  // namespace harness
