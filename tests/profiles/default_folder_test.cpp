/*
 * Checks where DefaultOutputFolder looks for the videos folder: first XDG_VIDEOS_DIR in the
 * environment, then the same key in user-dirs.dirs, then Videos in the home folder. The fixture
 * saves and clears the variables involved and points HOME at a fresh temporary folder, so the
 * settings of whoever runs the tests do not decide the result. Each test then sets only what it
 * needs.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "profiles/job_assembly.h"

namespace tovanta {
namespace {

namespace fs = std::filesystem;

// Runs each case in a home folder of its own with a controlled environment.
class DefaultOutputFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      // Copied before unsetenv, since the getenv pointer may not outlive it; nullopt keeps an
      // unset variable apart from an empty one.
      saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
    // mkdtemp replaces the XXXXXX in place, so it needs a writable string.
    std::string pattern = (fs::temp_directory_path() / "tovanta-home-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    home = pattern;
    ::setenv("HOME", home.c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved) {
      if (value)
        ::setenv(name, value->c_str(), 1);
      else
        ::unsetenv(name);
    }
    fs::remove_all(home);
  }
  void WriteUserDirs(const fs::path& configHome, const std::string& text) {
    fs::create_directories(configHome);
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the folder is asked for.
    std::ofstream(configHome / "user-dirs.dirs") << text;
  }

  static constexpr const char* kNames[] = {"HOME", "XDG_VIDEOS_DIR", "XDG_CONFIG_HOME"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved;
  fs::path home;
};

TEST_F(DefaultOutputFolderTest, FallsBackToVideosInHome) {
  EXPECT_EQ(DefaultOutputFolder(), home.string() + "/Videos");
}

TEST_F(DefaultOutputFolderTest, EnvironmentComesFirst) {
  // The file names a different folder, so a pass shows the environment winning over it.
  WriteUserDirs(home / ".config", "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n");
  ::setenv("XDG_VIDEOS_DIR", "/srv/media/", 1);
  EXPECT_EQ(DefaultOutputFolder(), "/srv/media");
  ::setenv("XDG_VIDEOS_DIR", "$HOME/Clips", 1);
  EXPECT_EQ(DefaultOutputFolder(), home.string() + "/Clips");
}

TEST_F(DefaultOutputFolderTest, ReadsUserDirsFile) {
  WriteUserDirs(home / ".config",
                "# written by the desktop\n"
                "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                "#XDG_VIDEOS_DIR=\"$HOME/Commented\"\n"
                "XDG_VIDEOS_DIR=\"$HOME/视频\"\n");
  EXPECT_EQ(DefaultOutputFolder(), home.string() + "/视频");
}

TEST_F(DefaultOutputFolderTest, HonoursConfigHomeAndAbsolutePaths) {
  // Not the usual .config, so only XDG_CONFIG_HOME leads to this file.
  const fs::path config = home / "elsewhere";
  WriteUserDirs(config, "XDG_VIDEOS_DIR=\"/data/videos\"\n");
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  EXPECT_EQ(DefaultOutputFolder(), "/data/videos");
}

TEST_F(DefaultOutputFolderTest, IgnoresRelativeValues) {
  WriteUserDirs(home / ".config", "XDG_VIDEOS_DIR=\"Videos-relative\"\n");
  EXPECT_EQ(DefaultOutputFolder(), home.string() + "/Videos");
}

}  // namespace
}  // namespace tovanta
