// zemlo's command line: list, about, params, icon, render, demo.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "zemlo.h"

namespace zemlo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPluginHelp =
    "Plug-in: a name such as lumalift for the one beside zemlo, or a path with a '/' (./my.vfx)";
// Has to name the subcommands that main adds: a command left out here is refused before the parser
// sees it.
constexpr std::string_view kCommands[] = {"list", "about", "params", "icon", "render", "demo"};

int List(const std::vector<std::string>& args) {
  std::vector<std::string> paths;
  for (const std::string& arg : args) {
    std::error_code error;
    // A bare name is always taken as a plug-in, even where a directory is so called. With the
    // error argument is_directory doesn't throw, and a path that doesn't exist is left for
    // LoadPlugin.
    if (IsBareName(arg) || !fs::is_directory(arg, error)) {
      paths.push_back(arg);
      continue;
    }
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(arg, error))
      if (entry.path().extension() == ".vfx") found.push_back(entry.path().string());
    // A directory is read in no fixed order, so its plug-ins are sorted; the arguments themselves
    // keep the order they were given in.
    std::sort(found.begin(), found.end());
    paths.insert(paths.end(), found.begin(), found.end());
  }
  // args is tested, not paths: a directory without plug-ins lists nothing instead of falling back
  // to the ones beside zemlo.
  if (args.empty()) paths = PluginsBeside();
  int result = 0;
  for (const std::string& path : paths) {
    // A plug-in that fails with an Error is reported, the rest are still listed, and the exit code
    // becomes 1. The path is printed only after ListEffects has returned, so a failure there
    // leaves no heading on stdout.
    try {
      const Plugin plugin = LoadPlugin(path);
      const std::vector<Effect> effects = ListEffects(plugin);
      std::printf("%s\n", plugin.path.c_str());
      for (const Effect& e : effects)
        std::printf("  %d  %-24s %s, %d input%s, %s\n     %s\n", e.index, e.name.c_str(),
                    KindName(e.kind), e.inputCount, e.inputCount == 1 ? "" : "s",
                    OutputName(e.outputMode), e.description.c_str());
    } catch (const Error& error) {
      std::fprintf(stderr, "zemlo: %s\n", ErrorLine(error.what()).c_str());
      result = 1;
    }
  }
  return result;
}

// Takes the place of the message box while About runs: prints the text without the caption and
// answers as if OK had been clicked.
int PrintMessageBox(HWND, LPCSTR text, LPCSTR, UINT) {
  std::printf("%s\n", text ? text : "");
  return IDOK;
}

int About(const std::string& name) {
  const Plugin plugin = LoadPlugin(name);
  EffectRecord record{};
  record.hostDir = PtrWord(HostDir().c_str());
  // Set just for the call below, so that a box the plug-in opens is printed on stdout.
  PlatformSetMessageBoxHandler(&PrintMessageBox);
  plugin.entry(1, EFFECT_ABOUT, &record);
  PlatformSetMessageBoxHandler(nullptr);
  return 0;
}

// Names come in table order and each bit is cleared once named, so what is left at the end has no
// name and follows in hex.
std::string FlagNames(int32_t flags) {
  static const std::pair<int32_t, const char*> kNames[] = {{PARAM_FLAG_RED, "red"},
                                                           {PARAM_FLAG_GREEN, "green"},
                                                           {PARAM_FLAG_BLUE, "blue"},
                                                           {PARAM_FLAG_X_POSITION, "x-position"},
                                                           {PARAM_FLAG_Y_POSITION, "y-position"},
                                                           {PARAM_FLAG_FLOAT, "float"},
                                                           {PARAM_FLAG_X_OFFSET, "x-offset"}};
  std::string names;
  for (auto [bit, name] : kNames)
    if (flags & bit) names += (names.empty() ? "" : " ") + std::string(name), flags &= ~bit;
  if (flags)
    names += (names.empty() ? "0x" : " 0x") + (std::ostringstream() << std::hex << flags).str();
  return names;
}

// The dialog as its template has it, and what each control shows as it opens on a new instance.
void PrintOwnDialog(const OwnDialog& d) {
  // The empty class name makes StyleNames read the bits as a dialog's, with the DS_ names.
  std::printf("own dialog \"%s\": %d x %d at %d, %d, %d-point \"%s\", %s\n", d.caption.c_str(),
              d.cx, d.cy, d.x, d.y, d.pointSize, d.faceName.c_str(),
              StyleNames(d.style, "").c_str());
  // The column widths are those of the row format below; change both together.
  std::printf("  %6s  %-7s %-22s %-9s %-8s %-34s %s\n", "id", "class", "text", "position", "size",
              "style", "opens with");
  bool allChildren = true;
  for (const OwnControl& c : d.controls) {
    // These two bits are left out of the rows and stated once below the table, if all the controls
    // have both.
    const uint32_t shown = c.style & ~(WS_CHILD | WS_VISIBLE);
    allChildren = allChildren && (c.style & (WS_CHILD | WS_VISIBLE)) == (WS_CHILD | WS_VISIBLE);
    const std::string position = std::to_string(c.x) + ", " + std::to_string(c.y);
    const std::string size = std::to_string(c.cx) + " x " + std::to_string(c.cy);
    std::printf("  %6d  %-7s %-22s %-9s %-8s %-34s %s\n", c.id, c.className.c_str(),
                ("\"" + c.text + "\"").c_str(), position.c_str(), size.c_str(),
                StyleNames(shown, c.className).c_str(), c.opensWith.c_str());
  }
  if (allChildren) std::printf("every control is also WS_CHILD and WS_VISIBLE\n");
}

