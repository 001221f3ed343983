// Tests of the S key's files: the pictures folder from the XDG user dirs,
// the names and their suffixes, the files' pixels against the landscape
// itself, and failures that say what went wrong.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LandscapeFiles.h"
#include "PngImages.h"
#include "PngWriter.h"
#include "SaveLandscape.h"
#include "ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

constexpr float kSeed = 45296.5f;
constexpr float kClickY = 300;

// A folder of the test's own, with HOME and the XDG base folder pointed into
// it; removed when the test passes, kept for a look when it fails.
class SaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = folder / "home";
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    if (HasFailure()) scratch.Keep();
  }

  void WriteUserDirs(const fs::path& config, const std::string& text) {
    fs::create_directories(config);
    std::ofstream(config / "user-dirs.dirs") << text;
  }

  ScratchFolder scratch{"markvidd-save"};
  const fs::path& folder = scratch.Path();
  fs::path home;
};

// Both files of a save against the landscape of that seed and click: the
// picture's pixels (on a mismatch <file>_actual.png and <file>_diff.png are
// written beside it and named) and the heightmap's values.
void ExpectLandscapeFiles(const fs::path& picture, const fs::path& heightmap, float seed,
                          float ClickY) {
  MemoryPicture expected(kDrawingSide, kDrawingSide);
  InterpolationState interpolation;
  RandomSource random;
  const Grid heights = RenderLandscape(kDrawingSide, kDrawingSide, seed, ClickY, interpolation,
                                       random, expected.Dc(), [](const std::string&) {});
  DecodedPng rgb{kDrawingSide, kDrawingSide, 8, 2, {}, {}};
  std::vector<std::uint16_t> gray;
  for (int y = 0; y < kDrawingSide; ++y) {
    for (int x = 0; x < kDrawingSide; ++x) {
      const PackedColor color = GetPixel(expected.Dc(), x, y);
      rgb.rgb.push_back(color & 0xFF);
      rgb.rgb.push_back((color >> 8) & 0xFF);
      rgb.rgb.push_back((color >> 16) & 0xFF);
      gray.push_back(HeightmapValue(heights(x, y)));
    }
  }
  const DecodedPng savedPicture = ReadPng(picture);
  EXPECT_EQ(savedPicture.bitDepth, 8) << picture;
  EXPECT_EQ(savedPicture.colorType, 2) << picture;
  EXPECT_EQ(ComparePictures(rgb, savedPicture, picture.parent_path(), picture.filename().string()),
            "")
      << picture;
  const DecodedPng savedHeightmap = ReadPng(heightmap);
  EXPECT_EQ(savedHeightmap.bitDepth, 16) << heightmap;
  EXPECT_EQ(savedHeightmap.colorType, 0) << heightmap;
  EXPECT_EQ(savedHeightmap.gray, gray) << heightmap << " differs from the landscape's heights";
}

}  // namespace

