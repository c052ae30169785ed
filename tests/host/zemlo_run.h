// zemlo run as a subprocess in a scratch directory, and PNG files as the user sees them: what the
// tests of the command-line host share.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

extern char** environ;

namespace zemlo_run {

namespace fs = std::filesystem;

// A PNG as the user sees it: 0xAARRGGBB, the top line first.
struct Png {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};

inline Png ReadPng(const fs::path& path) {
  Png png;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << "cannot read " << path << ": " << image.message;
    return png;
  }
  image.format = PNG_FORMAT_BGRA;
  png.width = image.width;
  png.height = image.height;
  png.pixels.resize(size_t(image.width) * image.height);
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, png.pixels.data(), 0, nullptr)) << path;
  return png;
}

inline void WritePng(const fs::path& path, const Png& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png.width;
  image.height = png.height;
  image.format = PNG_FORMAT_BGRA;
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, png.pixels.data(), 0, nullptr));
}

// Every pixel different, with alphas from opaque to clear.
inline Png Distinct(uint32_t width, uint32_t height) {
  Png png{width, height, {}};
  for (uint32_t i = 0; i < width * height; ++i)
    png.pixels.push_back(harness::Argb(255 - 40 * i % 256, 10 * i, 200 - 7 * i, 3 + 11 * i));
  return png;
}

inline Png Filled(uint32_t width, uint32_t height, uint32_t argb) {
  return {width, height, std::vector<uint32_t>(size_t(width) * height, argb)};
}

inline std::string Slurp(const fs::path& path) {
  std::ostringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

inline std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    names.insert(fs::relative(entry.path(), dir).string());
  return names;
}

inline std::string Numbered(const char* pattern, int i) {
  char name[64];
  std::snprintf(name, sizeof name, pattern, i);
  return name;
}

struct Result {
  int exit = -1;
  std::string out, err;
};

// Each test gets a scratch directory: zemlo runs in work/, its stdout and stderr go beside it.
class Zemlo : public testing::Test {
 protected:
  void SetUp() override {
    std::string root = (fs::temp_directory_path() / "zemlo_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(root.data()), nullptr);
    root_ = root;
    work = root_ / "work";
    fs::create_directory(work);
  }
  void TearDown() override { fs::remove_all(root_); }

  pid_t Spawn(const std::vector<std::string>& args) {
    const std::string zemlo = harness::BinDir() + "zemlo";
    std::vector<char*> argv = {const_cast<char*>(zemlo.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, (root_ / "out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (root_ / "err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The environment, with the test's own settings (NAME=VALUE) in place of any of the same name.
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) {
      const std::string_view entry(*e);
      bool replaced = false;
      for (const std::string& own : env)
        replaced =
            replaced || entry.substr(0, entry.find('=') + 1) == own.substr(0, own.find('=') + 1);
      if (!replaced) envp.push_back(*e);
    }
    for (std::string& own : env) envp.push_back(own.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, zemlo.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  Result Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), Slurp(root_ / "out"),
            Slurp(root_ / "err")};
  }

  Result Run(const std::vector<std::string>& args) { return Wait(Spawn(args)); }

  fs::path root_, work;
  std::vector<std::string> env;  // NAME=VALUE for the runs that follow
};

}  // namespace zemlo_run
