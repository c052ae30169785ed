// Output files: written whole or not at all, through the symlinks the user names, in place where
// the target is a device or a FIFO, and no temporary file left behind on any way out.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "zemlo.h"

namespace zemlo {
namespace {

namespace fs = std::filesystem;

// The temporary file of the write under way, for the signal handlers; empty when there is none.
char g_temp[PATH_MAX + 32] = {};
volatile std::sig_atomic_t g_tempSet = 0;

void OnFatalSignal(int sig) { ExitOnSignal(sig); }

// Signals that end zemlo by default end it without the temporary file; handlers of zemlo's own
// (Ctrl-C during a render) and ignored signals stay as they are.
void CatchFatalSignals() {
  static bool caught = false;
  if (caught) return;
  caught = true;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    sigaction(sig, nullptr, &current);
    if (current.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

// Holds the fatal signals back while the temporary file's name and the file itself disagree.
struct SignalsHeld {
  sigset_t previous;
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, sig);
    sigprocmask(SIG_BLOCK, &held, &previous);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
};

// The temporary file beside the target, removed unless it was renamed into place.
struct TempFile {
  std::string path;
  int fd = -1;
  explicit TempFile(const fs::path& dir) {
    CatchFatalSignals();
    // A short name of its own: a name within the directory's limit stays within it.
    path = (dir / ".zemlo-XXXXXX").string();
    if (path.size() >= sizeof g_temp) {
      errno = ENAMETOOLONG;
      return;
    }
    const SignalsHeld held;
    fd = mkstemp(path.data());
    if (fd < 0) return;
    std::memcpy(g_temp, path.c_str(), path.size() + 1);
    g_tempSet = 1;
  }
  ~TempFile() {
    const SignalsHeld held;
    if (fd >= 0) close(fd);
    if (g_tempSet) unlink(g_temp);
    g_tempSet = 0;
  }
  bool Rename(const std::string& target) {
    const SignalsHeld held;
    if (std::rename(path.c_str(), target.c_str()) != 0) return false;
    g_tempSet = 0;
    return true;
  }
};

[[noreturn]] void Fail(const std::string& path, const std::string& why) {
  throw Error("cannot write " + Shown(path) + ": " + why);
}

// The file the symlinks of path lead to, whether it exists or not.
std::string FinalTarget(const std::string& path) {
  std::string at = path;
  for (int hops = 0;; ++hops) {
    struct stat link {};
    if (lstat(at.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return at;
    if (hops == 40) Fail(path, std::strerror(ELOOP));
    char target[PATH_MAX];
    const ssize_t length = readlink(at.c_str(), target, sizeof target);
    if (length < 0 || size_t(length) >= sizeof target) Fail(path, std::strerror(errno));
    const std::string next(target, size_t(length));
    at = next.starts_with('/') ? next : (fs::path(at).parent_path() / next).string();
  }
}

// Writes into a device or a FIFO as it is, as a shell's redirection would.
void WriteInPlace(const std::string& path, const std::function<std::string(FILE*)>& write) {
  const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) Fail(path, std::strerror(errno));
  FILE* file = fdopen(fd, "wb");
  if (!file) {
    const int error = errno;
    close(fd);
    Fail(path, std::strerror(error));
  }
  std::string why = write(file);
  if (std::fclose(file) != 0 && why.empty()) why = std::strerror(errno);
  if (!why.empty()) Fail(path, why);
}

// Where a picture for path goes, and how.
struct Placement {
  bool inPlace = false;  // a character device or a FIFO, written as it is
  std::string final;     // else the file renamed into place, in the directory dir
  fs::path dir;
  mode_t mode = 0;
};

Placement Place(const std::string& path) {
  if (path.empty()) Fail(path, "no file name");
  if (path.ends_with('/')) Fail(path, "it is a directory; give a file name");
  Placement place;
  struct stat target {};
  if (stat(path.c_str(), &target) == 0) {
    if (S_ISDIR(target.st_mode)) Fail(path, "it is a directory; give a file name");
    if (S_ISCHR(target.st_mode) || S_ISFIFO(target.st_mode)) {
      place.inPlace = true;
      return place;
    }
    if (!S_ISREG(target.st_mode))
      Fail(path, S_ISSOCK(target.st_mode) ? "it is a socket, not a file"
                                          : "it is a block device, not a file");
    // The file itself, wherever the symlinks lead (also through /proc/self/fd).
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) Fail(path, std::strerror(errno));
    place.final = resolved;
    place.mode = target.st_mode & 07777;
  } else if (errno == ENOENT) {
    place.final = FinalTarget(path);  // a new file, or the missing target of a symlink
    const mode_t mask = umask(0);
    umask(mask);
    place.mode = 0666 & ~mask;
  } else {
    Fail(path, std::strerror(errno));
  }
  const fs::path parent = fs::path(place.final).parent_path();
  place.dir = parent.empty() ? fs::path(".") : parent;
  struct stat dir {};
  if (stat(place.dir.c_str(), &dir) != 0) Fail(path, std::strerror(errno));
  if (!S_ISDIR(dir.st_mode)) Fail(path, std::strerror(ENOTDIR));
  return place;
}

}  // namespace

void ExitOnSignal(int sig) {
  if (g_tempSet) unlink(g_temp);
  g_tempSet = 0;
  signal(sig, SIG_DFL);
  raise(sig);
}

void CheckOutput(const std::string& path) { Place(path); }

void WriteFile(const std::string& path, const std::function<std::string(FILE*)>& write) {
  const Placement place = Place(path);
  if (place.inPlace) return WriteInPlace(path, write);
  TempFile temp(place.dir);
  if (temp.fd < 0) Fail(path, std::strerror(errno));
  fchmod(temp.fd, place.mode);
  FILE* file = fdopen(temp.fd, "wb");
  if (!file) Fail(path, std::strerror(errno));
  temp.fd = -1;  // the stream has it now
  std::string why = write(file);
  if (std::fclose(file) != 0 && why.empty()) why = std::strerror(errno);
  if (!why.empty()) Fail(path, why);
  if (!temp.Rename(place.final)) Fail(path, std::strerror(errno));
}

}  // namespace zemlo
