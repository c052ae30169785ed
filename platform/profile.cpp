// The user's settings as Windows keeps them in win.ini, read afresh at each call, and the clock.
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

#include "platform.h"

namespace {

std::string ProfilePath() {
  if (const char* path = std::getenv("ZEMLO_PROFILE"); path && *path) return path;
  std::string dir;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
    dir = config;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    dir = std::string(home) + "/.config";
  } else {
    return "";
  }
  return dir + "/zemlo/win.ini";
}

std::string_view Trim(std::string_view text) {
  const size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

bool SameName(std::string_view a, const char* b) {
  return a.size() == std::strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

// The value of the first matching key in the first matching section, blanks trimmed.
std::optional<std::string> Lookup(const char* section, const char* key) {
  if (!section || !key) return std::nullopt;
  const std::string path = ProfilePath();
  if (path.empty()) return std::nullopt;
  std::ifstream file(path);
  std::string line;
  bool inSection = false;
  while (std::getline(file, line)) {
    const std::string_view text = Trim(line);
    if (text.empty() || text[0] == ';') continue;
    if (text[0] == '[') {
      const size_t close = text.find(']');
      inSection =
          close != std::string_view::npos && SameName(Trim(text.substr(1, close - 1)), section);
      continue;
    }
    const size_t equals = text.find('=');
    if (inSection && equals != std::string_view::npos &&
        SameName(Trim(text.substr(0, equals)), key))
      return std::string(Trim(text.substr(equals + 1)));
  }
  return std::nullopt;
}

std::mutex g_clockMutex;
bool g_clockFixed = false;
int64_t g_clockSeconds = 0;

}  // namespace

extern "C" {

// Leading blanks, then decimal digits up to the first other character; no digits give 0, and so
// does a negative value.
UINT GetProfileIntA(LPCSTR section, LPCSTR key, INT fallback) {
  const std::optional<std::string> value = Lookup(section, key);
  if (!value) return static_cast<UINT>(fallback);
  UINT result = 0;
  for (char c : *value) {
    if (c < '0' || c > '9') break;
    result = result * 10 + static_cast<UINT>(c - '0');
  }
  return result;
}

// A value in matching quotes loses them. The text is cut to size - 1 characters and a NUL; the
// result is the number of characters copied.
DWORD GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR fallback, LPSTR out, DWORD size) {
  if (!out || size == 0) return 0;
  std::string value;
  if (std::optional<std::string> found = Lookup(section, key)) {
    value = *found;
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
      value = value.substr(1, value.size() - 2);
  } else if (fallback) {
    value = std::string(Trim(fallback));
  }
  const size_t length = std::min<size_t>(value.size(), size - 1);
  std::memcpy(out, value.data(), length);
  out[length] = '\0';
  return static_cast<DWORD>(length);
}

int64_t PlatformCurrentTime(void) {
  {
    std::lock_guard lock(g_clockMutex);
    if (g_clockFixed) return g_clockSeconds;
  }
  return static_cast<int64_t>(std::time(nullptr));
}

void PlatformFixClock(BOOL fixed, int64_t seconds) {
  std::lock_guard lock(g_clockMutex);
  g_clockFixed = fixed != 0;
  g_clockSeconds = seconds;
}

}  // extern "C"
