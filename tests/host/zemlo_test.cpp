// zemlo end to end, run as a subprocess in a scratch directory, and callback.dll driven through
// its exports.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "callback.h"
#include "harness.h"
#include "zemlo_run.h"

namespace {

using namespace zemlo_run;

// Four renders share the scratch directory: brightness at its default, brightness at full, the
// fixture transition and emboss. The file listing at the end covers them together, so a render
// added here must also add its files to that set.
TEST_F(Zemlo, RendersAPngEndToEndKeepingAlphaAndOrientation) {
  // For six pixels Distinct gives the alphas 255, 215, 175, 135, 95 and 55, so a flipped row, a
  // swapped pixel or a lost alpha shows up as a mismatch.
  const Png in = Distinct(3, 2);
  WritePng(work / "in.png", in);
  // Brightness 0 gives the picture back: reading and writing turn the rows the same way.
  Result run = Run({"render", "lumalift", "-i", "in.png", "-o", "same.png"});
  // A failed run has to end the test here: ReadPng would report the missing file and return an
  // empty picture, which hides the message zemlo gave.
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(ReadPng(work / "same.png").pixels, in.pixels);

  run = Run({"render", "lumalift", "-i", "in.png", "-o", "white.png", "--key", "Brightness=100"});
  ASSERT_EQ(run.exit, 0) << run.err;
  // The two streams are joined because a render that succeeds with nothing to warn about must be
  // silent on both.
  EXPECT_EQ(run.out + run.err, "");
  const Png white = ReadPng(work / "white.png");
  // The loop indexes white.pixels by the size of the input, so a shorter result would be read past
  // its end without this check.
  ASSERT_EQ(white.pixels.size(), in.pixels.size());
  // The alpha byte has to come through while the colour goes to white: pixel 1 has alpha 215
  // (0xD7), so 0xD7FFFFFF is expected whatever its colour was.
  for (size_t i = 0; i < in.pixels.size(); ++i)
    EXPECT_EQ(white.pixels[i], (in.pixels[i] & 0xFF000000u) | 0x00FFFFFFu) << i;

  // The fixture transition declares output to dest but writes into its input: what comes out is
  // the dest buffer zemlo handed it, untouched: a copy of the output channel, B.
  const Png b = Filled(3, 2, 0x80402010);
  // B has the same 3 x 2 size as in.png, since zemlo refuses inputs of different sizes.
  WritePng(work / "b.png", b);
  run = Run({"render", harness::FixturePlugin(), "-i", "in.png", "-i", "b.png", "-o", "dest.png"});
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(ReadPng(work / "dest.png").pixels, b.pixels);
  // Emboss keeps the border as B has it and lights the two inner pixels of a 4 x 3 picture, with
  // A's alpha.
  const Png a4 = Distinct(4, 3), b4 = Filled(4, 3, 0x80402010);
  // A 4 x 3 picture has an interior of (4 - 2) x (3 - 2) pixels, which leaves just (1, 1) and (2,
  // 1) off the border.
  WritePng(work / "a4.png", a4);
  WritePng(work / "b4.png", b4);
  run = Run({"render", "emboss", "-i", "a4.png", "-i", "b4.png", "-o", "emboss.png"});
  ASSERT_EQ(run.exit, 0) << run.err;
  const Png emboss = ReadPng(work / "emboss.png");
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 4; ++x) {
      if (y == 1 && (x == 1 || x == 2)) {
        // The alpha comes from A, whose pixels differ, so taking it from B's constant 0x80 would
        // be noticed.
        EXPECT_EQ(emboss.at(x, y) >> 24, a4.at(x, y) >> 24) << x;
        // The lit colour is not pinned to a value; it must merely differ from B's flat 0x402010,
        // which shows that the relief was applied.
        EXPECT_NE(emboss.at(x, y) & 0xFFFFFFu, 0x402010u) << x;
      } else {
        EXPECT_EQ(emboss.at(x, y), b4.at(x, y)) << x << "," << y;
      }
    }
  // Comparing the whole directory, and not just looking for the outputs, also catches temporary
  // files that a run leaves behind.
  EXPECT_EQ(Listing(work), (std::set<std::string>{"in.png", "same.png", "white.png", "b.png",
                                                  "dest.png", "a4.png", "b4.png", "emboss.png"}));
}

// The plug-in is loaded into the test process to get the raw icon bytes, and the PNG written by
// the subprocess is compared with them pixel by pixel.
TEST_F(Zemlo, WritesTheIconTopLineFirst) {
  harness::Plugin plugin("lumalift");
  EffectInfo info{};
  ASSERT_EQ(plugin(1, EFFECT_INFO, &info), 0);
  const uint8_t* bits = WordPtr<const uint8_t>(info.iconBits);
  // The bytes are copied into a vector, so the comparison below works on the test's own memory and
  // not on a pointer the plug-in handed out.
  const std::vector<uint8_t> iconBits(bits, bits + EFFECT_ICON_BYTES);
  const Result run = Run({"icon", "lumalift", "-o", "icon.png"});
  ASSERT_EQ(run.exit, 0) << run.err;
  const Png icon = ReadPng(work / "icon.png");
  // The size is settled before the loop because at() does no bounds check.
  ASSERT_EQ(icon.width, 80u);
  ASSERT_EQ(icon.height, 60u);
  for (uint32_t y = 0; y < 60; ++y)
    for (uint32_t x = 0; x < 80; ++x) {
      const uint8_t* bgr = &iconBits[size_t(59 - y) * 240 + x * 3];
      // The raw icon carries no alpha, so the PNG must be fully opaque.
      ASSERT_EQ(icon.at(x, y), harness::Argb(255, bgr[2], bgr[1], bgr[0])) << x << "," << y;
    }
}

// Grey 100 over a clip of three frames with brightness keyed from -100 to 100: frame 1 is at
// ms 333 (v -33, step 84), frame 2 at ms 666 (v 33).
TEST_F(Zemlo, RendersSequencesAndStillsOverTheClipWithKeysByNameOrNumber) {
  // The same three expected pixels serve both halves of the test: a numbered sequence, and a still
  // stretched to the same number of frames. Equal frame counts give equal frame times, so the keys
  // yield equal values.
  fs::create_directory(work / "in");
  for (int i = 0; i < 3; ++i)
    WritePng(work / "in" / Numbered("%d.png", i), Filled(2, 2, 0x80646464));
  // Grey 100 is 0x64. At brightness -100 it falls to 0; at -33 it loses the step of 84 and becomes
  // 16 (0x10); at 33 it gains 84 and becomes 184 (0xB8). The alpha 0x80 stays as it was.
  const uint32_t expected[] = {0x80000000, 0x80101010, 0x80B8B8B8};
  // The spellings differ in case and surrounding spaces. The third adds a key of 0 at 500, which
  // lies on the straight line from -100 to 100, so the interpolated values do not change: at 333
  // both forms give about -33.
  for (const char* key : {"Brightness=0:-100,1000:100", " brightness =0:-100,1000:100",
                          "BRIGHTNESS=0:-100,500:0,1000:100"}) {
    // The directory is emptied for each spelling, so frames from the run before cannot stand in
    // for ones this run failed to write. On the first pass there is nothing to remove, which
    // remove_all accepts.
    fs::remove_all(work / "out");
    fs::create_directory(work / "out");
    // No frame count is given: the three files found for in/%d.png, numbered from 0, set the
    // length, and the output pattern pads its numbers by itself.
    Result run = Run({"render", "lumalift", "-i", "in/%d.png", "-o", "out/%03d.png", "-k", key});
    ASSERT_EQ(run.exit, 0) << key << ": " << run.err;
    EXPECT_EQ(Listing(work / "out"), (std::set<std::string>{"000.png", "001.png", "002.png"}));
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(ReadPng(work / "out" / Numbered("%03d.png", i)).at(1, 1), expected[i])
          << key << " frame " << i;
  }
  // A still as three frames; the key by number.
  WritePng(work / "still.png", Filled(2, 2, 0x80646464));
  // A still has no length of its own, so --frames supplies it. The 1 before the equals sign is the
  // parameter's number and takes the place of the name Brightness.
  const Result run = Run({"render", "lumalift", "-i", "still.png", "--frames", "3", "-o", "s%d.png",
                          "-k", "1=0:-100,1000:100"});
  ASSERT_EQ(run.exit, 0) << run.err;
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(ReadPng(work / Numbered("s%d.png", i)).at(0, 0), expected[i]);
  // Frames are numbered from 0, so three of them end at s2.png and a file s3.png would be one too
  // many.
  EXPECT_FALSE(fs::exists(work / "s3.png"));
}

