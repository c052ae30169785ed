// The user's settings from win.ini and the clock the titles read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform.h"

namespace {

namespace fs = std::filesystem;

// Sets or unsets an environment variable while it lives.
class Env {
 public:
  // The old value is copied into a string before the change, because setenv and unsetenv may
  // invalidate what getenv returned. Only the pointer to the name is kept, so the name must
  // outlive the object; the tests pass literals.
  Env(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  // A variable that was not set before is unset again rather than left empty, which keeps "unset"
  // and "empty" apart for the next test.
  ~Env() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class Profile : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the six X's in place, so it needs a mutable buffer, and
    // the path is taken from root only afterwards.
    std::string root = (fs::temp_directory_path() / "profile_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(root.data()), nullptr);
    dir_ = root;
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Makes the missing parent directories first. An existing file is truncated and keeps its inode.
  // The temporary stream closes at the end of its statement, so the text is in the file before the
  // path is returned.
  fs::path Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    return path;
  }
  // Checks on every call that the returned count is the length of the string without its
  // terminator: "morning" with a size of 5 gives "morn" and 4. The '#' filling keeps leftover zero
  // bytes from passing for a terminator. size must not exceed the 64 bytes of the buffer.
  static std::string String(const char* section, const char* key, const char* fallback,
                            DWORD size = 64) {
    char out[64];
    std::memset(out, '#', sizeof out);
    const DWORD n = GetProfileStringA(section, key, fallback, out, size);
    EXPECT_EQ(n, std::strlen(out)) << key;
    return out;
  }
  fs::path dir_;
};

TEST_F(Profile, SectionsAndKeysMatchWhateverTheirCase) {
  // The text sets traps: iDate also stands in an earlier section and twice in the wanted one, and
  // blanks surround the section name, the key and the value.
  const fs::path ini = Write(dir_ / "win.ini",
                             "; regional settings\r\n"
                             "[windows]\r\n"
                             "iDate=7\r\n"
                             "[ INTL ]\r\n"
                             "  iDate = 2  \r\n"
                             "sDate=-\r\n"
                             "iDate=1\r\n"
                             "sTime=\".\"\r\n"
                             "s1159=morning\r\n"
                             "iTime=12abc\r\n"
                             "iLZero=-3\r\n"
                             "iCountry=x1\r\n"
                             "empty=\r\n");
  Env profile("ZEMLO_PROFILE", ini.string());
  // Number parsing stops at the first character that doesn't fit, so 12abc is 12 and x1 is 0. A
  // negative value in the file gives 0, and a key with an empty value gives 0 too. The fallback is
  // for a missing key or section, and a negative one comes back converted to UINT.
  struct IntCase {
    const char *section, *key;
    INT fallback;
    UINT want;
  } ints[] = {
      {"intl", "iDate", 0, 2},  // the first key of the first matching section
      {"Intl", "IDATE", 0, 2},
      {"intl", "iTime", 5, 12},
      {"intl", "iLZero", 5, 0},
      {"intl", "iCountry", 5, 0},
      {"intl", "empty", 5, 0},
      {"intl", "missing", 9, 9},
      {"nowhere", "iDate", -1, UINT(-1)},
  };
  for (const IntCase& c : ints)
    EXPECT_EQ(GetProfileIntA(c.section, c.key, c.fallback), c.want) << c.section << "." << c.key;

  EXPECT_EQ(String("intl", "sDate", "/"), "-");
  EXPECT_EQ(String("INTL", "sTime", ":"), ".");  // the quotes go
  EXPECT_EQ(String("intl", "s1159", "AM"), "morning");
  EXPECT_EQ(String("intl", "s1159", "AM", 5), "morn");  // cut to the buffer less one
  EXPECT_EQ(String("intl", "s1159", "AM", 1), "");
  EXPECT_EQ(String("intl", "s2359", "PM"), "PM");
  // The fallback is cut to the buffer just as a value from the file is.
  EXPECT_EQ(String("intl", "s2359", "PM", 2), "P");
  EXPECT_EQ(String("intl", "s2359", nullptr), "");
  EXPECT_EQ(String("intl", "empty", "x"), "");
  // With a size of 0 not even the terminator may be written.
  char untouched = '#';
  EXPECT_EQ(GetProfileStringA("intl", "sDate", "/", &untouched, 0), 0u);
  EXPECT_EQ(untouched, '#');
}

TEST_F(Profile, TheFileComesFromTheEnvironment) {
  Write(dir_ / "xdg" / "zemlo" / "win.ini", "[intl]\niDate=1\n");
  Write(dir_ / "home" / ".config" / "zemlo" / "win.ini", "[intl]\niDate=2\n");
  const fs::path named = Write(dir_ / "named.ini", "[intl]\niDate=3\n");
  // Each file holds a different iDate, so the result tells which one was read. An empty
  // ZEMLO_PROFILE or XDG_CONFIG_HOME counts as unset. A named file that is missing gives the
  // fallback 0, not the 2 from the home directory.
  struct Case {
    std::optional<std::string> profile, xdg, home;
    UINT want;
  } cases[] = {
      {named.string(), (dir_ / "xdg").string(), (dir_ / "home").string(), 3},
      {"", (dir_ / "xdg").string(), (dir_ / "home").string(), 1},
      {std::nullopt, (dir_ / "xdg").string(), (dir_ / "home").string(), 1},
      {std::nullopt, std::nullopt, (dir_ / "home").string(), 2},
      {std::nullopt, "", (dir_ / "home").string(), 2},
      {std::nullopt, std::nullopt, std::nullopt, 0},
      {(dir_ / "missing.ini").string(), std::nullopt, (dir_ / "home").string(), 0},
  };
  for (const Case& c : cases) {
    Env profile("ZEMLO_PROFILE", c.profile), xdg("XDG_CONFIG_HOME", c.xdg), home("HOME", c.home);
    EXPECT_EQ(GetProfileIntA("intl", "iDate", 0), c.want)
        << c.profile.value_or("-") << " " << c.xdg.value_or("-") << " " << c.home.value_or("-");
  }
}

// The process's peak resident memory so far, in bytes.
int64_t PeakMemory() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux reports ru_maxrss in kilobytes. The peak never falls, so a difference of two calls shows
  // only growth beyond the earlier peak.
  return int64_t(usage.ru_maxrss) * 1024;
}

// GetProfileIntA on a thread of its own, so that a lookup that blocks fails the test instead of
// hanging it; release() then frees the blocked thread and the test ends.
UINT IntOrFail(const char* key, INT fallback, const std::function<void()>& release) {
  auto lookup = std::async(std::launch::async, GetProfileIntA, "intl", key, fallback);
  if (lookup.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the lookup blocked";
    // This must come before get(), which waits without a limit for the lookup to return.
    release();
  }
  return lookup.get();
}

void SetModified(const fs::path& path, timespec when) {
  const timespec times[2] = {when, when};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST_F(Profile, OnlyARegularFileOfAtMostOneMegabyteIsRead) {
  constexpr size_t kLargest = size_t(1) << 20;
  const std::string settings = "[intl]\niDate=2\n";
  // A file of the given size: the settings, then comment lines.
  const auto sized = [&](const fs::path& path, size_t size) {
    // Each round adds at most 80 bytes, line break included. For 1048576 bytes, the 15 of the
    // settings and 13107 full lines leave one byte, which becomes a lone line break.
    std::string text = settings;
    while (text.size() < size)
      text += std::string(std::min<size_t>(size - text.size(), 80) - 1, ';') + "\n";
    return Write(path, text.substr(0, size));
  };
  // Long and with a line break, as a path may be: the warning must stay one line of sane length.
  const std::string oddName = std::string(150, 'x') + "\nwin.ini";
  const auto fifo = [&] {
    EXPECT_EQ(mkfifo((dir_ / "fifo.ini").c_str(), 0600), 0);
    return dir_ / "fifo.ini";
  };
  const auto directory = [&] {
    fs::create_directories(dir_ / "dir.ini");
    return dir_ / "dir.ini";
  };
  // A result of 7 is the fallback and means the file was refused; 2 is the value read from it.
  // make runs only when its case comes up.
  struct Case {
    const char* what;
    std::function<fs::path()> make;
    UINT want;
    bool warns;
  } cases[] = {
      {"a FIFO with no writer", fifo, 7, false},
      {"/dev/zero", [] { return fs::path("/dev/zero"); }, 7, false},
      {"a directory", directory, 7, false},
      {"one byte over 1 MB", [&] { return sized(dir_ / oddName, kLargest + 1); }, 7, true},
      {"exactly 1 MB", [&] { return sized(dir_ / "full.ini", kLargest); }, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = c.make();
    Env profile("ZEMLO_PROFILE", path.string());
    // A writer's open and close gives a reader blocked on the FIFO its end of file.
    const auto release = [&] { close(open(path.c_str(), O_WRONLY | O_NONBLOCK)); };
    // Taken after the file is made, so that building its text doesn't count as the lookup's
    // memory.
    const int64_t before = PeakMemory();
    testing::internal::CaptureStderr();
    EXPECT_EQ(IntOrFail("iDate", 7, release), c.want);
    EXPECT_EQ(IntOrFail("iDate", 7, release), c.want);  // the same file warns once
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_LT(PeakMemory() - before, int64_t(64) << 20);
    if (!c.warns) {
      EXPECT_EQ(warnings, "");
      continue;
    }
    // A single line break proves both that the second lookup stayed silent and that the one in the
    // file name was not printed raw.
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1) << warnings;
    EXPECT_TRUE(warnings.starts_with("zemlo: the profile ")) << warnings;
    // The line break in the name shows as '?', and the size is the limit of 1048576 plus one.
    EXPECT_NE(warnings.find("xx?win.ini is 1048577 bytes;"), std::string::npos) << warnings;
    EXPECT_LE(warnings.size(), 300u) << warnings;
  }
}

TEST_F(Profile, AChangedOrReplacedFileIsSeenAtTheNextLookup) {
  // Each change keeps the size and the modification time to the second: only the inode or the
  // nanoseconds of that time tell the files apart. Each case starts from a time of its own.
  timespec when = {1700000000, 100};
  const fs::path ini = dir_ / "win.ini";
  // Writing in place keeps the inode, so only the nanoseconds differ, going from 100 to 200.
  const auto editInPlace = [&] {
    Write(ini, "[intl]\niDate=2\n");
    SetModified(ini, {when.tv_sec, when.tv_nsec + 100});
  };
  // The new file gets the very same time as the old one, so only the inode differs.
  const auto renameOver = [&] {
    const fs::path next = Write(dir_ / "next.ini", "[intl]\niDate=2\n");
    SetModified(next, when);
    fs::rename(next, ini);
  };
  struct Case {
    const char* what;
    std::function<void()> change;
    UINT want;
  } cases[] = {
      {"edited in place, the nanoseconds of its time changed", editInPlace, 2},
      {"replaced by a rename", renameOver, 2},
      {"removed", [&] { fs::remove(ini); }, 9},
  };
  Env profile("ZEMLO_PROFILE", ini.string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    when.tv_sec += 10;
    Write(ini, "[intl]\niDate=1\n");
    SetModified(ini, when);
    struct stat state {};
    // A file system that rounds the time would make the edit in place look like no change at all,
    // so the test is skipped there.
    ASSERT_EQ(stat(ini.c_str(), &state), 0);
    if (state.st_mtim.tv_nsec != when.tv_nsec)
      GTEST_SKIP() << "the file system keeps no nanoseconds";
    // This lookup comes before the change so that a remembered result, if one is kept, would be
    // stale afterwards.
    EXPECT_EQ(GetProfileIntA("intl", "iDate", 9), 1u);
    c.change();
    EXPECT_EQ(GetProfileIntA("intl", "iDate", 9), c.want);
    EXPECT_EQ(GetProfileIntA("intl", "iDate", 9), c.want);
  }
}

TEST_F(Profile, LookupsFromSeveralThreadsWhileTheFileIsReplaced) {
  const fs::path ini = Write(dir_ / "win.ini", "[intl]\niDate=1\n");
  Env profile("ZEMLO_PROFILE", ini.string());
  std::vector<std::thread> readers;
  // Sized before the threads start and never resized, so the references they hold stay valid. Each
  // thread has a counter of its own and needs no lock.
  std::vector<int> wrong(4);
  for (int& count : wrong)
    readers.emplace_back([&count] {
      for (int i = 0; i < 500; ++i) {
        const UINT got = GetProfileIntA("intl", "iDate", 0);
        // The fallback 0 counts as wrong too: a reader must find the whole old file or the whole
        // new one, never a missing or partial one.
        count += got != 1 && got != 22;
      }
    });
  for (int i = 0; i < 200; ++i) {
    const fs::path next =
        Write(dir_ / "next.ini", i % 2 ? "[intl]\niDate=1\n" : "[intl]\niDate=22\n; longer\n");
    // The text is complete under another name before the rename puts it in place in one step.
    fs::rename(next, ini);
  }
  // Joined before the counters are read and before profile restores the environment.
  for (std::thread& reader : readers) reader.join();
  for (int count : wrong) EXPECT_EQ(count, 0);
}

TEST(Clock, FixedForTestsElseTheSystemTime) {
  PlatformFixClock(1, 1741183629);
  EXPECT_EQ(PlatformCurrentTime(), 1741183629);
  PlatformFixClock(1, -5);
  EXPECT_EQ(PlatformCurrentTime(), -5);
  // Ends the fixed time, so that this check and later tests get the system time.
  PlatformFixClock(0, 0);
  const int64_t now = int64_t(std::time(nullptr));
  // The two clocks are read one after the other, so a second may pass in between.
  EXPECT_LE(std::abs(PlatformCurrentTime() - now), 2);
}

}  // namespace
