// The user's settings as Windows keeps them in win.ini, and the clock. The file is read once and
// kept while a stat of its path shows the same file, size and modification time.
#define _FILE_OFFSET_BITS 64  // the 32-bit build too must stat files of any size and inode number
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform.h"

namespace {

// A larger file is not read: settings are a few lines, and a lookup must not take the memory or
// the time that a huge file, or an endless one such as /dev/zero, would.
constexpr size_t kLargestProfile = size_t(1) << 20;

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

// A header's section and the keys under it, in the file's order; views into the cached text.
struct Section {
  std::string_view name;
  std::vector<std::pair<std::string_view, std::string_view>> keys;  // blanks trimmed
};

// Lines part at '\n'. Keys before the first header, or under a header without its ']', belong to
// no section and are never found.
std::vector<Section> Parse(std::string_view text) {
  std::vector<Section> sections;
  bool inSection = false;
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = Trim(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      inSection = close != std::string_view::npos;
      if (inSection) sections.push_back({Trim(line.substr(1, close - 1)), {}});
      continue;
    }
    const size_t equals = line.find('=');
    if (inSection && equals != std::string_view::npos)
      sections.back().keys.emplace_back(Trim(line.substr(0, equals)),
                                        Trim(line.substr(equals + 1)));
  }
  return sections;
}

// The file last read: the path and the state of the file behind it, its text and its sections (none
// for a file too large).
struct Profile {
  std::string path;
  struct stat state {};
  std::string text;
  std::vector<Section> sections;
};

std::mutex g_profileMutex;
std::optional<Profile> g_profile;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// One line on stderr: the path with control characters as '?', cut to a sane length.
void WarnTooLarge(std::string_view path, const std::string& size) {
  constexpr size_t kLongest = 120;
  std::string shown = path.size() > kLongest ? "..." : "";
  for (const char c : path.substr(path.size() - std::min(path.size(), kLongest)))
    shown += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  std::fprintf(stderr,
               "zemlo: the profile %s is %s bytes; settings are read from files of at most 1 MB, "
               "so the defaults serve\n",
               shown.c_str(), size.c_str());
}

struct FdCloser {
  int fd;
  ~FdCloser() { close(fd); }
};

// Reads a regular file of at most kLargestProfile bytes into the cache; anything else leaves the
// cache as it was and the defaults serve. Not blocking on open keeps a FIFO from hanging the
// caller.
bool Load(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const FdCloser closer{fd};
  struct stat state {};
  if (fstat(fd, &state) != 0 || !S_ISREG(state.st_mode)) return false;
  // Read to the end, as a file may not know its size (those of /proc) or may grow meanwhile.
  std::string text;
  while (uint64_t(state.st_size) <= kLargestProfile && text.size() <= kLargestProfile) {
    char chunk[1 << 16];
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got == 0) break;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    text.append(chunk, size_t(got));
  }
  g_profile = Profile{path, state, {}, {}};
  if (uint64_t(state.st_size) > kLargestProfile || text.size() > kLargestProfile) {
    WarnTooLarge(path, text.size() > kLargestProfile
                           ? "more than " + std::to_string(kLargestProfile)
                           : std::to_string(state.st_size));
    return true;
  }
  g_profile->text = std::move(text);
  g_profile->sections = Parse(g_profile->text);
  return true;
}

// The value of the first matching key in the first matching section, blanks trimmed.
std::optional<std::string> Lookup(const char* section, const char* key) {
  if (!section || !key) return std::nullopt;
  const std::string path = ProfilePath();
  if (path.empty()) return std::nullopt;
  std::lock_guard lock(g_profileMutex);
  struct stat state {};
  if (stat(path.c_str(), &state) != 0 || !S_ISREG(state.st_mode)) return std::nullopt;
  if (!(g_profile && g_profile->path == path && SameFile(g_profile->state, state)) && !Load(path))
    return std::nullopt;
  for (const Section& s : g_profile->sections) {
    if (!SameName(s.name, section)) continue;
    for (const auto& [name, value] : s.keys)
      if (SameName(name, key)) return std::string(value);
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