// dimmer fades each field at its own time: the flags reach it, and field order swaps the lines.
TEST_F(Zemlo, FieldFlagsReachThePlugin) {
  // With a height of two, each field is a single line, so one pixel per line tells how far each
  // field has faded.
  WritePng(work / "grey.png", Filled(1, 2, 0xFF808080));
  std::vector<std::pair<uint32_t, uint32_t>> lines;  // top and bottom line of frame 1 of 4
  // The three passes run in this order because the checks below compare them by index: no flags,
  // fields, then fields with the order swapped. Each pass overwrites the f%d.png files of the one
  // before.
  for (const std::vector<std::string>& flags :
       std::vector<std::vector<std::string>>{{}, {"--fields"}, {"--fields", "--field-order"}}) {
    std::vector<std::string> args = {"render",   "dimmer",   "--effect", "1",  "-i",
                                     "grey.png", "--frames", "4",        "-o", "f%d.png"};
    args.insert(args.end(), flags.begin(), flags.end());
    const Result run = Run(args);
    ASSERT_EQ(run.exit, 0) << run.err;
    const Png frame = ReadPng(work / "f1.png");
    lines.emplace_back(frame.at(0, 0), frame.at(0, 1));
  }
  // Without the flags both lines are faded for the same moment and match. With --fields they must
  // differ, or the third check would hold even if --field-order did nothing.
  EXPECT_EQ(lines[0].first, lines[0].second);
  EXPECT_NE(lines[1].first, lines[1].second);
  // Swapping the order must give exactly the same two values in exchanged places, not just two
  // different ones.
  EXPECT_EQ(lines[2], std::make_pair(lines[1].second, lines[1].first));
}

// invert's own dialog, scripted by --dialog, and a new instance without it.
TEST_F(Zemlo, OwnDialogIsScriptedOrLeftToTheNewInstance) {
  // Inverting is the same as an exclusive or with a mask of ones, so one mask per dialog script
  // describes the whole expected picture.
  const Png in = Distinct(3, 2);
  WritePng(work / "in.png", in);
  // A new instance inverts the three colours and leaves alpha alone, hence 0x00FFFFFF without a
  // script. Scripts start from that state: alpha on and red off gives 0xFF00FFFF. A cancelled
  // dialog gives the default mask again, whatever was set before it, and a final 1 stands for the
  // OK button by its number.
  const struct {
    std::vector<std::string> dialog;
    uint32_t mask;  // the bits inverted
  } cases[] = {
      {{}, 0x00FFFFFF},
      {{"--dialog", "Alpha Channel=on,Red Channel=off,OK"}, 0xFF00FFFF},
      {{"--dialog", " alpha channel =ON, 1010=off, 1011=off, 1012=off ,Cancel"}, 0x00FFFFFF},
      {{"--dialog", "1013=on"}, 0x00FFFFFF},  // left open: cancelled, with a warning
      {{"--dialog", "Green Channel=off,Blue Channel=off,1"}, 0x00FF0000},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"render", "invert", "-i", "in.png", "-o", "out.png"};
    args.insert(args.end(), c.dialog.begin(), c.dialog.end());
    const Result run = Run(args);
    ASSERT_EQ(run.exit, 0) << run.err;
    // A script that ends with none of the closing steps leaves the dialog open. The emptiness test
    // comes first because dialog[1] does not exist without a script. The script 1013=on contains a
    // 1 but does not end with it, so it counts as left open.
    const bool leftOpen = !c.dialog.empty() && !c.dialog[1].ends_with("OK") &&
                          !c.dialog[1].ends_with("Cancel") && !c.dialog[1].ends_with("1");
    // An open dialog is a warning and not an error: the run still exits with 0 and renders, so the
    // text is the one sign that the settings were dropped.
    EXPECT_EQ(run.out + run.err,
              leftOpen ? "zemlo: the dialog was cancelled: the script did not click OK\n" : "");
    const Png out = ReadPng(work / "out.png");
    ASSERT_EQ(out.pixels.size(), in.pixels.size());
    // With the mask 0xFF00FFFF, an input alpha of 215 (0xD7) becomes 40 (0x28), while the red byte
    // passes through unchanged.
    for (size_t i = 0; i < in.pixels.size(); ++i)
      EXPECT_EQ(out.pixels[i], in.pixels[i] ^ c.mask) << (c.dialog.empty() ? "" : c.dialog[1]);
  }
}

// Frames fetched through VEffGetFrameProc come from the input clip: a sequence of four frames,
// each one colour, looped over two frames, reversed, and frozen.
TEST_F(Zemlo, ClipFramesReachThePlugins) {
  fs::create_directory(work / "in");
  // The colours differ in the lowest byte alone, which is enough to tell from an output frame
  // which input frame was fetched.
  const uint32_t colours[] = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004};
  for (int i = 0; i < 4; ++i)
    WritePng(work / "in" / Numbered("%d.png", i), Filled(2, 3, colours[i]));
  // Looping over two frames repeats 0, 1. The default of 10 is longer than the four-frame clip, so
  // the clip plays through once. Effect 2 of freeze turns frame i into 3 - i, and effect 1 holds
  // frame 0.
  const struct {
    std::vector<std::string> args;
    std::vector<int> frames;  // the input frame each output frame shows
  } cases[] = {
      {{"loop", "--dialog", "Number of Frame:=2,OK"}, {0, 1, 0, 1}},
      {{"loop"}, {0, 1, 2, 3}},  // a new instance loops over 10
      {{"freeze", "-e", "2"}, {3, 2, 1, 0}},
      {{"freeze", "-e", "1"}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"render", "-i", "in/%d.png", "-o", "o%d.png"};
    // The plug-in name and its options go in right after the word render, so the command reads
    // render loop --dialog ... -i in/%d.png -o o%d.png.
    args.insert(args.begin() + 1, c.args.begin(), c.args.end());
    const Result run = Run(args);
    ASSERT_EQ(run.exit, 0) << c.args[0] << ": " << run.err;
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(ReadPng(work / Numbered("o%d.png", i)).pixels,
                Filled(2, 3, colours[c.frames[i]]).pixels)
          << c.args[0] << " frame " << i;
  }
  // A frame that cannot be read when the plug-in asks for it (its header is whole, so the
  // sequence opens): one line, and nothing written.
  const std::string png = Slurp(work / "in" / "3.png");
  // A PNG ends with a 12-byte IEND chunk, so cutting 20 bytes also takes the checksum and the last
  // 4 bytes of the image data before it, while the header stays intact. The temporary stream
  // closes at the end of the statement, so the file is complete before zemlo starts.
  std::ofstream(work / "in" / "3.png", std::ios::trunc) << png.substr(0, png.size() - 20);
  // The reversing effect asks for the last input frame, the damaged one, while it renders output
  // frame 0. The failure therefore comes before r0.png could be written.
  const Result run = Run({"render", "freeze", "-e", "2", "-i", "in/%d.png", "-o", "r%d.png"});
  EXPECT_NE(run.exit, 0);
  EXPECT_TRUE(run.err.starts_with("zemlo: cannot read in/3.png: corrupt PNG")) << run.err;
  // The first newline must be the last character, which means exactly one line. On empty text both
  // sides would be npos and match, so this check relies on the one above to prove that there is a
  // message.
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  EXPECT_FALSE(fs::exists(work / "r0.png"));
}