int Params(const std::string& name, int32_t index) {
  const Plugin plugin = LoadPlugin(name);
  Instance instance(plugin, index);
  // The tests below read what this call leaves in instance, so it has to come first. A dialog of
  // the effect's own is looked at before the keyframe dialog.
  SetParams(instance);
  const Dialog& dialog = instance.dialog;
  std::printf("%s, effect %d of %s\n", instance.effect.name.c_str(), index, plugin.path.c_str());
  if (instance.ownDialog.opened) {
    PrintOwnDialog(instance.ownDialog);
    return 0;
  }
  if (!dialog.called) {
    std::printf("no keyframe dialog: the effect has no keyframed parameters\n");
    return 0;
  }
  std::printf("dialog title: \"%s\"\nnotice: \"%s\"\n", dialog.title.c_str(),
              dialog.notice.c_str());
  std::printf("  #  %-22s %7s %7s %7s %7s  flags\n", "name", "min", "max", "start", "end");
  // Rows are numbered from 1 while the index starts at 0: dialog.params[0] is row 1.
  for (size_t i = 0; i < dialog.params.size(); ++i) {
    const Param& p = dialog.params[i];
    std::printf("  %zu  %-22s %7d %7d %7d %7d  %s\n", i + 1, ("\"" + p.name + "\"").c_str(), p.min,
                p.max, p.start, p.end, FlagNames(p.flags).c_str());
  }
  return 0;
}

int Icon(const std::string& name, int32_t index, const std::string& output) {
  const Plugin plugin = LoadPlugin(name);
  const Instance instance(plugin, index);
  // Thrown before WritePng, so an effect without an icon leaves the output file untouched.
  if (instance.effect.icon.empty())
    throw Error(instance.effect.name + " (effect " + std::to_string(index) + " of " + plugin.path +
                ") has no icon");
  WritePng(output, IconPicture(instance.effect.icon));
  return 0;
}

}  // namespace
}  // namespace zemlo

