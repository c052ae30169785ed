// zemlo render: one effect over a clip of PNG frames, with a progress bar and Ctrl-C.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "zemlo.h"

namespace zemlo {
namespace {

// Renders one effect over a clip and writes each finished frame as a PNG. Render checks the
// arguments, opens the inputs and sets the parameters before the first frame, then reads, renders
// and writes one frame at a time. Ctrl-C sets a flag here and the host's abort flag; the loop
// tests both after each render and drops the frame it was on. The signal handler and the progress
// callback are plain functions, so they share their state with InterruptScope and ProgressScope
// through these globals, which allows one of each scope at a time.
volatile std::sig_atomic_t g_interrupted = 0;
// Fetched before the handler is installed, because a signal handler must not trigger the loading
// that a first Host() call does.
HostSetAbortProc g_setAbort = nullptr;
// What SIGINT did before, put back when the InterruptScope ends.
struct sigaction g_previous {};

// The first Ctrl-C stops the render at the end of the frame; a second ends zemlo at once.
void OnInterrupt(int sig) {
  if (g_interrupted) ExitOnSignal(sig);
  g_interrupted = 1;
  g_setAbort(1);
}

// The bar on stderr, fed by the plug-in's ProgressIndicate reports of the current frame.
struct ProgressBar {
  std::string label;
  // The initial count of 1 keeps the division in OnProgress defined before any scope has set it.
  int32_t frame = 0, frameCount = 1;
  std::string shown;  // the line on screen
};
ProgressBar g_bar;

int32_t OnProgress(int32_t current, int32_t total) {
  // A total of 0 or less counts as finished, and reports outside the range are clamped. Halfway
  // through the third of 10 frames, done is 2.5 / 10 = 0.25: 8 of 32 marks and 25%.
  const double part = total > 0 ? std::clamp(double(current) / total, 0.0, 1.0) : 1.0;
  const double done = (g_bar.frame + part) / g_bar.frameCount;
  constexpr int32_t kWidth = 32;
  const auto filled = static_cast<size_t>(done * kWidth);
  char line[256];
  // A very long label is cut at the buffer's end instead of overrunning it.
  std::snprintf(line, sizeof line, "%s [%s%s] %3d%%  frame %d of %d", g_bar.label.c_str(),
                std::string(filled, '#').c_str(), std::string(kWidth - filled, '.').c_str(),
                static_cast<int>(done * 100), g_bar.frame + 1, g_bar.frameCount);
  // Plug-ins may report far more often than the text changes, so an unchanged line is not printed
  // again.
  if (g_bar.shown == line) return 0;
  g_bar.shown = line;
  std::fprintf(stderr, "\r%s", line);
  return 0;
}

// Shows the bar while it lives, when stderr is a terminal.
struct ProgressScope {
  bool on = isatty(STDERR_FILENO) != 0;
  ProgressScope(const std::string& label, int32_t frameCount) {
    // Done even when the bar is off, since Render writes g_bar.frame either way.
    g_bar = {label, 0, frameCount, {}};
    if (on) Host().setProgressHandler(&OnProgress);
  }
  ~ProgressScope() { Stop(); }
  // Works once: it clears on, so the destructor does nothing after an early call. The escape
  // sequence erases the bar, leaving the line free for a message.
  void Stop() {
    if (!on) return;
    on = false;
    Host().setProgressHandler(nullptr);
    std::fputs("\r\033[K", stderr);
  }
};

std::string Plural(int32_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// Where a render that ends early leaves the output: the frames before it are on disk.
std::string Stopped(int32_t frame, int32_t frameCount) {
  const std::string written = frame == 0   ? "nothing written"
                              : frame == 1 ? "frame 0 written"
                                           : "frames 0-" + std::to_string(frame - 1) + " written";
  return "stopped at frame " + std::to_string(frame) + " of " + std::to_string(frameCount) + "; " +
         written;
}

// An output frame that is one of the input's files, found by device and inode.
struct Overlap {
  int32_t output = -1, input = -1;  // frame numbers; -1 when there is none
  std::string path;
};

Overlap FindOverlap(const std::vector<Source>& sources, const std::string& output, bool pattern,
                    int32_t frameCount) {
  Overlap found;
  // Only a sequence's files are known by id: a still picture read once is safe to write over.
  if (std::all_of(sources.begin(), sources.end(), [](const Source& s) { return s.files.empty(); }))
    return found;
  for (int32_t frame = 0; frame < frameCount; ++frame) {
    const std::string path = pattern ? FramePath(output, frame) : output;
    const FileId id = IdOf(path);
    if (id == FileId{}) continue;
    for (const Source& source : sources) {
      const auto at = std::find(source.files.begin(), source.files.end(), id);
      if (at == source.files.end()) continue;
      const auto input = static_cast<int32_t>(at - source.files.begin());
      if (input > frame) return {frame, input, path};  // a frame still to be read: refused
      if (found.output < 0) found = {frame, input, path};
    }
  }
  return found;
}

}  // namespace

InterruptScope::InterruptScope() {
  g_setAbort = Host().setAbort;
  g_setAbort(0);
  g_interrupted = 0;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &g_previous);
  // Started with Ctrl-C ignored (in the background of a shell): it stays ignored.
  if (g_previous.sa_handler == SIG_IGN) sigaction(SIGINT, &g_previous, nullptr);
}

// The old handler goes back first; otherwise a late Ctrl-C could set the abort flag again after it
// was cleared.
InterruptScope::~InterruptScope() {
  sigaction(SIGINT, &g_previous, nullptr);
  g_setAbort(0);
}

bool InterruptScope::Interrupted() { return g_interrupted != 0; }

int Render(const RenderArgs& args) {
  const Plugin plugin = LoadPlugin(args.plugin);
  Instance instance(plugin, args.effect);
  const Effect& effect = instance.effect;
  // A title takes no input, or one background to show it over.
  const bool title = effect.kind == EFFECT_KIND_TITLES;
  if (title && !args.title) throw Error(effect.name + " takes its text from --text");
  if (!title && args.title)
    throw Error("--text and the title's options are for titles; " + effect.name + " is none");
  const int32_t needed =
      title ? std::min<int32_t>(int32_t(args.inputs.size()), 1) : std::max(effect.inputCount, 1);
  if (int32_t(args.inputs.size()) != needed)
    throw Error(
        effect.name + (effect.kind == EFFECT_KIND_TRANSITION ? " is a transition and" : "") +
        " takes " + (title ? "0 or 1 input" : Plural(needed, "input")) +
        (needed == 2 ? " (-i A -i B)" : " (-i)") + ", not " + std::to_string(args.inputs.size()));
  if (title && args.inputs.empty() && args.title->size.empty())
    throw Error(effect.name + " needs --size WxH without a background (-i)");
  std::vector<KeyArg> keys;
  for (const std::string& text : args.keys) keys.push_back(ParseKeyArg(text));

  std::vector<Source> sources;
  int32_t clipFrames = 0;
  for (const std::string& name : args.inputs) {
    sources.push_back(OpenSource(name));
    const Source& source = sources.back();
    const Source& head = sources.front();
    if (source.first.columns != head.first.columns || source.first.rows != head.first.rows)
      throw Error("inputs of different sizes: " + Shown(name) + " is " +
                  SizeText(source.first.columns, source.first.rows) + ", " + Shown(head.name) +
                  " is " + SizeText(head.first.columns, head.first.rows));
    if (!source.sequence) continue;
    if (clipFrames && source.frames != clipFrames)
      throw Error("sequences of different lengths: " + Shown(name) + " has " +
                  Plural(source.frames, "frame") + ", the other " + Plural(clipFrames, "frame"));
    clipFrames = source.frames;
  }
  if (title && !args.title->size.empty()) {
    Picture blank = BlankPicture(args.title->size);
    if (!sources.empty() &&
        (blank.columns != sources[0].first.columns || blank.rows != sources[0].first.rows))
      throw Error("--size " + Shown(args.title->size) + " is not the size of " +
                  Shown(sources[0].name) + ", " +
                  SizeText(sources[0].first.columns, sources[0].first.rows));
    if (sources.empty()) {
      Source size;
      size.name = "--size " + args.title->size;
      size.first = std::move(blank);
      sources.push_back(std::move(size));
    }
  }
  const bool overBackground = title && !args.inputs.empty();
  if (args.frames && clipFrames)
    throw Error("--frames is for a still picture; the input sequence has " +
                Plural(clipFrames, "frame"));
  const int32_t frameCount = args.frames ? args.frames : std::max(clipFrames, 1);
  const bool pattern = IsPattern(args.output);
  if (frameCount > 1 && !pattern)
    throw Error("cannot write " + Plural(frameCount, "frame") + " to the one file " +
                Shown(args.output) + ": give a pattern such as out/%04d.png");
  CheckOutput(pattern ? FramePath(args.output, 0) : args.output);
  // Output written over the input: a frame still to be read would be gone by then.
  const Overlap overlap = FindOverlap(sources, args.output, pattern, frameCount);
  const std::string overlapLine =
      overlap.output < 0 ? ""
                         : "the output " + Shown(overlap.path) + " is input frame " +
                               std::to_string(overlap.input) + "; write the frames elsewhere";
  if (overlap.input > overlap.output) throw Error(overlapLine);

  {
    std::optional<TitleStyleScope> style;
    if (title) style.emplace(*args.title);
    SetParams(instance, args.dialog);
    if (args.hasDialog && instance.ownDialog.leftOpen)
      std::fputs("zemlo: the dialog was cancelled: the script did not click OK\n", stderr);
    CheckSettings(instance, args.hasDialog, !keys.empty());
    if (instance.ownDialog.opened && !args.hasDialog) ForgetParams(instance);  // a new instance
    SetKeys(instance, keys);
  }
  const ClipScope::Frames frameOf = [](const void* source, int32_t frame) {
    return SourceFrame(*static_cast<const Source*>(source), frame);
  };
  ClipScope clip(instance, frameCount, sources.front().first, frameOf, &sources.front());
  const uint32_t flags =
      (args.fields ? EFFECT_FLAG_FIELDS : 0) | (args.fieldOrder ? EFFECT_FLAG_FIELD_ORDER : 0);
  InterruptScope interrupt;
  ProgressScope progress(effect.name, frameCount);
  const int32_t bindsBefore = Host().getFrameBinds();
  for (int32_t frame = 0; frame < frameCount; ++frame) {
    g_bar.frame = frame;
    try {
      std::vector<Picture> inputs;
      for (const Source& source : sources) inputs.push_back(SourceFrame(source, frame));
      const Picture background = overBackground ? inputs.front() : Picture{};
      Picture result;
      const bool rendered = RenderEffectFrame(instance, inputs, frame, frameCount, flags, result);
      clip.Check();
      if (!rendered || InterruptScope::Interrupted()) {
        progress.Stop();
        std::fprintf(stderr, "zemlo: %s\n", Stopped(frame, frameCount).c_str());
        return 130;
      }
      // An effect that fetches other frames of the clip reads input it has already overwritten.
      if (overlap.output >= 0 && Host().getFrameBinds() != bindsBefore)
        throw Error(effect.name + " reads other frames: " + overlapLine);
      if (overBackground) result = CompositeOver(result, background);
      WritePng(pattern ? FramePath(args.output, frame) : args.output, result);
    } catch (const Error& error) {
      if (frame == 0) throw;
      throw Error(std::string(error.what()) + "; " + Stopped(frame, frameCount));
    }
  }
  return 0;
}

}  // namespace zemlo