// One command line that must fail, with a piece of the message it must print. The message is
// searched for as a substring, so a case can quote just the part that matters to it.
struct BadCase {
  std::vector<std::string> args;
  const char* message;
};

// The input files, good and damaged, are made first, then a table of command lines is run against
// them. A new case that needs another input must create it before the directory listing is taken.
TEST_F(Zemlo, EveryErrorIsOneLineAndLeavesNoFile) {
  WritePng(work / "a.png", Filled(2, 2, 0xFF102030));
  // One pixel wider than a.png, so that the pair is refused for its sizes. The directory seq holds
  // the same mismatch inside one sequence, while two holds a sequence that is in order.
  WritePng(work / "b.png", Filled(3, 2, 0xFF102030));
  fs::create_directory(work / "seq");
  WritePng(work / "seq" / "0.png", Filled(2, 2, 0xFF102030));
  WritePng(work / "seq" / "1.png", Filled(3, 2, 0xFF102030));
  fs::create_directory(work / "two");
  WritePng(work / "two" / "0.png", Filled(2, 2, 0xFF102030));
  WritePng(work / "two" / "1.png", Filled(2, 2, 0xFF102030));
  std::ofstream(work / "text.png") << "not a picture\n";
  const std::string png = Slurp(work / "a.png");
  // Signature and header survive this cut, so the file is recognised as a PNG and fails later,
  // while its data is being read.
  std::ofstream(work / "cut.png") << png.substr(0, png.size() - 20);
  // Headers that claim what the data does not hold.
  const auto chunk = [](const std::string& type, const std::string& data) {
    // PNG stores its numbers with the highest byte first: 13 becomes the bytes 0, 0, 0, 13.
    const auto be = [](uint32_t v) {
      return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    // The checksum of a chunk covers its type and data but not its length, so these two are joined
    // before it is computed.
    const std::string body = type + data;
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : body) {
      crc ^= c;
      // This is the CRC-32 that PNG uses, one bit at a time. The term 0 - (crc & 1) is all ones
      // when the low bit is set and zero otherwise, so the polynomial is applied just when a 1 is
      // shifted out.
      for (int k = 0; k < 8; ++k) crc = crc >> 1 ^ (0xEDB88320u & (0 - (crc & 1)));
    }
    // The length counts the data alone. An empty IEND is thus 12 bytes: length 0, the four letters
    // and the checksum AE 42 60 82. Correct checksums matter here, since otherwise these files
    // could be rejected for the checksum and not for what they claim.
    return be(uint32_t(data.size())) + body + be(~crc);
  };
  const auto header = [&](uint32_t width, uint32_t height) {
    std::string ihdr;
    for (uint32_t v : {width, height})
      for (int shift = 24; shift >= 0; shift -= 8) ihdr += char(v >> shift);
    // Eight bits per channel, colour type 6 (RGB with alpha), then the standard compression and
    // filter methods and no interlacing. With width and height this makes the 13 bytes of an IHDR.
    // The braces build the string from single characters, so the zeros are kept as bytes.
    ihdr += std::string{8, 6, 0, 0, 0};
    // The 8-byte signature is taken from a real file, and the made-up header chunk follows it.
    return png.substr(0, 8) + chunk("IHDR", ihdr);
  };
  // The file is 8 + 25 + 12 + 12 = 57 bytes long but claims a picture of a million by a million
  // pixels, which would need about 4 TB in memory. The limit on the sides must refuse it on the
  // header alone.
  std::ofstream(work / "huge.png")
      << header(1000000, 1000000) << chunk("IDAT", "") << chunk("IEND", "");
  std::ofstream(work / "noidat.png") << header(4, 4) << chunk("IEND", "");
  // A bare signature and an empty file fail differently: the first is a PNG that breaks off
  // (corrupt PNG), the second is not recognised at all (not a PNG).
  std::ofstream(work / "sig.png") << png.substr(0, 8);
  std::ofstream(work / "empty.png") << "";
  const std::string fixture = harness::FixturePlugin();
  // The snapshot is taken after the last input has been written. Each failing run is compared with
  // it, so a file created later in the setup would make the cases fail.
  const std::set<std::string> before = Listing(work);

  // Neighbouring rows often differ in one detail. Key times run from 0 to 1000 and may not repeat,
  // so 1001:3 and a second 0: are both bad. A pattern width of 10 digits is the limit, hence the
  // 11 in o%011d.png. The escape character in a key must come back as a question mark, so that
  // outside input cannot control the terminal. The 3000-letter names reach the limit on quoting
  // and, when written, the system's own error.
  const BadCase cases[] = {
      {{"render", "nosuch", "-i", "a.png", "-o", "o.png"},
       "cannot load nosuch: no plug-in nosuch.vfx beside zemlo"},
      {{"render", "./nosuch", "-i", "a.png", "-o", "o.png"}, "cannot load ./nosuch: no such file"},
      {{"render", "a.png", "-i", "a.png", "-o", "o.png"},
       "cannot load a.png: no plug-in a.png.vfx beside zemlo; for the file here, give ./a.png"},
      {{"render", "./a.png", "-i", "a.png", "-o", "o.png"}, "cannot load ./a.png: not a plug-in"},
      {{"list", "./a.png"}, "not a plug-in"},
      {{"list", "seq"}, "cannot load seq: no plug-in seq.vfx beside zemlo"},
      {{"bogus"},
       "unknown command 'bogus': the commands are list, about, params, icon, render, demo"},
      {{"render", "titles", "--text", "a", "-i", "a.png", "-i", "a.png", "-o", "o.png"},
       "takes 0 or 1 input (-i), not 2"},
      {{"render", "lumalift", "-i", "a.png", "-o", "seq/"}, "seq/: it is a directory"},
      {{"render", "lumalift", "-i", "a.png", "-o", "seq"}, "seq: it is a directory"},
      {{"render", "lumalift", "-i", "a.png", "-o", "."}, ".: it is a directory"},
      {{"render", "lumalift", "-i", "a.png", "-o", "o%999999999d.png", "--frames", "2"},
       "bad pattern o%999999999d.png: a width of at most 10 digits"},
      {{"render", "lumalift", "-i", "a.png", "-o", "o%2147483647d.png", "--frames", "2"},
       "a width of at most 10 digits"},
      {{"render", "lumalift", "-i", "a.png", "-o", "o%011d.png", "--frames", "2"},
       "a width of at most 10 digits"},
      {{"render", "lumalift", "-i", "x%99999999d.png", "-o", "o.png"},
       "a width of at most 10 digits"},
      {{"render", "lumalift", "-i", "x%2147483647d.png", "-o", "o.png"},
       "a width of at most 10 digits"},
      {{"render", "lumalift", "-i", "none/%d.png", "-o", "o.png"},
       "cannot read none/%d.png: no frame numbered 0 to 4 (tried none/0.png to none/4.png)"},
      {{"render", "lumalift", "-i", "a.png", "-o", std::string(3000, 'n') + ".png"},
       "nnn... (3004 characters): File name too long"},
      {{"render", "lumalift", "-i", std::string(3000, 'i') + ".png", "-o", "o.png"},
       "cannot read iii"},
      {{"render", "lumalift", "-i", "a.png", "-o", "o.png", "-k", "1=\x1b[2J"},
       "bad key 1=?[2J"},
      {{"render", "lumalift", "-e", "2", "-i", "a.png", "-o", "o.png"}, "has no effect 2"},
      {{"params", "lumalift", "-e", "0"}, "has no effect 0"},
      {{"render", "lumalift", "-i", "a.png", "-o", "o.png", "-k", "Gamma=1"},
       "unknown parameter 'Gamma'"},
      {{"render", "lumalift", "-i", "a.png", "-o", "o.png", "-k", "2=1"}, "unknown parameter '2'"},
      {{"render", "lumalift", "-i", "a.png", "-o", "o.png", "-k", "Brightness"}, "bad key"},
      {{"render", "lumalift", "-i", "a.png", "-o", "o.png", "-k", "1=abc"}, "bad key 1=abc"},
      {{"render", "lumalift", "-i", "a.png", "-o", "o.png", "-k", "1=0:1,1001:3"}, "bad key"},
      {{"render", "lumalift", "-i", "a.png", "-o", "o.png", "-k", "1=0:1,0:3"}, "bad key"},
      {{"render", "lumalift", "-i", "a.png", "-o", "o.png", "-k", "1=101"},
       "goes from -100 to 100"},
      {{"render", "lumalift", "-i", "a.png", "-o", "o.png", "-k", "1=1", "-k", "brightness=2"},
       "keyed twice"},
      {{"render", fixture, "-i", "a.png", "-i", "a.png", "-o", "o.png", "-k", "Int=2.5"},
       "takes whole numbers"},
      {{"render", "lumalift", "-i", "missing.png", "-o", "o.png"},
       "cannot read missing.png: no such file"},
      {{"render", "lumalift", "-i", "text.png", "-o", "o.png"}, "cannot read text.png: not a PNG"},
      {{"render", "lumalift", "-i", "cut.png", "-o", "o.png"}, "cannot read cut.png: corrupt PNG"},
      {{"render", "lumalift", "-i", "huge.png", "-o", "o.png"},
       "1000000x1000000 is larger than 16384 on a side"},
      {{"render", "lumalift", "-i", "noidat.png", "-o", "o.png"}, "corrupt PNG"},
      {{"render", "lumalift", "-i", "sig.png", "-o", "o.png"}, "corrupt PNG"},
      {{"render", "lumalift", "-i", "empty.png", "-o", "o.png"}, "not a PNG"},
      {{"render", "lumalift", "-i", "a.png", "-o", "o.png", "-k", "1=0:1,"}, "bad key"},
      {{"render", "lumalift", "-i", "a.png", "-o", "o.png", "-k", "1=:5"}, "bad key"},
      {{"render", "lumalift", "-i", "a.png", "-o", "o.png", "-k", "1=0:nan"}, "not a number"},
      {{"render", "lumalift", "-i", "a.png", "-o", "o.png", "-k", "1=0:1e999"}, "not a number"},
      {{"render", "lumalift", "-i", "a.png", "-o", "o.png", "-k", "1=0.5:1"}, "bad key"},
      {{"render", "lumalift", "-i", "a.png", "-o", "o.png", "-k", "=5"}, "bad key"},
      {{"render", "lumalift", "-i", "a.png", "-o", "o.png", "-k", "1=1=2"},
       "unknown parameter '1=1'"},
      {{"render", "lumalift", "-i", "seq/%d.png", "-o", "o%d.png"}, "inputs of different sizes"},
      {{"render", fixture, "-i", "a.png", "-i", "b.png", "-o", "o.png"},
       "inputs of different sizes"},
      {{"render", "lumalift", "-i", "a.png", "-i", "a.png", "-o", "o.png"}, "takes 1 input"},
      {{"render", "frostpane", "-i", "a.png", "-o", "o.png"},
       "Glass Texture is a transition and takes 2 inputs (-i A -i B), not 1"},
      {{"render", "matte", "-i", "a.png", "-o", "o.png"}, "takes 2 inputs (-i A -i B), not 1"},
      {{"render", "lumalift", "-i", "a.png", "--frames", "2", "-o", "o.png"}, "pattern"},
      {{"render", "lumalift", "-i", "two/%d.png", "--frames", "2", "-o", "o%d.png"}, "--frames"},
      {{"render", "lumalift", "-i", "a.png", "--frames", "0", "-o", "o%d.png"}, "--frames"},
      {{"render", "lumalift", "-i", "a%s.png", "-o", "o.png"}, "bad pattern"},
      {{"render", "lumalift", "-i", "testcard:0x2", "-o", "o.png"}, "bad test card"},
      {{"render", "lumalift", "-i", "a.png", "-o", "nodir/o.png"}, "cannot write nodir/o.png"},
      {{"icon", fixture, "-e", "2", "-o", "o.png"}, "has no icon"},
      {{"render", "lumalift", "-i", "a.png"}, "--output is required"},
      {{"render", "lumalift", "-i", "a.png", "-o", "o.png", "--dialog", "OK"},
       "--dialog is for an effect with a dialog of its own; Adjust Brightness takes its "
       "parameters with -k"},
      {{"render", "freeze", "-i", "a.png", "-o", "o.png", "--dialog", "OK"},
       "Freeze Frame has no parameters"},
      {{"render", "invert", "-i", "a.png", "-o", "o.png", "-k", "1=1"},
       "Invert has a dialog of its own: set it with --dialog"},
      {{"render", "invert", "-i", "a.png", "-o", "o.png", "--dialog", "Alpha=on,OK"},
       "no control 'Alpha' in the dialog \"INVERT\": it has Red Channel, Green Channel, Blue "
       "Channel, Alpha Channel, OK, Cancel"},
      {{"render", "invert", "-i", "a.png", "-o", "o.png", "--dialog", "Red Channel=yes"},
       "Red Channel is a check box: =on or =off"},
      {{"render", "invert", "-i", "a.png", "-o", "o.png", "--dialog", "Red Channel"},
       "Red Channel is a check box"},
      {{"render", "invert", "-i", "a.png", "-o", "o.png", "--dialog", "OK=on"}, "OK is a button"},
      {{"render", "invert", "-i", "a.png", "-o", "o.png", "--dialog", "-1=on"}, "is a label"},
      {{"render", "invert", "-i", "a.png", "-o", "o.png", "--dialog", "OK,Red Channel=on"},
       "the dialog was closed by 'OK' before it"},
      {{"render", "invert", "-i", "a.png", "-o", "o.png", "--dialog", "OK,,Cancel"},
       "bad dialog script"},
      {{"render", "loop", "-i", "a.png", "-o", "o.png", "--dialog", "Number of Frame,OK"},
       "Number of Frame is a field: give it a value"},
  };
  for (const BadCase& c : cases) {
    // The command line is put together for the failure messages, since the table gives its cases
    // no names.
    std::string line;
    for (const std::string& arg : c.args) line += arg + " ";
    const Result run = Run(c.args);
    EXPECT_NE(run.exit, 0) << line;
    EXPECT_TRUE(run.err.starts_with("zemlo: ")) << line << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << line << "\n" << run.err;
    // As the message is already known to start with zemlo:, the text is not empty, and this holds
    // just when its single newline is at the end.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << line << "\n" << run.err;
    EXPECT_LT(run.err.size(), 400u) << line;  // outside input is quoted cut short
    // The comparison runs after each case, so a stray file is reported with the command that first
    // left it, though the cases after it fail as well.
    EXPECT_EQ(Listing(work), before) << line;
  }
}