int main(int argc, char** argv) {
  using namespace zemlo;
  CLI::App app{"Runs ZEMLO video-effect plug-ins (.vfx) on PNG pictures and sequences.", "zemlo"};
  // Exactly one subcommand, which the dispatch at the end relies on.
  app.require_subcommand(1);
  app.footer(
      "A plug-in named without a '/' (lumalift, lumalift.vfx) is the one beside zemlo, never a "
      "file of the current directory; give a path with a '/' (./lumalift.vfx) for any other.");

  // The options hold references to variables such as this one and app.parse fills them, so they
  // must live until the command has run.
  std::vector<std::string> listArgs;
  CLI::App* list =
      app.add_subcommand("list", "List the effects of plug-ins (default: those beside zemlo)");
  list->add_option("plugins", listArgs,
                   "Plug-in names (beside zemlo), files or directories with a '/' (./dir)");

  // plugin and effect are shared by about, params and icon: a run has one subcommand, so they
  // don't get in each other's way. Without -e the effect is 1.
  std::string plugin;
  int32_t effect = 1;
  CLI::App* about = app.add_subcommand("about", "Show a plug-in's About text");
  about->add_option("plugin", plugin, kPluginHelp)->required();

  CLI::App* params = app.add_subcommand(
      "params", "Show the parameter table an effect hands the dialog, or its own dialog");
  params->add_option("plugin", plugin, kPluginHelp)->required();
  params->add_option("-e,--effect", effect, "Effect number, from 1");

  std::string output;
  CLI::App* icon = app.add_subcommand("icon", "Write an effect's 80x60 icon as a PNG");
  icon->add_option("plugin", plugin, kPluginHelp)->required();
  icon->add_option("-e,--effect", effect, "Effect number, from 1");
  icon->add_option("-o,--output", output, "PNG file")->required();

  RenderArgs render;
  CLI::App* renderCmd =
      app.add_subcommand("render", "Render an effect on PNG pictures or sequences");
  renderCmd->add_option("plugin", render.plugin, kPluginHelp)->required();
  renderCmd->add_option("-e,--effect", render.effect, "Effect number, from 1");
  // allow_extra_args(false) gives each -i one value. Without it the vector option would go on
  // taking arguments, and in "-i a.png lumalift" the plug-in would be read as a second input.
  renderCmd
      ->add_option(
          "-i,--input", render.inputs,
          "PNG file, sequence pattern (in/%04d.png) or testcard:WxH; a transition takes two, a "
          "title none or a background")
      ->allow_extra_args(false);
  renderCmd->add_option("-o,--output", render.output, "PNG file, or a pattern for several frames")
      ->required();
  renderCmd
      ->add_option("-k,--key", render.keys,
                   "NAME=VALUE or NAME=TIME:VALUE,... with times in thousandths (0 to 1000); "
                   "NAME is the label or the number of the parameter")
      ->allow_extra_args(false);
  renderCmd->footer(
      "A transition takes two inputs: -i A -i B. A is the input channel (pixels), which shapes "
      "the result; B the output channel (outputChannelPixels), which gives it its colours. The "
      "result (destPixels) starts as a copy of B, so the rows and columns a transition leaves "
      "unwritten, such as the border of the glass texture and the emboss, show B.");
  // The Option is kept to ask later whether it was given: an empty script is not the same as no
  // --dialog.
  CLI::Option* dialog = renderCmd->add_option(
      "--dialog", render.dialog,
      "For an effect with a dialog of its own: steps such as \"Red Channel=on,OK\" or "
      "\"Number of Frame=25,OK\", each naming a control by its id or text");
  CLI::Option* frames = renderCmd->add_option("-n,--frames", render.frames,
                                              "Render a still picture as this many frames");
  renderCmd->add_flag("--fields", render.fields, "Interlaced frames (EFFECT_FLAG_FIELDS)");
  renderCmd->add_flag("--field-order", render.fieldOrder,
                      "The other field first (EFFECT_FLAG_FIELD_ORDER)");
  TitleArgs title;
  CLI::Option* text = renderCmd->add_option(
      "--text", title.text, "Titles: the text, \\n for a new line; &F &S &T &D && in effects 2, 3");
  // Kept to find out after parsing whether one of them was given without --text.
  const std::vector<CLI::Option*> titleOptions = {
      renderCmd->add_option("--size", title.size, "Titles: WxH of the frame without a background"),
      renderCmd->add_option("--font", title.font, "Titles: the face name (Arial)"),
      renderCmd->add_flag("--bold", title.bold, "Titles: bold"),
      renderCmd->add_flag("--italic", title.italic, "Titles: italic"),
      renderCmd->add_option("--justify", title.justify, "Titles: left, center (default) or right"),
      renderCmd->add_option("--color", title.color, "Titles: RRGGBB (FFFFFF)")};

  std::string demoDir = "demo-out";
  CLI::App* demo =
      app.add_subcommand("demo", "Render every effect beside zemlo into a gallery page");
  // capture_default_str copies the value demoDir has at this point into the help, so the default
  // must be set before.
  demo->add_option("-o,--output", demoDir, "Directory for the pictures and index.html")
      ->capture_default_str();

  // Checked ahead of the parser, for a message that lists the commands. An argument starting with
  // '-', such as --help, goes on to CLI11, and so does an empty command line, which fails there
  // for want of a subcommand.
  if (argc > 1 && argv[1][0] != '-' &&
      std::find(std::begin(kCommands), std::end(kCommands), argv[1]) == std::end(kCommands)) {
    std::fprintf(stderr,
                 "zemlo: unknown command '%s': the commands are list, about, params, icon, "
                 "render, demo\n",
                 Shown(argv[1]).c_str());
    return 1;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 reports --help by throwing too, with exit code 0, and app.exit prints the help. Other
    // parse errors are printed in zemlo's own form and keep CLI11's exit code.
    if (error.get_exit_code() == 0) return app.exit(error);
    std::fprintf(stderr, "zemlo: %s\n", ErrorLine(error.what()).c_str());
    return error.get_exit_code();
  }
  try {
    // An App tests true once its subcommand has been parsed.
    if (*list) return List(listArgs);
    if (*about) return About(plugin);
    if (*params) return Params(plugin, effect);
    if (*icon) return Icon(plugin, effect, output);
    if (*renderCmd) {
      // Checked only if -n was given, so the default in RenderArgs is never refused here; "-n 0"
      // is.
      if (frames->count() && render.frames < 1) throw Error("--frames takes a number from 1");
      render.hasDialog = dialog->count() > 0;
      const bool titleGiven = std::any_of(titleOptions.begin(), titleOptions.end(),
                                          [](CLI::Option* o) { return o->count() > 0; });
      // --text alone decides whether the title is handed over. Its other options without it are an
      // error, so "--bold" by itself is refused and not silently ignored.
      if (text->count())
        render.title = title;
      else if (titleGiven)
        throw Error("the title's options go with --text");
      return Render(render);
    }
    if (*demo) return Demo(demoDir);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zemlo: %s\n", ErrorLine(error.what()).c_str());
  }
  // A command that threw gets here after its message, so it ends with exit code 1.
  return 1;
}