TEST(PicturesDir, ReadFromUserDirs) {
  const fs::path home = "/home/anna";
  struct Case {
    const char* text;
    std::optional<fs::path> dir;
  };
  const Case cases[] = {
      {"XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "/home/anna/Bilder"},
      {"XDG_DESKTOP_DIR=\"$HOME/Skrivbord\"\nXDG_PICTURES_DIR=\"/srv/bilder\"", "/srv/bilder"},
      {"  XDG_PICTURES_DIR = \"$HOME/Bilder\"  # spaces\n", "/home/anna/Bilder"},
      {"XDG_PICTURES_DIR=\"$HOME\"\n", "/home/anna"},
      {"XDG_PICTURES_DIR=\"$HOME/\"\n", "/home/anna"},
      {"XDG_PICTURES_DIR=\"$HOME/Mina \\\"bilder\\\"\"\n", "/home/anna/Mina \"bilder\""},
      {"XDG_PICTURES_DIR=\"$HOME/a\"\nXDG_PICTURES_DIR=\"$HOME/b\"\n", "/home/anna/b"},
      {"XDG_PICTURES_DIR=\"$HOME/a\"\nXDG_PICTURES_DIR=\"relative\"\n", "/home/anna/a"},
      {"# XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", std::nullopt},
      {"XDG_PICTURES_DIR=$HOME/Bilder\n", std::nullopt},
      {"XDG_PICTURES_DIR=\"Bilder\"\n", std::nullopt},
      {"XDG_PICTURES_DIR=\"$HOMEWORK/Bilder\"\n", std::nullopt},
      {"XDG_PICTURES_DIR=\"$HOME/Bilder\n", std::nullopt},
      {"XDG_PICTURES_DIRS=\"/srv/bilder\"\n", std::nullopt},
      {"XDG_VIDEOS_DIR=\"$HOME/Filmer\"\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(PicturesDirFrom(c.text, home), c.dir) << c.text;
}

TEST_F(SaveTest, PicturesFolderFromTheUserDirsElseHomePictures) {
  EXPECT_EQ(PicturesFolder(), home / "Pictures");  // no user-dirs.dirs at all
  WriteUserDirs(home / ".config", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  EXPECT_EQ(PicturesFolder(), home / "Bilder");
  // XDG_CONFIG_HOME moves the file; a relative one is ignored.
  WriteUserDirs(folder / "config", "XDG_PICTURES_DIR=\"/srv/bilder\"\n");
  setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  EXPECT_EQ(PicturesFolder(), "/srv/bilder");
  setenv("XDG_CONFIG_HOME", "config", 1);
  EXPECT_EQ(PicturesFolder(), home / "Bilder");
}

TEST_F(SaveTest, WritesTheLandscapeAndNeverOverwrites) {
  const fs::path pictures = home / "Pictures";
  const SavedLandscape first = SaveLandscape(kSeed, kClickY, pictures);
  const fs::path saved = pictures / "Markvidd";
  EXPECT_EQ(first.Name, "markvidd-45296.5-300.png");
  EXPECT_EQ(first.Paths, (std::vector<std::string>{(saved / "markvidd-45296.5-300.png").string(),
                                                   (saved / "markvidd-45296.5-300-height.png").string()}));
  ExpectLandscapeFiles(first.Paths[0], first.Paths[1], kSeed, kClickY);

  const auto bytes = fs::file_size(first.Paths[0]);
  const SavedLandscape second = SaveLandscape(kSeed, kClickY, pictures);
  EXPECT_EQ(second.Name, "markvidd-45296.5-300-2.png");
  EXPECT_EQ(second.Paths[1], (saved / "markvidd-45296.5-300-2-height.png").string());
  EXPECT_EQ(fs::file_size(first.Paths[0]), bytes);  // the first one is untouched
  ExpectLandscapeFiles(second.Paths[0], second.Paths[1], kSeed, kClickY);

  // A taken heightmap name alone, or a dangling link, moves the pair on together.
  std::ofstream(saved / "markvidd-45296.5-300-3-height.png") << "mine";
  fs::create_symlink(folder / "nowhere", saved / "markvidd-45296.5-300-4.png");
  const SavedLandscape third = SaveLandscape(kSeed, kClickY, pictures);
  EXPECT_EQ(third.Name, "markvidd-45296.5-300-5.png");
  std::ifstream mine(saved / "markvidd-45296.5-300-3-height.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(mine), {}), "mine");
  EXPECT_FALSE(fs::exists(saved / "markvidd-45296.5-300-3.png"));
  EXPECT_FALSE(fs::exists(folder / "nowhere"));
}

TEST_F(SaveTest, NamesShowSeedAndClickAsTheCommandLineDoes) {
  const SavedLandscape saved = SaveLandscape(0.1f, -12.25f, home);
  EXPECT_EQ(saved.Name, "markvidd-0.1--12.25.png");
  ExpectLandscapeFiles(saved.Paths[0], saved.Paths[1], 0.1f, -12.25f);
}

TEST_F(SaveTest, AFolderThatCannotBeMadeFailsAndSaysWhere) {
  std::ofstream(home / "Markvidd") << "a file where the folder should be";
  try {
    SaveLandscape(kSeed, kClickY, home);
    ADD_FAILURE() << "saved into a file";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find((home / "Markvidd").string()), std::string::npos)
        << e.what();
  }
  unsetenv("HOME");
  EXPECT_NO_THROW(PicturesFolder());  // the account's home folder instead
}
