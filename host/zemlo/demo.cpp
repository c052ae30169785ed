// zemlo demo: every effect beside zemlo on a short clip of the moving test card at a few of its
// times, and a gallery page of the results.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "zemlo.h"

namespace zemlo {
namespace {

namespace fs = std::filesystem;

// The card's style lays out three pictures a row and the page's heading names frames 0, 5 and 9 in
// words, so a change to kFrames or their number means changing those too. Each entry must stay
// below kFrameCount.
constexpr int32_t kColumns = 320, kRows = 240;
constexpr int32_t kFrameCount = 10;
constexpr int32_t kFrames[] = {0, 5, 9};

// One card of the page. Demo fills it by position, so the order of the fields matters. When error
// is set, Page shows it in place of the parameters and the pictures.
struct Entry {
  std::string file, stem;  // plug-in file name; prefix of the entry's pictures
  // Stays 0 for a plug-in that could not be loaded or listed. Page then leaves out the effect's
  // number, kind, inputs and output, since effect holds nothing read from a plug-in.
  int32_t effectCount = 0;
  Effect effect;
  // Each row is a name, a tab and what to show beside it. Page splits the row at its first tab.
  std::vector<std::string> ramps;  // what each parameter does over the clip
  std::string error;
};

// %g drops trailing zeros and gives six significant digits, so 100 stays "100" and 0.5 stays
// "0.5". The longest such text fits the buffer with room to spare.
std::string Value(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// Effects shown at their table's defaults with one key moving: every parameter moving at once
// would push the picture out of the frame. param counts from 1.
struct OneMovingKey {
  // Compared as a whole and in its exact case with the name the plug-in gives its effect. An
  // effect that is not matched here falls back to the general rules of DemoKeys.
  const char* effect;
  size_t param;
  double from, to;
};
constexpr OneMovingKey kOneMovingKey[] = {
    {"Scale Image", 3, 0, -100},  // Scale Width: down to a third of the width
    {"Crop Image", 1, 0, 25},     // Center X: the kept rectangle moves right
    {"Pixelate", 1, 4, 100},      // Pixel Size: its far end would make one cell of the frame
};

// Each parameter moves over the clip so that the effect shows: along the table's own ramp where
// its start and end differ, else from the start to the limit farther from it. Colour components
// hold an orange instead, so that tints and fills have a colour to show. A transition moves only
// its first two parameters (the light's position, the largest displacement) and keeps the
// others at their defaults.
std::vector<KeyArg> DemoKeys(const std::string& effect, const Dialog& dialog, bool transition,
                             std::vector<std::string>& ramps) {
  // Once an entry matches, the rules for colours, transitions and steady parameters are skipped
  // for the whole effect.
  const OneMovingKey* one = nullptr;
  for (const OneMovingKey& k : kOneMovingKey)
    if (effect == k.effect) one = &k;
  std::vector<KeyArg> keys;
  for (size_t i = 0; i < dialog.params.size(); ++i) {
    const Param& p = dialog.params[i];
    // Starting from the table's own pair is what lets a branch below do nothing and still mean
    // "leave this parameter as it is". The empty branch for a transition's third and later
    // parameters relies on it.
    double from = p.start, to = p.end;
    if (one) {
      if (i + 1 == one->param) {
        from = one->from;
        to = one->to;
      }
    } else if (transition && i >= 2) {
    } else if (p.flags & (PARAM_FLAG_RED | PARAM_FLAG_GREEN | PARAM_FLAG_BLUE)) {
      // Red holds 255, green 128 and blue 0. The value is then kept within the parameter's range,
      // so with limits 0 and 100 green becomes 100. A table may give its limits in falling order,
      // and std::clamp needs the lower one first, hence the min and max.
      const int32_t orange = p.flags & PARAM_FLAG_RED ? 255 : p.flags & PARAM_FLAG_GREEN ? 128 : 0;
      from = to = std::clamp(orange, std::min(p.min, p.max), std::max(p.min, p.max));
    } else if (p.start == p.end) {
      // With limits 0 and 100, a start of 20 runs to 100 because 80 is the longer way, and a start
      // of 80 runs to 0. A start in the middle goes to max.
      to = p.max - p.start >= p.start - p.min ? p.max : p.min;
    }
    // A key is made just where the ramp departs from the table's start and end. It names the
    // parameter by its number from 1 and runs from time 0 to 1000, in thousandths of the clip.
    if (from != p.start || to != p.end)
      keys.push_back({"", std::to_string(i + 1), {{0, from}, {1000, to}}});
    // A row is added for a parameter without a key as well, so the card lists the whole table. A
    // steady value is given once, a moving one as its two ends, such as 4 and 100 for Pixelate's
    // first parameter.
    ramps.push_back(p.name + "\t" + Value(from) + (to == from ? "" : " → " + Value(to)));
  }
  return keys;
}

// Effects shown otherwise than with their parameters moving over the clip: with the settings of
// their own dialog, on an interlaced clip, or with the keys of their own table.
struct Showing {
  // Must equal the file's stem exactly, including its case.
  const char* plugin;  // file name without .vfx
  int32_t effect;      // 0: every effect of the plug-in
  // DemoEffect also prints these steps on the card, so they are read by people as well as by
  // DialogScript. A script takes precedence over tableKeys.
  const char* script;  // the own dialog's steps, or null
  bool interlaced;
  bool tableKeys = false;  // the table's own start and end values, as a new instance has them
};
// Each matching row gives the effect a further set of pictures, and the order of the rows sets the
// letters in their names: the two rows for invert become invert-1a and invert-1b. An effect with a
// single row gets no letter.
constexpr Showing kShowings[] = {
    {"invert", 1, "Red Channel=on,Green Channel=off,Blue Channel=off,Alpha Channel=off,OK", false},
    {"invert", 1, "Red Channel=off,Green Channel=on,Blue Channel=on,Alpha Channel=on,OK", false},
    {"loop", 1, "Number of Frame=3,OK", false},
    {"linedouble", 0, nullptr, true},
    {"orient", 1, nullptr, false, true},
    {"orient", 1, nullptr, true, true},
    // The transitions at their defaults, then with the light or the displacement moving.
    {"frostpane", 0, nullptr, false, true},
    {"frostpane", 0, nullptr, false, false},
    {"emboss", 0, nullptr, false, true},
    {"emboss", 0, nullptr, false, false},
    {"displace", 0, nullptr, false, true},
    {"displace", 0, nullptr, false, false},
};

// The rows come back in table order. The result always holds at least one showing, because an
// effect without a row gets a plain one: progressive clip, no script, parameters moved by
// DemoKeys. Demo relies on this to draw every effect.
std::vector<Showing> ShowingsOf(const std::string& base, int32_t effect) {
  std::vector<Showing> showings;
  for (const Showing& s : kShowings)
    if (base == s.plugin && (s.effect == 0 || s.effect == effect)) showings.push_back(s);
  if (showings.empty()) showings.push_back({"", effect, nullptr, false});
  return showings;
}

// Frame f of the demo's clip: the moving test card, its odd lines half a frame later when the
// clip is interlaced.
Picture ClipFrame(int32_t frame, bool interlaced) {
  if (!interlaced) return MovingCard(kColumns, kRows, frame);
  // For frame 5, the even lines come from the card at 5 and the odd ones from the card at 5.5, so
  // a moving edge is split between neighbouring lines.
  return Interlaced(MovingCard(kColumns, kRows, frame), MovingCard(kColumns, kRows, frame + 0.5));
}

// Writes the pictures of one showing and adds the rows of its card to entry. Failures leave as
// exceptions, which Demo turns into the card's error. When a frame is not rendered it returns
// quietly instead, and Demo then looks for an interrupt.
void DemoEffect(const Plugin& plugin, const Effect& effect, const std::string& dir, Entry& entry,
                const Showing& showing, const Picture& second) {
  // Page links to this picture by the same test on the icon, so both must agree or the card would
  // point at a file that does not exist.
  if (!effect.icon.empty())
    WritePng(dir + "/" + entry.stem + "-icon.png", IconPicture(effect.icon));
  // Titles take their own path before an Instance is made, so the showing has no influence on
  // them. The backgrounds are in the order of kFrames, one for each, and come from the progressive
  // clip.
  if (effect.kind == EFFECT_KIND_TITLES) {
    std::vector<Picture> backgrounds;
    for (int32_t frame : kFrames) backgrounds.push_back(ClipFrame(frame, false));
    return DemoTitle(plugin, effect, dir + "/" + entry.stem, entry.ramps, backgrounds, kFrames,
                     kFrameCount);
  }
  const bool transition = effect.kind == EFFECT_KIND_TRANSITION;
  Instance instance(plugin, effect.index);
  // Has to come before the branches below, which read what it leaves in ownDialog and dialog.
  SetParams(instance, showing.script ? showing.script : "");
  if (showing.script) {
    std::string steps = showing.script;
    // Puts a blank after each comma so that the steps can wrap on the card: "Number of Frame=3,OK"
    // becomes "Number of Frame=3, OK". The search resumes two characters on, past the comma just
    // written; from the same place it would find that comma again and never end.
    for (size_t at = steps.find(','); at != std::string::npos; at = steps.find(',', at + 2))
      steps.replace(at, 1, ", ");
    entry.ramps.push_back("dialog\t" + steps);
  } else if (instance.ownDialog.opened) {
    // Finding out that the effect has its own dialog meant running it without steps. What came of
    // that is dropped, so that the pictures stand for a new instance, as the row says.
    ForgetParams(instance);
    entry.ramps.push_back("dialog\tnot opened: a new instance");
  } else if (showing.tableKeys) {
    // No keys are set here. The rows just report the ramps the instance already has.
    for (const Param& p : instance.dialog.params)
      entry.ramps.push_back(p.name + "\t" + Value(p.start) +
                            (p.end == p.start ? "" : " → " + Value(p.end)));
  } else {
    // DemoKeys fills entry.ramps while it builds the keys, so the listed values and the rendered
    // ones come from one computation.
    SetKeys(instance, DemoKeys(effect.name, instance.dialog, transition, entry.ramps));
  }
  if (showing.interlaced)
    entry.ramps.push_back("clip\tinterlaced: the odd lines half a frame later");
  // The 0.05 is half a frame of a ten-frame clip, 0.5 / 10, and has to follow any change to
  // kFrameCount.
  if (showing.interlaced && showing.tableKeys)
    entry.ramps.push_back("fields\todd rows at t, even rows at t + 0.05 (half a frame later)");
  // The function captures nothing, so the interlaced flag reaches it through the pointer handed to
  // clip below. That pointer leads into the caller's showing, which must outlive clip.
  const ClipScope::Frames frameOf = [](const void* interlaced, int32_t frame) {
    return ClipFrame(frame, *static_cast<const bool*>(interlaced));
  };
  ClipScope clip(instance, kFrameCount, ClipFrame(0, showing.interlaced), frameOf,
                 &showing.interlaced);
  // An effect that reports no inputs still gets the clip's frame.
  const size_t needed = size_t(std::max(effect.inputCount, 1));
  for (int32_t frame : kFrames) {
    std::vector<Picture> inputs = {ClipFrame(frame, showing.interlaced)};
    // The first input moves with the clip, while the second is the same still picture at every
    // frame.
    if (needed > 1) inputs.push_back(second);
    Picture result;
    const uint32_t flags = showing.interlaced ? EFFECT_FLAG_FIELDS : 0;
    const bool rendered = RenderEffectFrame(instance, inputs, frame, kFrameCount, flags, result);
    // Placed before the early return so that it runs after every render call, including one that
    // gave no picture.
    clip.Check();
    if (!rendered) return;
    // Page builds the same name from the stem and the frame, for example invert-1a-5.png, so the
    // two must change together.
    WritePng(dir + "/" + entry.stem + "-" + std::to_string(frame) + ".png", result);
  }
}

// Escapes the ampersand, both angle brackets and the double quote, in one pass so that its own
// output is not escaped again. The apostrophe is left alone, so attributes filled with this text
// must be in double quotes. Bytes beyond ASCII pass unchanged, which suits the page's UTF-8.
std::string Html(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A closing parenthesis directly followed by a double quote would end this raw string, so the
// style must not contain that pair.
constexpr char kStyle[] = R"(
:root { --bg:#101216; --card:#1a1d23; --line:#2b3038; --text:#e8eaed; --dim:#98a0ab; --accent:#7ab8ff; }
* { box-sizing:border-box; }
body { margin:0; background:var(--bg); color:var(--text);
  font:15px/1.5 system-ui,-apple-system,"Segoe UI",Roboto,sans-serif; }
header { padding:36px 44px 8px; display:flex; flex-wrap:wrap; gap:28px 48px; align-items:flex-end; }
h1 { margin:0 0 6px; font-size:30px; font-weight:700; letter-spacing:-0.01em; }
h1 span { color:var(--accent); }
header p { margin:0; color:var(--dim); max-width:560px; }
.inputs { display:flex; gap:18px; }
figure { margin:0; }
figcaption { color:var(--dim); font-size:12.5px; margin-top:5px; }
.px { display:block; border-radius:5px;
  background:repeating-conic-gradient(#3a3f47 0 25%,#565c66 0 50%) 0 0/16px 16px; }
.inputs img { width:160px; }
main { display:grid; grid-template-columns:repeat(auto-fill,minmax(600px,1fr)); gap:22px;
  padding:24px 44px 48px; }
.card { background:var(--card); border:1px solid var(--line); border-radius:14px;
  padding:20px 22px 22px; }
.head { display:flex; gap:18px; align-items:center; }
.icon { width:80px; height:60px; image-rendering:pixelated; flex:none; }
.noicon { width:80px; height:60px; border:1px dashed var(--line); border-radius:5px; flex:none; }
h2 { margin:0; font-size:19px; font-weight:650; }
.meta { color:var(--dim); font-size:13px; margin:1px 0 6px; }
.tag { display:inline-block; border:1px solid var(--line); border-radius:999px; padding:0 10px;
  margin-right:6px; font-size:12px; color:var(--dim); }
.desc { margin:14px 0 10px; }
.params { display:grid; grid-template-columns:max-content auto; gap:2px 16px; font-size:13.5px;
  margin:0 0 16px; color:var(--dim); }
.params b { color:var(--text); font-weight:600; }
.frames { display:grid; grid-template-columns:repeat(3,1fr); gap:12px; }
.frames img { width:100%; height:auto; }
.error { color:#ff8b7a; }
)";

std::string Page(const std::vector<Entry>& entries, size_t pluginCount) {
  std::string cards;
  for (const Entry& e : entries) {
    cards += "<section class=\"card\" id=\"" + Html(e.stem) + "\">\n<div class=\"head\">";
    cards += e.effect.icon.empty()
                 ? "<div class=\"noicon\"></div>"
                 : "<img class=\"icon px\" src=\"" + Html(e.stem) + "-icon.png\" alt=\"\">";
    cards += "<div><h2>" + Html(e.effect.name.empty() ? e.file : e.effect.name) + "</h2>";
    cards += "<div class=\"meta\">" + Html(e.file);
    if (e.effectCount) {
      const int32_t inputs = e.effect.inputCount;
      cards += " · effect " + std::to_string(e.effect.index) + " of " +
               std::to_string(e.effectCount) + "</div><span class=\"tag\">" +
               KindName(e.effect.kind) + "</span><span class=\"tag\">" + std::to_string(inputs) +
               (inputs == 1 ? " input" : " inputs") + "</span><span class=\"tag\">" +
               OutputName(e.effect.outputMode) + "</span>";
    } else {
      cards += "</div>";
    }
    cards += "</div></div>\n";
    if (!e.effect.description.empty())
      cards += "<p class=\"desc\">" + Html(e.effect.description) + "</p>\n";
    if (!e.error.empty()) {
      cards += "<p class=\"error\">" + Html(e.error) + "</p>\n</section>\n";
      continue;
    }
    cards += "<div class=\"params\">";
    for (const std::string& ramp : e.ramps) {
      const size_t tab = ramp.find('\t');
      cards +=
          "<b>" + Html(ramp.substr(0, tab)) + "</b><span>" + Html(ramp.substr(tab + 1)) + "</span>";
    }
    if (e.ramps.empty()) cards += "<span>no parameters</span>";
    cards += "</div>\n<div class=\"frames\">";
    for (int32_t frame : kFrames)
      cards += "<figure><img class=\"px\" src=\"" + Html(e.stem) + "-" + std::to_string(frame) +
               ".png\" alt=\"\"><figcaption>frame " + std::to_string(frame) + " of " +
               std::to_string(kFrameCount) + " · t = " + Value(double(frame) / kFrameCount) +
               "</figcaption></figure>";
    cards += "</div>\n</section>\n";
  }
  // Some effects are shown in several renderings (the titles in several styles): count each once.
  std::set<std::pair<std::string, int32_t>> shown;
  size_t renderings = 0;
  for (const Entry& e : entries)
    if (e.effectCount) {
      shown.insert({e.file, e.effect.index});
      ++renderings;
    }
  const size_t effects = shown.size();
  return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n"
         "<title>ZEMLO effects</title>\n<style>" +
         std::string(kStyle) +
         "</style></head><body>\n<header><div><h1><span>ZEMLO</span> effects</h1><p>" +
         std::to_string(effects) + (effects == 1 ? " effect" : " effects") + " of " +
         std::to_string(pluginCount) + (pluginCount == 1 ? " plug-in" : " plug-ins") + " in " +
         std::to_string(renderings) + (renderings == 1 ? " rendering" : " renderings") +
         ", each at frames 0, 5 and 9 of a " + std::to_string(kFrameCount) +
         "-frame clip, its parameters moving as listed. Transparent parts show the "
         "checkerboard.</p></div>\n<div class=\"inputs\"><figure><img class=\"px\" "
         "src=\"input-a.png\" alt=\"\"><figcaption>the test card: the clip at frame 0, moving " +
         std::to_string(kCardStep) +
         " pixels right a frame</figcaption></figure>"
         "<figure><img class=\"px\" src=\"input-b.png\" alt=\"\"><figcaption>second image of "
         "the transitions</figcaption></figure></div></header>\n<main>\n" +
         cards + "</main>\n</body></html>\n";
}

void WriteText(const std::string& path, const std::string& text) {
  WriteFile(path, [&text](FILE* file) -> std::string {
    return std::fwrite(text.data(), 1, text.size(), file) == text.size() ? ""
                                                                         : std::strerror(errno);
  });
}

}  // namespace

// Returns 0, or 1 when a plug-in or effect failed but the page was written, or 130 after an
// interrupt. Trouble with the directory, the input pictures or the page itself is thrown to the
// caller.
int Demo(const std::string& dir) {
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) throw Error("cannot create " + dir + ": " + error.message());
  const std::vector<Picture> cards = {TestCard(kColumns, kRows), SecondCard(kColumns, kRows)};
  WritePng(dir + "/input-a.png", cards[0]);
  WritePng(dir + "/input-b.png", cards[1]);

  // Must live through the whole loop, which asks after each showing whether the user has
  // interrupted.
  InterruptScope interrupt;
  std::vector<Entry> entries;
  const std::vector<std::string> plugins = PluginsBeside();
  int result = 0;
  for (const std::string& path : plugins) {
    const std::string file = fs::path(path).filename().string();
    const std::string base = fs::path(path).stem().string();
    // The outer try covers loading and listing a plug-in, the inner one a single showing. One
    // failing showing therefore costs one card, and the effects after it are still drawn.
    try {
      const Plugin plugin = LoadPlugin(path);
      const std::vector<Effect> effects = ListEffects(plugin);
      for (const Effect& effect : effects) {
        const std::vector<Showing> showings = ShowingsOf(base, effect.index);
        for (size_t i = 0; i < showings.size(); ++i) {
          std::string stem = base + "-" + std::to_string(effect.index);
          if (showings.size() > 1) stem += char('a' + i);
          // The entry is added before the work starts, so a failure keeps the rows gathered so far
          // and has a card for its message. DemoEffect holds a reference to it, which stays valid
          // because nothing is added to entries meanwhile.
          entries.push_back({file, stem, int32_t(effects.size()), effect, {}, {}});
          try {
            DemoEffect(plugin, effect, dir, entries.back(), showings[i], cards[1]);
          } catch (const Error& e) {
            entries.back().error = e.what();
            std::fprintf(stderr, "zemlo: %s\n", e.what());
            result = 1;
          }
          if (InterruptScope::Interrupted()) {
            std::fprintf(stderr, "zemlo: stopped at %s; no page written\n", file.c_str());
            // 128 plus 2, the number of SIGINT, as shells report an interrupted command. Pictures
            // already written stay, and an index.html from an earlier run is left as it was.
            return 130;
          }
        }
      }
    } catch (const Error& e) {
      // The effect count of 0 marks the card as standing for a whole plug-in.
      entries.push_back({file, base, 0, {}, {}, e.what()});
      std::fprintf(stderr, "zemlo: %s\n", e.what());
      result = 1;
    }
  }
  const std::string page = dir + "/index.html";
  WriteText(page, Page(entries, plugins.size()));
  // The page's path goes to standard output and failures to standard error, so a script can read
  // the path alone.
  std::printf("%s\n", page.c_str());
  return result;
}

}  // namespace zemlo
