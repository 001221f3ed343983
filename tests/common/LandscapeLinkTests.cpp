// The fragment of the web page's address and the saved picture's file name:
// both name a landscape by its seed and click height and read back exactly.
#include <gtest/gtest.h>

#include <string>

#include "LandscapeLink.h"

TEST(LandscapeLink, WritesSeedAndClickInTheirShortestForm) {
  EXPECT_EQ(LandscapeFragment(45296.5f, 300.0f), "seed=45296.5&y=300");
  EXPECT_EQ(LandscapeFragment(0.1f, 143.25f), "seed=0.1&y=143.25");
  EXPECT_EQ(PictureFileName(45296.5f, 300.0f), "markvidd-45296.5-300.png");
  EXPECT_EQ(PictureFileName(1.0f, -2.5f), "markvidd-1--2.5.png");
  EXPECT_EQ(HeightmapFileName(45296.5f, 300.0f), "markvidd-45296.5-300-height.png");
}

TEST(LandscapeLink, ReadsBackWhatItWrites) {
  for (const float seed : {0.0f, 0.1f, 45296.5f, 86399.99f, 1e-30f, 3.4e38f}) {
    for (const float clickY : {0.0f, 300.0f, 572.9f, -1.0f}) {
      const auto read = ParseLandscapeFragment("#" + LandscapeFragment(seed, clickY));
      ASSERT_TRUE(read.has_value()) << LandscapeFragment(seed, clickY);
      EXPECT_EQ(read->Seed, seed);
      EXPECT_EQ(read->ClickY, clickY);
    }
  }
}

TEST(LandscapeLink, ReadsPairsInAnyOrderAndIgnoresOtherKeys) {
  struct Case {
    const char* fragment;
    float seed;
    float clickY;
  };
  const Case cases[] = {
      {"#seed=45296.5&y=300", 45296.5f, 300},
      {"seed=45296.5&y=300", 45296.5f, 300},
      {"#y=12&seed=7", 7, 12},
      {"#seed=1&zoom=2&y=3&", 1, 3},
      {"#seed=1e3&y=-0.5", 1000, -0.5f},
  };
  for (const Case& c : cases) {
    const auto read = ParseLandscapeFragment(c.fragment);
    ASSERT_TRUE(read.has_value()) << c.fragment;
    EXPECT_EQ(read->Seed, c.seed) << c.fragment;
    EXPECT_EQ(read->ClickY, c.clickY) << c.fragment;
  }
}

TEST(LandscapeLink, RejectsIncompleteOrMalformedFragmentsSayingWhy) {
  struct Case {
    const char* fragment;
    LinkError error;
  };
  const Case cases[] = {
      {"", LinkError::Empty},
      {"#", LinkError::Empty},
      {"#seed=1", LinkError::NoClickY},
      {"#y=2", LinkError::NoSeed},
      {"#y=99999", LinkError::NoSeed},
      {"#zoom=2", LinkError::NoSeedNorClickY},
      {"#SEED=1&Y=2", LinkError::NoSeedNorClickY},
      {"#seed=&y=2", LinkError::SeedNotANumber},
      {"#seed=abc", LinkError::SeedNotANumber},
      {"#seed=abc&y=2", LinkError::SeedNotANumber},
      {"#seed= 1&y=2", LinkError::SeedNotANumber},
      {"#seed=1e39&y=2", LinkError::SeedNotANumber},
      {"#seed=nan&y=2", LinkError::SeedNotANumber},
      {"#seed=inf&y=2", LinkError::SeedNotANumber},
      {"#seed=0x10&y=2", LinkError::SeedNotANumber},
      {"#seed=1&y=", LinkError::ClickYNotANumber},
      {"#seed=1&y=2px", LinkError::ClickYNotANumber},
      {"#seed=1&seed=2&y=3", LinkError::SeedRepeated},
      {"#seed=1&y=2&y=2", LinkError::ClickYRepeated},
  };
  for (const Case& c : cases) {
    LinkError error = LinkError::None;
    EXPECT_FALSE(ParseLandscapeFragment(c.fragment, &error).has_value()) << c.fragment;
    EXPECT_EQ(error, c.error) << c.fragment;
  }
  LinkError error = LinkError::Empty;
  EXPECT_TRUE(ParseLandscapeFragment("#seed=1&y=2", &error).has_value());
  EXPECT_EQ(error, LinkError::None);
}
