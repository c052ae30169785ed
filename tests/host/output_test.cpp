// zemlo against what it finds on disk: existing outputs of every kind, signals during a write,
// plug-in names beside files of the current directory, sequences, and output over its input.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "zemlo_run.h"

namespace {

using namespace zemlo_run;

bool HasTempFile(const fs::path& dir) {
  for (const std::string& name : Listing(dir))
    if (fs::path(name).filename().string().starts_with(".zemlo-")) return true;
  return false;
}

mode_t ModeOf(const fs::path& path) {
  struct stat file {};
  EXPECT_EQ(lstat(path.c_str(), &file), 0) << path;
  return file.st_mode;
}

// What exists at the output: a symlink is written through, a regular file keeps its mode, the
// temporary file sits beside the final target and a long legal name stays legal.
TEST_F(Zemlo, ExistingOutputsAreWrittenThroughAndKeepTheirMode) {
  const Png in = Distinct(3, 2);
  WritePng(work / "in.png", in);
  fs::create_directories(work / "d" / "e");
  WritePng(work / "d" / "real.png", Filled(1, 1, 0xFF000000));
  fs::create_symlink("d/real.png", work / "link.png");
  fs::create_symlink("e/../real.png", work / "d" / "relative.png");
  fs::create_symlink("d/relative.png", work / "chain.png");
  fs::create_symlink("d/e/new.png", work / "dangling.png");
  WritePng(work / "private.png", Filled(1, 1, 0xFF000000));
  fs::permissions(work / "private.png", fs::perms::owner_read | fs::perms::owner_write);
  const std::string longName = std::string(246, 'n') + ".png";  // 250 bytes: legal

  const struct {
    std::string output;     // what -o names
    fs::path written;       // where the picture lands
    std::string stillLink;  // the symlink that must stay one, if any
  } cases[] = {
      {"link.png", "d/real.png", "link.png"},
      {"chain.png", "d/real.png", "chain.png"},
      {"dangling.png", "d/e/new.png", "dangling.png"},
      {"private.png", "private.png", ""},
      {longName, longName, ""},
      {"d/e/../fresh.png", "d/fresh.png", ""},
  };
  for (const auto& c : cases) {
    const Result run = Run({"render", "lumalift", "-i", "in.png", "-o", c.output});
    ASSERT_EQ(run.exit, 0) << c.output << ": " << run.err;
    EXPECT_EQ(ReadPng(work / c.written).pixels, in.pixels) << c.output;
    if (!c.stillLink.empty()) {
      EXPECT_TRUE(S_ISLNK(ModeOf(work / c.stillLink))) << c.stillLink;
    }
    EXPECT_FALSE(HasTempFile(work)) << c.output;
  }
  EXPECT_EQ(ModeOf(work / "private.png") & 0777, 0600u);
}

// A device or a FIFO is written as it stands, never renamed over; a socket is refused.
TEST_F(Zemlo, DevicesAndFifosAreWrittenInPlace) {
  WritePng(work / "in.png", Distinct(3, 2));
  Result run = Run({"render", "lumalift", "-i", "in.png", "-o", "/dev/null"});
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_TRUE(S_ISCHR(ModeOf("/dev/null")));

  run = Run({"render", "lumalift", "-i", "in.png", "-o", "/dev/full"});
  EXPECT_EQ(run.exit, 1);
  EXPECT_EQ(run.err, "zemlo: cannot write /dev/full: No space left on device\n");
  EXPECT_TRUE(S_ISCHR(ModeOf("/dev/full")));

  ASSERT_EQ(mkfifo((work / "fifo").c_str(), 0644), 0);
  std::string received;
  std::thread reader([&] { received = Slurp(work / "fifo"); });
  run = Run({"render", "lumalift", "-i", "in.png", "-o", "fifo"});
  reader.join();
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_TRUE(S_ISFIFO(ModeOf(work / "fifo")));
  std::ofstream(work / "received.png", std::ios::binary) << received;
  EXPECT_EQ(ReadPng(work / "received.png").pixels, Distinct(3, 2).pixels);

  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (work / "sock").string();
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  run = Run({"render", "lumalift", "-i", "in.png", "-o", "sock"});
  close(sock);
  EXPECT_EQ(run.err, "zemlo: cannot write sock: it is a socket, not a file\n");
  EXPECT_FALSE(HasTempFile(work));
}

// A signal that ends zemlo during a long write takes the temporary file with it.
TEST_F(Zemlo, SignalsDuringAWriteLeaveNoTemporaryFile) {
  for (const std::vector<int>& signals : std::vector<std::vector<int>>{
           {SIGTERM}, {SIGHUP}, {SIGINT, SIGINT}}) {  // the first Ctrl-C lets the frame finish
    const pid_t pid = Spawn({"render", "lumalift", "-i", "testcard:4000x4000", "-o", "big.png"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!HasTempFile(work) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(HasTempFile(work)) << "no write seen";
    for (int sig : signals) {
      kill(pid, sig);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const Result run = Wait(pid);
    EXPECT_EQ(run.exit, 128 + signals.back()) << run.err;
    EXPECT_EQ(Listing(work), std::set<std::string>{}) << signals[0];
  }
}

// A bare name is the plug-in beside zemlo whatever the current directory holds; a path is that
// file.
TEST_F(Zemlo, BareNamesLoadOnlyThePluginsBesideZemlo) {
  const Png in = Distinct(3, 2);
  WritePng(work / "in.png", in);
  // A planted "invert" that is another plug-in: contrast, which leaves the picture as it is.
  fs::copy_file(harness::BinDir() + "contrast.vfx", work / "invert");
  fs::create_directory(work / "loop");
  fs::create_directory(work / "titles");
  fs::create_directory(work / "lumalift.vfx");

  Result run = Run({"render", "invert", "-i", "in.png", "-o", "bare.png"});
  ASSERT_EQ(run.exit, 0) << run.err;
  const Png inverted = ReadPng(work / "bare.png");
  for (size_t i = 0; i < in.pixels.size(); ++i)
    EXPECT_EQ(inverted.pixels[i], in.pixels[i] ^ 0x00FFFFFFu);
  run = Run({"render", "./invert", "-i", "in.png", "-o", "path.png"});
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(ReadPng(work / "path.png").pixels, in.pixels);

  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"render", "loop", "-i", "in.png", "-o", "l.png"},
           {"render", "titles", "--text", "a", "--size", "8x8", "-o", "t.png"},
           {"render", "lumalift.vfx", "-i", "in.png", "-o", "b.png"},
           {"about", "loop"}}) {
    run = Run(args);
    EXPECT_EQ(run.exit, 0) << args[1] << ": " << run.err;
  }
  run = Run({"list", "invert", "loop"});
  EXPECT_NE(run.out.find("Invert"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Contrast"), std::string::npos) << run.out;
  run = Run({"--help"});
  EXPECT_NE(run.out.find("without a '/'"), std::string::npos) << run.out;
}

// Sequences start at the first number from 0 to 4 that exists, as image sequence writers number
// from 0 or 1; the output counts from 0.
TEST_F(Zemlo, SequencesStartAtTheFirstNumberFrom0To4) {
  const uint32_t colours[] = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004};
  fs::create_directories(work / "ff");
  for (int i = 0; i < 3; ++i)
    WritePng(work / "ff" / Numbered("%04d.png", i + 1), Filled(2, 2, colours[i]));
  fs::create_directories(work / "four");
  WritePng(work / "four" / "4.png", Filled(2, 2, colours[3]));
  fs::create_directories(work / "both");
  for (int i = 0; i < 2; ++i)
    WritePng(work / "both" / Numbered("%d.png", i), Filled(2, 2, colours[i]));

  const struct {
    std::string input;
    std::vector<int> shows;  // the colour of each output frame
  } cases[] = {{"ff/%04d.png", {0, 1, 2}}, {"four/%d.png", {3}}, {"both/%d.png", {0, 1}}};
  for (const auto& c : cases) {
    fs::remove_all(work / "o");
    fs::create_directory(work / "o");
    const Result run = Run({"render", "freeze", "-e", "2", "-i", c.input, "-o", "o/%d.png"});
    ASSERT_EQ(run.exit, 0) << c.input << ": " << run.err;
    EXPECT_EQ(Listing(work / "o").size(), c.shows.size()) << c.input;
    for (size_t f = 0; f < c.shows.size(); ++f)  // reversed: frames fetched from the clip too
      EXPECT_EQ(ReadPng(work / "o" / Numbered("%d.png", int(f))).pixels,
                Filled(2, 2, colours[c.shows[c.shows.size() - 1 - f]]).pixels)
          << c.input << " frame " << f;
  }
}

// Ten digits hold any frame number: the widest pattern allowed works on both sides.
TEST_F(Zemlo, PatternsOfTenDigitsWork) {
  fs::create_directories(work / "in");
  WritePng(work / "in" / "0000000001.png", Filled(2, 2, 0xFF000001));
  const Result run = Run({"render", "lumalift", "-i", "in/%010d.png", "-o", "%010d.png"});
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(ReadPng(work / "0000000000.png").pixels, Filled(2, 2, 0xFF000001).pixels);
}

// An output that is one of the input's files (by device and inode, whatever the name): refused
// where a frame still to be read would be gone by then, and nothing overwritten.
TEST_F(Zemlo, OutputOverItsOwnInputIsRefusedWhereFramesAreStillToBeRead) {
  fs::create_directories(work / "rev");
  for (int i = 0; i < 6; ++i)
    WritePng(work / "rev" / Numbered("%d.png", i),
             Filled(2, 2, harness::Argb(255, 200 - 40 * i, 0, 0)));
  fs::create_directories(work / "o");
  fs::create_hard_link(work / "rev" / "2.png", work / "o" / "0.png");
  const auto files = [&] {
    std::vector<std::string> bytes;
    for (int i = 0; i < 6; ++i) bytes.push_back(Slurp(work / "rev" / Numbered("%d.png", i)));
    return bytes;
  };
  const std::vector<std::string> before = files();
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"freeze", "-e", "2", "-i", "rev/%d.png", "-o", "rev/%d.png"},
       "Reverse Frame reads other frames: the output rev/0.png is input frame 0"},
      {{"freeze", "-e", "1", "-i", "rev/%d.png", "-o", "./rev/%d.png"}, "reads other frames"},
      {{"loop", "-i", "rev/%d.png", "-o", "rev/%d.png"}, "reads other frames"},
      {{"lumalift", "-i", "rev/%d.png", "-o", "o/%d.png"}, "the output o/0.png is input frame 2"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"render"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result run = Run(args);
    EXPECT_EQ(run.exit, 1) << c.message;
    EXPECT_TRUE(run.err.starts_with("zemlo: ")) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_EQ(files(), before) << c.message;
  }
  // Frame by frame in place, each read before it is written: allowed.
  fs::create_directories(work / "elsewhere");
  Result run = Run(
      {"render", "lumalift", "-i", "rev/%d.png", "-o", "elsewhere/%d.png", "-k", "Brightness=50"});
  ASSERT_EQ(run.exit, 0) << run.err;
  run = Run({"render", "lumalift", "-i", "rev/%d.png", "-o", "rev/%d.png", "-k", "Brightness=50"});
  ASSERT_EQ(run.exit, 0) << run.err;
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(ReadPng(work / "rev" / Numbered("%d.png", i)).pixels,
              ReadPng(work / "elsewhere" / Numbered("%d.png", i)).pixels);
  EXPECT_NE(files(), before);
}

// A sequence that fails part-way says which frames it wrote.
TEST_F(Zemlo, APartWayFailureSaysWhatWasWritten) {
  WritePng(work / "in.png", Distinct(3, 2));
  fs::create_directory(work / "p2.png");
  const Result run = Run({"render", "lumalift", "-i", "in.png", "-n", "4", "-o", "p%d.png"});
  EXPECT_EQ(run.exit, 1);
  EXPECT_EQ(run.err,
            "zemlo: cannot write p2.png: it is a directory; give a file name; stopped at frame 2 "
            "of 4; frames 0-1 written\n");
  EXPECT_EQ(Listing(work), (std::set<std::string>{"in.png", "p0.png", "p1.png", "p2.png"}));
}

}  // namespace
