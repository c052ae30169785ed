// The user's settings from win.ini and the clock the titles read.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform.h"

namespace {

namespace fs = std::filesystem;

// Sets or unsets an environment variable while it lives.
class Env {
 public:
  // The old value is copied into a string before the change, since setenv or unsetenv may
  // invalidate the pointer getenv returned. An absent value unsets the variable, while "" leaves
  // it set but empty; the tests need both.
  Env(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~Env() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the string literals passed here
  // do.
  const char* name_;
  // Empty when the variable was not set at the start, which makes the destructor unset it again
  // instead of leaving it as "".
  std::optional<std::string> old_;
};

class Profile : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so the path has to be a modifiable string, and it is
    // stored in dir_ only once the directory exists.
    std::string root = (fs::temp_directory_path() / "profile_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(root.data()), nullptr);
    dir_ = root;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a caller reads it.
    std::ofstream(path) << text;
    return path;
  }
  // The size may be from 1 to 64, the length of the local buffer. Size 0 leaves the buffer without
  // a NUL for strlen to find, so that case calls GetProfileStringA directly.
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
  // The text holds traps for the lookups: an iDate under another section, a repeated iDate, blanks
  // around names and values, and CRLF line ends.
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
  // The fallback stands in for a missing key or section only: "x1" and an empty value give 0, not
  // 5. Digits are read up to the first other character, so "12abc" gives 12, and -3 gives 0.
  for (const IntCase& c : ints)
    EXPECT_EQ(GetProfileIntA(c.section, c.key, c.fallback), c.want) << c.section << "." << c.key;

  EXPECT_EQ(String("intl", "sDate", "/"), "-");
  EXPECT_EQ(String("INTL", "sTime", ":"), ".");  // the quotes go
  EXPECT_EQ(String("intl", "s1159", "AM"), "morning");
  EXPECT_EQ(String("intl", "s1159", "AM", 5), "morn");  // cut to the buffer less one
  EXPECT_EQ(String("intl", "s1159", "AM", 1), "");
  EXPECT_EQ(String("intl", "s2359", "PM"), "PM");
  // The fallback is cut like a stored value: a size of 2 leaves room for "P" and the NUL.
  EXPECT_EQ(String("intl", "s2359", "PM", 2), "P");
  EXPECT_EQ(String("intl", "s2359", nullptr), "");
  EXPECT_EQ(String("intl", "empty", "x"), "");
  char untouched = '#';
  EXPECT_EQ(GetProfileStringA("intl", "sDate", "/", &untouched, 0), 0u);
  EXPECT_EQ(untouched, '#');
}

// Each file holds a different iDate, so the number read tells which file was used; 0 is the
// fallback when none was.
TEST_F(Profile, TheFileComesFromTheEnvironment) {
  Write(dir_ / "xdg" / "zemlo" / "win.ini", "[intl]\niDate=1\n");
  Write(dir_ / "home" / ".config" / "zemlo" / "win.ini", "[intl]\niDate=2\n");
  const fs::path named = Write(dir_ / "named.ini", "[intl]\niDate=3\n");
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
  // An empty ZEMLO_PROFILE or XDG_CONFIG_HOME counts as unset and the next place is tried. A named
  // file that doesn't exist ends the search: the last case gives 0 although the home directory has
  // a file with 2.
  for (const Case& c : cases) {
    // All three variables are set on every pass, so the surrounding environment can't affect a
    // case, and they are restored before the next one.
    Env profile("ZEMLO_PROFILE", c.profile), xdg("XDG_CONFIG_HOME", c.xdg), home("HOME", c.home);
    EXPECT_EQ(GetProfileIntA("intl", "iDate", 0), c.want)
        << c.profile.value_or("-") << " " << c.xdg.value_or("-") << " " << c.home.value_or("-");
  }
}

TEST(Clock, FixedForTestsElseTheSystemTime) {
  PlatformFixClock(1, 1741183629);
  EXPECT_EQ(PlatformCurrentTime(), 1741183629);
  PlatformFixClock(1, -5);
  EXPECT_EQ(PlatformCurrentTime(), -5);
  // A first argument of 0 releases the clock. Without this call the comparison below would still
  // see -5, and so would later tests in the same process.
  PlatformFixClock(0, 0);
  const int64_t now = int64_t(std::time(nullptr));
  // The two clock readings happen at different moments, so a difference of up to two seconds is
  // accepted.
  EXPECT_LE(std::abs(PlatformCurrentTime() - now), 2);
}

}  // namespace