TEST_F(Zemlo, CtrlCStopsTheRenderAndSaysWhere) {
  fs::create_directory(work / "s");
  // A million frames keep the render busy far longer than the test takes to send its signal, so
  // the run cannot finish by itself first.
  const pid_t pid = Spawn({"render", "lumalift", "-i", "testcard:640x480", "--frames", "1000000",
                           "-o", "s/%07d.png", "-k", "1=0:-100,1000:100"});
  // The time limit keeps the test from waiting forever if zemlo fails before it writes a frame;
  // the checks on its message then report the failure.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The first frame on disk proves that rendering has begun, so the interrupt lands in the middle
  // of the work and not during start-up.
  while (!fs::exists(work / "s" / "0000000.png") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  kill(pid, SIGINT);
  // Waiting for the process to end comes before the directory is listed, as files could still
  // change while it runs.
  const Result run = Wait(pid);
  // Wait turns death by a signal into 128 plus its number, 130 for SIGINT, which is nonzero too.
  // The message checked below is what tells an orderly stop from a killed process.
  EXPECT_NE(run.exit, 0);
  int stopped = -1;
  // The return value 1 means that the text before the number matched and the number was read into
  // stopped, which the listing below depends on.
  ASSERT_EQ(std::sscanf(run.err.c_str(), "zemlo: stopped at frame %d of 1000000", &stopped), 1)
      << run.err;
  std::set<std::string> written = {"s"};
  // If zemlo says it stopped at frame 3, frames 0, 1 and 2 must be there and 3 must not. The
  // directory s is in the set because Listing names directories as well as files.
  for (int i = 0; i < stopped; ++i) written.insert(Numbered("s/%07d.png", i));
  EXPECT_EQ(Listing(work), written);  // the frames before, whole, and nothing else
}

TEST_F(Zemlo, DescribesPlugins) {
  const std::string fixture = harness::FixturePlugin();
  // Each pair is a command line and pieces of text that its output must contain. Where a piece
  // includes runs of spaces or a line end, it also pins the column layout, so changing the widths
  // of the printed table breaks these cases.
  const std::pair<std::vector<std::string>, std::vector<const char*>> cases[] = {
      {{"list"},
       {"lumalift.vfx", "1  Adjust Brightness", "video effect, 1 input, in place",
        "This video effect will adjust the brightness of the video.", "contrast.vfx"}},
      {{"list", fixture}, {"2  No Icon", "transition, 2 inputs, to dest"}},
      {{"about", "lumalift"}, {"Video Brightness.\n\n"}},
      {{"params", "lumalift"}, {"\"Adjust Brightness\"", "\"Brightness\"", "-100", "100"}},
      {{"params", fixture, "--effect", "2"}, {"\"Fixture Dialog\"", "\"Float\"", "float"}},
      {{"params", "invert"},
       {"own dialog \"INVERT\": 141 x 87 at 0, 0, 8-point \"MS Sans Serif\"",
        "WS_POPUP WS_VISIBLE WS_CAPTION WS_SYSMENU DS_MODALFRAME DS_SETFONT\n",
        "1010  button  \"Red Channel\"", "5, 18     64 x 10  BS_AUTOCHECKBOX WS_TABSTOP",
        "Blue Channel\"         5, 52     64 x 10  BS_AUTOCHECKBOX WS_TABSTOP         checked\n",
        "Alpha Channel\"        5, 69     64 x 10  BS_AUTOCHECKBOX WS_TABSTOP         unchecked\n",
        "BS_DEFPUSHBUTTON WS_TABSTOP", "SS_RIGHT WS_GROUP",
        "every control is also WS_CHILD and WS_VISIBLE"}},
      {{"params", "loop"},
       {"own dialog \"LOOPING\": 149 x 56 at 20, 30", "89, 25    50 x 14  BS_PUSHBUTTON",
        "\"Number of Frame:\"     7, 7      65 x 10  SS_LEFT WS_GROUP", "1000  edit    \"\"",
        "WS_BORDER WS_TABSTOP ES_AUTOHSCROLL \"10\"\n"}},
  };
  for (const auto& [args, texts] : cases) {
    const Result run = Run(args);
    EXPECT_EQ(run.exit, 0) << args[0] << ": " << run.err;
    // The pieces are searched for one by one from the start of the output, so their order and what
    // stands between them are not checked.
    for (const char* text : texts) EXPECT_NE(run.out.find(text), std::string::npos) << text;
  }
}

TEST_F(Zemlo, DemoWritesAGalleryOfEveryEffect) {
  const Result run = Run({"demo", "-o", "demo"});
  ASSERT_EQ(run.exit, 0) << run.err;
  const std::string page = Slurp(work / "demo" / "index.html");
  EXPECT_NE(page.find("Adjust Brightness"), std::string::npos);
  // Some effects are shown more than once (the titles in several styles): each counts once.
  EXPECT_NE(page.find("32 effects of 24 plug-ins in 38 renderings"), std::string::npos);
  EXPECT_NE(page.find("src=\"lumalift-1-9.png\""), std::string::npos);
  size_t images = 0;
  // Moving at past the five characters of src=" puts it on the file name, and the next search
  // starts from there. Without that step the loop would find the same image again and never end.
  for (size_t at = page.find("src=\""); at != std::string::npos; at = page.find("src=\"", at)) {
    at += 5;
    const std::string name = page.substr(at, page.find('"', at) - at);
    // The page must not point at an image that was not written, so the names are taken from the
    // HTML itself and looked up beside it.
    EXPECT_TRUE(fs::exists(work / "demo" / name)) << name;
    ++images;
  }
  EXPECT_GE(images, 2u + 2u * 4);  // the inputs, and an icon and three results per effect
  // The transitions at their defaults (a), then with the light or the displacement moving (b).
  for (const char* name : {"frostpane-1a-0.png", "emboss-1b-5.png", "displace-2b-9.png",
                           "displace-1a-9.png", "matte-1-0.png"})
    EXPECT_NE(page.find(std::string("src=\"") + name), std::string::npos) << name;
  // The file names end in the frame number, so this is frame 9 of the rendering.
  const Png result = ReadPng(work / "demo" / "lumalift-1-9.png");
  EXPECT_EQ(result.width, 320u);
  EXPECT_EQ(result.height, 240u);

  // The clip moves: what shows frame 0 of it at frame 9 is the test card itself, and reversed
  // frame 0 (clip frame 9) is not.
  const Png card = ReadPng(work / "demo" / "input-a.png");
  // All three lead back to frame 0 of the ten-frame clip: freezing holds it, reversing gives 9 - 9
  // = 0, and a loop of three frames gives 9 mod 3 = 0.
  for (const char* frozen : {"freeze-1-9.png", "freeze-2-9.png", "loop-1-9.png"})
    EXPECT_EQ(ReadPng(work / "demo" / frozen).pixels, card.pixels) << frozen;
  EXPECT_NE(ReadPng(work / "demo" / "freeze-2-0.png").pixels, card.pixels);
  // In the loop of three, frame 5 shows clip frame 5 mod 3 = 2, which has moved on from the test
  // card. Without this a loop stuck on frame 0 would pass.
  EXPECT_NE(ReadPng(work / "demo" / "loop-1-5.png").pixels, card.pixels);
  for (const char* shown :
       {"Red Channel=on, Green Channel=off", "Number of Frame=3, OK", "interlaced",
        "src=\"invert-1a-5.png\"", "src=\"invert-1b-5.png\"", "src=\"linedouble-2-9.png\""})
    EXPECT_NE(page.find(shown), std::string::npos) << shown;
  // Repeating the even field gives pairs of equal lines on an interlaced picture that has none.
  const Png doubled = ReadPng(work / "demo" / "linedouble-1-5.png");
  for (uint32_t y = 0; y + 1 < doubled.height; y += 2)
    for (uint32_t x = 0; x < doubled.width; ++x)
      ASSERT_EQ(doubled.at(x, 239 - y), doubled.at(x, 238 - y)) << x << "," << y;
}

// callback.dll, as the plug-ins and zemlo reach it.
struct CallbackModule {
  // The module stays loaded for as long as this object lives. Tests declare it first, so the
  // function pointers taken from it remain valid until the test ends.
  HMODULE module = LoadLibraryA((harness::BinDir() + "callback.dll").c_str());
  ~CallbackModule() { FreeLibrary(module); }
  // For the functions named Host..., which the library exports directly. The caller names the
  // function type, and nothing checks that it fits the export.
  template <class Proc>
  Proc Export(const char* name) const {
    return reinterpret_cast<Proc>(GetProcAddress(module, name));
  }
  // The callbacks are reached in two steps: the exported GetCallBackProcAddress is looked up
  // first, and it is then asked for the callback by name.
  template <class Proc>
  Proc Callback(const char* name) const {
    return reinterpret_cast<Proc>(
        Export<GetCallBackProcAddressProc>("GetCallBackProcAddress")(name));
  }
};

// Copies a block out as 32-bit words, so that a test can compare it after the block itself has
// been replaced. The lock is held just for the copy, and bytes beyond the last whole word are left
// out.
std::vector<uint32_t> Words(HGLOBAL block) {
  const auto* words = static_cast<const uint32_t*>(GlobalLock(block));
  std::vector<uint32_t> copy(words, words + GlobalSize(block) / 4);
  GlobalUnlock(block);
  return copy;
}

// Float parameters are stored in the block as their bit pattern, so F(2) is 0x40000000 and not the
// integer 2. Signed integers go through I, where -1 becomes 0xFFFFFFFF.
uint32_t F(float v) { return std::bit_cast<uint32_t>(v); }
uint32_t I(int32_t v) { return static_cast<uint32_t>(v); }

// One handle goes through a series of dialog calls, and each call either replaces the block it
// refers to or, on failure, leaves it alone. The steps build on each other, as keys set earlier
// stay in force until they are cleared.
TEST(Callback, DialogBuildsATrackPerParameterFromTablesAndUserKeys) {
  const CallbackModule callback;
  ASSERT_NE(callback.module, nullptr);
  const auto dialog = callback.Callback<SetParamsDialogProc>("SetParamsDialog");
  const auto setKeys = callback.Export<HostSetKeysProc>("HostSetKeys");
  const auto clearKeys = callback.Export<HostClearKeysProc>("HostClearKeys");
  ASSERT_TRUE(dialog && setKeys && clearKeys);
  // The tables have room for MAX_PARAMS entries, but two parameters are passed. The remaining
  // numbers are zero.
  const int32_t mins[MAX_PARAMS] = {-5, 0}, maxs[MAX_PARAMS] = {5, 10};
  const int32_t starts[MAX_PARAMS] = {-1, 2}, ends[MAX_PARAMS] = {3, 4};
  const int32_t flags[MAX_PARAMS] = {0, PARAM_FLAG_FLOAT};
  const char* const names[MAX_PARAMS] = {"Int", "Float", "", "", "", ""};
  const auto run = [&](HGLOBAL* hParams) {
    return dialog(2, mins, maxs, starts, ends, names, flags, "notice", "Title", hParams);
  };
  // The count of live blocks is taken before the first dialog and compared at the end, so a block
  // that was replaced but not freed would show.
  const size_t live = PlatformLiveBlocks();

  HGLOBAL hParams = 0;
  EXPECT_EQ(run(&hParams), 1);
  // The block starts with two words, followed by a track per parameter: the number of keys, then a
  // time and a value for each key. Without user keys a track runs from the start value at 0 to the
  // end value at 1000, so the integer track reads 2, 0, -1, 1000, 3. The total is 2 + 5 + 5 = 12
  // words.
  EXPECT_EQ(Words(hParams), (std::vector<uint32_t>{0, 2, 2, 0, I(-1), 1000, 3,  //
                                                   2, 0, F(2), 1000, F(4)}));

  // The user's keys replace the table's for their parameter; the earlier block goes.
  const HGLOBAL first = hParams;
  const int32_t times[] = {0, 400, 1000};
  const double values[] = {0.5, -1.25, 7};
  // Parameters are counted from 0 here, so 1 is the float one. The values are handed over as
  // doubles and stored as floats; its track grows to 1 + 3 x 2 = 7 words while the integer track
  // keeps its table values.
  setKeys(1, 3, times, values);
  EXPECT_EQ(run(&hParams), 1);
  EXPECT_NE(hParams, first);
  // A size of 0 shows that the old handle no longer refers to a block, so the dialog itself frees
  // what it replaces.
  EXPECT_EQ(GlobalSize(first), 0u);
  EXPECT_EQ(Words(hParams), (std::vector<uint32_t>{0, 2, 2, 0, I(-1), 1000, 3,  //
                                                   3, 0, F(0.5f), 400, F(-1.25f), 1000, F(7)}));
  const int32_t ends2[] = {0, 1000};
  const double intValues[] = {-5, 5};
  // Keys set for parameter 0 must not disturb those set earlier for parameter 1, which the second
  // half of the expected block confirms.
  setKeys(0, 2, ends2, intValues);
  EXPECT_EQ(run(&hParams), 1);
  EXPECT_EQ(Words(hParams), (std::vector<uint32_t>{0, 2, 2, 0, I(-5), 1000, 5,  //
                                                   3, 0, F(0.5f), 400, F(-1.25f), 1000, F(7)}));

  // A block that cannot be made leaves the instance's block as it was.
  const std::vector<uint32_t> kept = Words(hParams);
  const HGLOBAL held = hParams;
  // The failure is switched on for this single dialog call and off again before the test makes
  // further blocks.
  PlatformFailAllocations(0, 1);
  EXPECT_EQ(run(&hParams), 0);
  PlatformFailAllocations(0, 0);
  // Handle and contents are both compared: a dialog that freed the old block before it had the new
  // one would break here.
  EXPECT_EQ(hParams, held);
  EXPECT_EQ(Words(hParams), kept);

  clearKeys();
  EXPECT_EQ(run(&hParams), 1);
  // Word 4 is the first value of the integer track, after two header words, the key count and the
  // time. It is back at the table's -1, so the user keys of -5 and 5 are gone.
  EXPECT_EQ(Words(hParams)[4], I(-1));
  // GlobalFree returns null on success. The last block belongs to the caller, and it must be freed
  // before the live blocks are counted.
  EXPECT_EQ(GlobalFree(hParams), 0u);
  EXPECT_EQ(PlatformLiveBlocks(), live);

  // The record still describes the latest dialog call, even though the block that call produced
  // has been freed.
  const HostDialogCall* call = callback.Export<HostLastDialogProc>("HostLastDialog")();
  EXPECT_EQ(call->paramCount, 2);
  EXPECT_STREQ(call->paramNames[1], "Float");
  EXPECT_STREQ(call->title, "Title");
  EXPECT_EQ(call->paramFlags[1], PARAM_FLAG_FLOAT);
}

TEST(Callback, ProgressGoesToTheHandlerAndTestAbortAnswersTheFlag) {
  const CallbackModule callback;
  // The handler is passed as a plain function pointer, so its lambda cannot capture anything. A
  // static vector is how it can still reach the reports.
  static std::vector<std::pair<int32_t, int32_t>> reports;
  callback.Export<HostSetProgressHandlerProc>("HostSetProgressHandler")(
      [](int32_t current, int32_t total) {
    reports.emplace_back(current, total);
    return 0;
  });
  const auto progress = callback.Callback<ProgressIndicateProc>("ProgressIndicate");
  const auto testAbort = callback.Callback<TestAbortProc>("TestAbort");
  const auto setAbort = callback.Export<HostSetAbortProc>("HostSetAbort");
  ASSERT_TRUE(progress && testAbort && setAbort);
  progress(3, 10);
  EXPECT_EQ(reports, (std::vector<std::pair<int32_t, int32_t>>{{3, 10}}));
  // The answer is read before, during and after the flag is set, because it must follow the flag
  // both ways and not stay on once an abort was asked for.
  EXPECT_EQ(testAbort(), 0);
  setAbort(1);
  EXPECT_NE(testAbort(), 0);
  setAbort(0);
  EXPECT_EQ(testAbort(), 0);
}

// VEffGetFrameProc hands out frames of an open clip, whole, and nothing else.
TEST(Callback, GetFrameFillsOnlyWithAFrameOfTheClip) {
  // The clip is served by a small fetch function that counts its calls, so the test sees both what
  // the caller received and whether the clip's owner was asked at all.
  const CallbackModule callback;
  const auto getFrame = callback.Callback<VEffGetFrameProc>("VEffGetFrameProc");
  const auto open = callback.Export<HostOpenClipProc>("HostOpenClip");
  const auto close = callback.Export<HostCloseClipProc>("HostCloseClip");
  ASSERT_TRUE(getFrame && open && close);
  // Frame f of a 3 x 2 clip of 4 frames: every pixel 100 + f; frame 2 cannot be read.
  const HostFetchFrameProc fetch = [](void* user, int32_t frame, uint32_t* buffer) -> int32_t {
    ++*static_cast<int*>(user);
    // A failed fetch returns before it touches the buffer, so the buffer must reach the caller of
    // getFrame unchanged.
    if (frame == 2) return 0;
    std::fill(buffer, buffer + 6, 100u + uint32_t(frame));
    return 1;
  };
  int fetches = 0;
  const int32_t clip = open(4, 3, 2, fetch, &fetches);
  // A second clip with a single frame shares the counter. Frame 1 exists in the first clip but not
  // here, which shows that the range is checked against the clip that was named.
  const int32_t other = open(1, 3, 2, fetch, &fetches);
  EXPECT_NE(clip, 0);
  EXPECT_NE(other, clip);
  // A clip without a fetch function cannot deliver frames, so opening it gives 0, the value that
  // valid clips do not have.
  EXPECT_EQ(open(4, 3, 2, nullptr, nullptr), 0);
  std::vector<uint32_t> buffer(6, 7);
  // A refused request has the result 0 and the pixel 7, the filler put in before each call, which
  // proves that nothing was written. The refusals cover frames outside the clip, swapped or wrong
  // sizes, a null buffer, an unknown clip and a fetch that fails.
  const struct {
    int32_t frame, width, height, context;
    bool null;
    int32_t result;
    uint32_t pixel;
  } cases[] = {
      {0, 3, 2, clip, false, 1, 100}, {3, 3, 2, clip, false, 1, 103},
      {4, 3, 2, clip, false, 0, 7},   {-1, 3, 2, clip, false, 0, 7},
      {1, 2, 3, clip, false, 0, 7},   {1, 3, 1, clip, false, 0, 7},
      {1, 3, 2, clip, true, 0, 7},    {1, 3, 2, clip + other + 1, false, 0, 7},
      {2, 3, 2, clip, false, 0, 7},   {0, 3, 2, other, false, 1, 100},
      {1, 3, 2, other, false, 0, 7},
  };
  for (const auto& c : cases) {
    // The buffer is refilled for each case, or pixels from an earlier success would hide a partial
    // write or look like one.
    std::fill(buffer.begin(), buffer.end(), 7u);
    EXPECT_EQ(getFrame(c.frame, 0, c.null ? nullptr : buffer.data(), c.width, c.height, c.context),
              c.result)
        << c.frame;
    for (uint32_t p : buffer) EXPECT_EQ(p, c.pixel) << c.frame;
  }
  // The four are frames 0 and 3 of the first clip, its unreadable frame 2, and frame 0 of the
  // second. The other seven requests are turned down without a call to fetch.
  EXPECT_EQ(fetches, 4);  // asked only for frames inside a clip, at its size
  close(clip);
  // The same request succeeded in the first case, so closing the clip is the one reason for the
  // refusal.
  EXPECT_EQ(getFrame(0, 0, buffer.data(), 3, 2, clip), 0);
  close(other);
}

}  // namespace

