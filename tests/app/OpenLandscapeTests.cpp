// Tests of what the window makes of a file given to it: the landscape of a
// file it can show, and one line saying why for any other.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "LandscapeFiles.h"
#include "OpenLandscape.h"
#include "ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

// Writes the picture and the heightmap of a landscape with these settings.
void Save(const LandscapeRequest& request, const fs::path& picture, const fs::path& heightmap) {
  LandscapeOutputs outputs;
  outputs.Png = picture.string();
  outputs.HeightmapPng = heightmap.string();
  WriteLandscapeFiles(request, outputs, [](const std::string&) {});
}

TEST(OpenLandscape, ShowsWhatTheWindowCanAndSaysWhyNotForTheRest) {
  const ScratchFolder folder("open-landscape");
  LandscapeRequest window;
  window.Seed = 45296.5f;
  window.ClickY = 300;
  Save(window, folder.Path() / "saved.png", folder.Path() / "saved-height.png");
  for (const char* name : {"saved.png", "saved-height.png"}) {
    const LandscapeToShow shown = LandscapeToShowFrom((folder.Path() / name).string());
    EXPECT_EQ(shown.Seed, 45296.5f) << name;
    EXPECT_EQ(shown.ClickY, 300.0f) << name;
  }

  struct Case {
    const char* what;
    void (*change)(LandscapeRequest&);
    const char* why;
  };
  const Case cases[] = {
      {"larger", [](LandscapeRequest& r) { r.Width = r.Height = 1024; },
       "is 1024x1024 pixels; the window shows 573x573"},
      {"more octaves", [](LandscapeRequest& r) { r.Width = r.Height = 1025; r.Octaves = 9; },
       "is 1025x1025 pixels"},
      {"fewer octaves", [](LandscapeRequest& r) { r.Octaves = 4; }, "has 4 octaves; the window shows 8"},
      {"steeper", [](LandscapeRequest& r) { r.Look.Relief = 2; }, "has relief 2; the window's is 1"},
      {"own colors", [](LandscapeRequest& r) { r.Look.LandColor = 0x00FF00; },
       "has colors of its own"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LandscapeRequest request = window;
    c.change(request);
    Save(request, folder.Path() / "other.png", folder.Path() / "other-height.png");
    const std::string path = (folder.Path() / "other.png").string();
    try {
      LandscapeToShowFrom(path);
      ADD_FAILURE() << "shown";
    } catch (const std::runtime_error& e) {
      const std::string message = e.what();
      EXPECT_TRUE(message.starts_with(path + ": the landscape " + c.why)) << message;
      EXPECT_TRUE(message.ends_with("(markvidd-render --like renders it as a file)")) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos);
    }
  }
  { std::ofstream(folder.Path() / "notes.txt") << "not a landscape\n"; }
  EXPECT_THROW(LandscapeToShowFrom((folder.Path() / "notes.txt").string()), std::runtime_error);
}

}  // namespace
