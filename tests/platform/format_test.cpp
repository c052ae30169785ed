// lstrlenA and wsprintfA with Windows' sizes: a long of 32 bits and at most 1024 bytes.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform.h"

namespace {

// Each case wraps its whole call in a lambda because wsprintfA is variadic: the arguments keep
// their own types, which a table of values could not hold. The wanted text also supplies the
// expected return value.
TEST(Format, WsprintfConversions) {
  struct Case {
    std::function<INT(char*)> print;
    std::string want;
  } cases[] = {
      {[](char* o) { return wsprintfA(o, "%li", INT32_MIN); }, "-2147483648"},
      {[](char* o) { return wsprintfA(o, "%li|%ld", 37, -5); }, "37|-5"},
      {[](char* o) { return wsprintfA(o, "%02d:%02d", 7, 123); }, "07:123"},
      {[](char* o) { return wsprintfA(o, "%d%s%02d", 3, "/", 5); }, "3/05"},
      {[](char* o) { return wsprintfA(o, "0%li", -1); }, "0-1"},
      {[](char* o) { return wsprintfA(o, "%05d|%-4d|%4d", -42, 7, 7); }, "-0042|7   |   7"},
      {[](char* o) { return wsprintfA(o, "%u %x %X %#x", -1, 255, 255, 26); },
       "4294967295 ff FF 0x1a"},
      {[](char* o) { return wsprintfA(o, "%hd %hu", 65535, 65537); }, "-1 1"},
      {[](char* o) { return wsprintfA(o, "%s|%5s|%-5s|%.2s", "ab", "ab", "ab", "abc"); },
       "ab|   ab|ab   |ab"},
      {[](char* o) { return wsprintfA(o, "%s", static_cast<const char*>(nullptr)); }, "(null)"},
      {[](char* o) { return wsprintfA(o, "%c%c 100%% %", 'o', 'k'); }, "ok 100% "},
      {[](char* o) { return wsprintfA(o, "%s:%s:%s ", "00", "01", "12"); }, "00:01:12 "},
  };
  for (const Case& c : cases) {
    // wsprintfA is given no buffer size, so a new case must print fewer than 64 characters.
    char out[64];
    const INT n = c.print(out);
    EXPECT_EQ(std::string(out), c.want);
    // The return value leaves out the NUL: "07:123" gives 6.
    EXPECT_EQ(n, INT(c.want.size())) << c.want;
  }
}

TEST(Format, OutputStopsAt1024BytesAndLstrlenCountsToTheNul) {
  // The buffer is larger than the 1024-byte limit, so a write slightly past that limit lands in
  // the '#' fill, where the search below finds it.
  const std::string longText(2000, 'a');
  std::string out(1100, '#');
  EXPECT_EQ(wsprintfA(out.data(), "%s%s", longText.c_str(), "tail"), 1023);
  EXPECT_EQ(out.find('#'), 1024u);  // 1023 characters and the NUL, nothing after
  EXPECT_EQ(out[1023], '\0');
  // The first byte that isn't 'a' is the NUL, so the first argument alone used up the room and
  // "tail" left no trace.
  EXPECT_EQ(out.find_first_not_of('a'), 1023u);

  EXPECT_EQ(lstrlenA(nullptr), 0);
  EXPECT_EQ(lstrlenA(""), 0);
  EXPECT_EQ(lstrlenA("Titles\n&&"), 9);
}

}  // namespace