namespace {

// Titles: the style after the tracks as ZEMLO's dialog writes it, a transparent result alone or
// composited over a background.
TEST_F(Zemlo, RendersTitlesAloneOrOverABackground) {
  // Without an input picture the canvas comes from --size. The backslash and n reach zemlo as two
  // characters, and it turns them into a line break.
  Result run = Run({"render", "titles", "--text", "Zem\\nlo", "--size", "64x48", "-o", "alone.png",
                    "-k", "Size=30", "--color", "00FF00"});
  ASSERT_EQ(run.exit, 0) << run.err;
  const Png alone = ReadPng(work / "alone.png");
  ASSERT_EQ(alone.width, 64u);
  ASSERT_EQ(alone.height, 48u);
  size_t opaque = 0, clear = 0;
  // Solid pixels must have exactly the text colour, and untouched ones must be zero in all four
  // bytes. Antialiased edges fall into neither count, so the limits below are loose and do not
  // depend on the exact shape of the letters.
  for (uint32_t p : alone.pixels) {
    if (p >> 24 == 255) {
      ++opaque;
      EXPECT_EQ(p, 0xFF00FF00u);
    }
    if (p == 0) ++clear;
  }
  EXPECT_GT(opaque, 20u);
  EXPECT_GT(clear, alone.pixels.size() / 2);

  WritePng(work / "blue.png", Filled(64, 48, 0xFF0000FF));
  // The size is not given here but comes from blue.png, which has the same 64 x 48 pixels as the
  // title alone. That is what lets the loop compare the two pictures index by index.
  run = Run({"render", "titles", "-i", "blue.png", "--text", "Zem\\nlo", "-o", "over.png", "-k",
             "Size=30", "--color", "00FF00"});
  ASSERT_EQ(run.exit, 0) << run.err;
  const Png over = ReadPng(work / "over.png");
  for (size_t i = 0; i < over.pixels.size(); ++i) {
    const uint32_t a = alone.pixels[i] >> 24;
    // The background is opaque, so the result must be as well, even under half-covered edges. The
    // colour of those edges is not checked here.
    EXPECT_EQ(over.pixels[i] >> 24, 255u);
    if (a == 0) {
      EXPECT_EQ(over.pixels[i], 0xFF0000FFu);
    } else if (a == 255) {
      EXPECT_EQ(over.pixels[i], 0xFF00FF00u);
    }
  }

  // Alignment, font and style reach the plug-in; effect 2 expands the frame number per frame.
  std::set<std::vector<uint32_t>> looks;
  // A set keeps equal pictures once, so a size of 6 at the end means that no two of the six option
  // lists drew the same thing. The text has a long and a short line, as alignment shows best when
  // the lines differ in width.
  for (const std::vector<std::string>& extra : {std::vector<std::string>{},
                                                {"--justify", "left"},
                                                {"--justify", "right"},
                                                {"--bold"},
                                                {"--italic"},
                                                {"--font", "Liberation Serif"}}) {
    std::vector<std::string> args = {"render", "titles", "--text", "Wide line\\ni",
                                     "--size", "96x48",  "-o",     "look.png",
                                     "-k",     "Size=25"};
    args.insert(args.end(), extra.begin(), extra.end());
    run = Run(args);
    ASSERT_EQ(run.exit, 0) << run.err;
    looks.insert(ReadPng(work / "look.png").pixels);
  }
  EXPECT_EQ(looks.size(), 6u);
  // The text &F is replaced by the frame number, so two frames of a title that is otherwise still
  // must differ.
  run = Run({"render", "titles", "-e", "2", "--text", "&F", "--size", "48x32", "-n", "2", "-o",
             "f%d.png", "-k", "Size=40"});
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_NE(ReadPng(work / "f0.png").pixels, ReadPng(work / "f1.png").pixels);

  struct Case {
    std::vector<std::string> args;
    std::string message;
  } errors[] = {
      {{"render", "titles", "-o", "x.png"}, "takes its text from --text"},
      {{"render", "titles", "--text", "a", "-o", "x.png"}, "needs --size WxH"},
      {{"render", "titles", "--text", "a", "--size", "8y8", "-o", "x.png"}, "bad size 8y8"},
      {{"render", "titles", "--text", "a", "--size", "8x8", "--justify", "up", "-o", "x.png"},
       "bad justify up"},
      {{"render", "titles", "--text", "a", "--size", "8x8", "--color", "12345", "-o", "x.png"},
       "bad colour 12345"},
      {{"render", "titles", "--text", "a", "--size", "8x8", "--font", std::string(40, 'f'), "-o",
        "x.png"},
       "a face name of 1 to 31 characters"},
      {{"render", "titles", "-i", "blue.png", "--text", "a", "--size", "8x8", "-o", "x.png"},
       "is not the size of blue.png"},
      {{"render", "lumalift", "-i", "blue.png", "--text", "a", "-o", "x.png"}, "are for titles"},
      {{"render", "titles", "--bold", "--size", "8x8", "-o", "x.png"}, "go with --text"},
  };
  for (const Case& c : errors) {
    run = Run(c.args);
    // These errors are held to the exit code 1 exactly, which also rules out a crash, since Wait
    // reports death by a signal as 128 or more.
    EXPECT_EQ(run.exit, 1) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(work / "x.png")) << c.message;
  }
}

// The title over a background that is not opaque: the over operator on straight alpha, checked
// pixel by pixel against the title alone, over a clear, a half-transparent and an opaque one.
TEST_F(Zemlo, TitlesGoOverTransparentBackgrounds) {
  // Both kinds of run get the same text and size from this list. The title alone then tells the
  // coverage of each pixel in the composited picture.
  const std::vector<std::string> style = {"--text", "Zemlo", "-k", "Size=40"};
  std::vector<std::string> args = {"render", "titles", "--size", "48x32", "-o", "alone.png"};
  args.insert(args.end(), style.begin(), style.end());
  Result run = Run(args);
  ASSERT_EQ(run.exit, 0) << run.err;
  const Png alone = ReadPng(work / "alone.png");
  size_t edges = 0;
  // Counts the partly covered pixels; the comparison adds 0 or 1. Too few of them would leave the
  // blending below almost untested.
  for (uint32_t p : alone.pixels) edges += (p >> 24) > 0 && (p >> 24) < 255;
  ASSERT_GT(edges, 10u);  // the antialiased edges are where straight and premultiplied part

  // The reference result for a title pixel t over a background pixel b. The alpha is at + ab * (1
  // - at), and each colour is the average of the two weighted by their share of it. The division
  // by a gives straight alpha back.
  const auto over = [](uint32_t t, uint32_t b) {
    const double at = (t >> 24) / 255.0, ab = (b >> 24) / 255.0, a = at + ab * (1 - at);
    // Where both pixels are clear the division below would be by zero, and the result is defined
    // as 0.
    if (a == 0) return 0u;
    uint32_t pixel = uint32_t(std::lround(a * 255)) << 24;
    for (int shift : {16, 8, 0}) {
      // The colour is divided by the unrounded alpha, not by the byte stored above, so the
      // rounding of one does not leak into the other.
      const double c = ((t >> shift & 255) * at + (b >> shift & 255) * ab * (1 - at)) / a;
      pixel |= uint32_t(std::floor(c + 0.5)) << shift;
    }
    return pixel;
  };
  // The third background has three different colour bytes and a low alpha, so mixed-up channels
  // show as well as a wrong weighting.
  for (const uint32_t background : {0x00000000u, 0x80FF0000u, 0x3F2040C0u, 0xFF0000FFu}) {
    WritePng(work / "back.png", Filled(48, 32, background));
    args = {"render", "titles", "-i", "back.png", "-o", "over.png"};
    args.insert(args.end(), style.begin(), style.end());
    run = Run(args);
    ASSERT_EQ(run.exit, 0) << run.err;
    const Png out = ReadPng(work / "over.png");
    ASSERT_EQ(out.pixels.size(), alone.pixels.size());
    for (size_t i = 0; i < out.pixels.size(); ++i)
      ASSERT_EQ(out.pixels[i], over(alone.pixels[i], background))
          << std::hex << alone.pixels[i] << " over " << background;
  }
  // The worked values: a white edge of alpha 63 alone, and over half-transparent red.
  EXPECT_EQ(over(0x3FFFFFFF, 0), 0x3FFFFFFFu);
  // The title has alpha 63 / 255 = 0.247 and the background 128 / 255 = 0.502, so the result has
  // 0.247 + 0.502 x 0.753 = 0.625. Red adds nothing to green, which leaves 255 x 0.247 / 0.625 =
  // 100.8, rounded to 101. Without the division it would be 63.
  EXPECT_EQ(over(0x3FFFFFFF, 0x80FF0000) >> 8 & 255, 101u);
}

// Options name their values whatever the case, as keys and dialog steps do; a text longer than
// titles draws says so.
TEST_F(Zemlo, TitleOptionsIgnoreCaseAndLongTextsAreCut) {
  // The two lines of text differ in width, so the alignment affects the picture, and the three
  // spellings have to give identical pixels.
  std::vector<std::vector<uint32_t>> looks;
  for (const char* justify : {"left", "LEFT", "Left"}) {
    const Result run = Run({"render", "titles", "--text", "a\\nbbbb", "--size", "48x32",
                            "--justify", justify, "-o", "j.png", "-k", "Size=25"});
    ASSERT_EQ(run.exit, 0) << justify << ": " << run.err;
    looks.push_back(ReadPng(work / "j.png").pixels);
  }
  EXPECT_EQ(looks[1], looks[0]);
  EXPECT_EQ(looks[2], looks[0]);

  // The limit is 999 characters after line breaks are converted: 997 letters and two breaks fit,
  // though 1001 characters were typed. The last text ends in a letter that takes two bytes in
  // UTF-8, and the count of 1000 shows that characters are counted and not bytes.
  const struct {
    std::string text;
    std::string warning;
  } texts[] = {
      {std::string(999, 'x'), ""},
      {std::string(1000, 'x'), "zemlo: the text has 1000 characters; titles draws the first 999\n"},
      {std::string(997, 'x') + "\\n\\n", ""},  // the line breaks are a character each
      {std::string(999, 'x') + "\u00e9", "zemlo: the text has 1000 characters"},
  };
  for (const auto& t : texts) {
    const Result run =
        Run({"render", "titles", "--text", t.text, "--size", "8x8", "-o", "t.png"});
    ASSERT_EQ(run.exit, 0) << run.err;
    // A text that fits must leave stderr empty. For the others the start is compared, as the last
    // entry gives just the first part of its warning.
    if (t.warning.empty())
      EXPECT_EQ(run.err, "");
    else
      EXPECT_TRUE(run.err.starts_with(t.warning)) << run.err;
    // Whatever is printed must be a single line; the empty case is spelled out because there is no
    // newline to find.
    EXPECT_EQ(run.err.find('\n'), run.err.empty() ? std::string::npos : run.err.size() - 1);
  }
}

TEST(Callback, TheDialogWritesTheBlockTailAfterTheTracks) {
  const CallbackModule callback;
  const auto dialog = callback.Callback<SetParamsDialogProc>("SetParamsDialog");
  const auto setTail = callback.Export<HostSetBlockTailProc>("HostSetBlockTail");
  ASSERT_TRUE(dialog && setTail);
  const int32_t zeros[MAX_PARAMS] = {}, starts[MAX_PARAMS] = {7};
  const char* const names[MAX_PARAMS] = {"One", "", "", "", "", ""};
  // The zero byte in the middle shows that the tail is copied by length and not as a C string.
  // With the closing zero it is 12 bytes long.
  const char tail[] = "style\0bytes";
  setTail(tail, sizeof tail);
  HGLOBAL hParams = 0;
  ASSERT_EQ(dialog(1, zeros, zeros, starts, starts, names, zeros, "", "T", &hParams), 1);
  // One parameter with two keys takes 2 + 1 + 2 x 2 = 7 words, or 28 bytes, and the tail follows
  // at once, which makes 40 bytes.
  ASSERT_EQ(GlobalSize(hParams), 7 * 4 + sizeof tail);
  const auto* bytes = static_cast<const char*>(GlobalLock(hParams));
  EXPECT_EQ(std::memcmp(bytes + 7 * 4, tail, sizeof tail), 0);
  GlobalUnlock(hParams);
  // The tail stays set from one dialog to the next, so it has to be withdrawn explicitly. The
  // second dialog replaces the block through the same handle, and its size drops back to 28 bytes.
  setTail(nullptr, 0);
  ASSERT_EQ(dialog(1, zeros, zeros, starts, starts, names, zeros, "", "T", &hParams), 1);
  EXPECT_EQ(GlobalSize(hParams), 7u * 4);
  GlobalFree(hParams);
}

}  // namespace
