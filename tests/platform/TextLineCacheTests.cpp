// The text backends' line cache: each line is measured and rasterised once
// per font, its runs found from its coverage, and a full cache starts afresh.
#include <gtest/gtest.h>

#include <string>

#include "TextBackend.h"

namespace {

struct Counts {
  int measured = 0;
  int rasterised = 0;
};

// A line of `text` through the cache, with steps that count their calls and
// give the line the text's length as its width and as a one-row coverage
// (empty for an empty text).
TextLine& Draw(TextLineCache& cache, const std::string& font, const std::string& text,
               Counts& counts) {
  return cache.Rasterised(
      font, text,
      [&](TextLine& line) {
        ++counts.measured;
        line.width = static_cast<int>(text.size());
      },
      [&](TextLine& line) {
        ++counts.rasterised;
        if (text.empty()) return;
        line.coverageWidth = static_cast<int>(text.size());
        line.coverageHeight = 1;
        line.coverage.assign(text.size(), 255);
      });
}

}  // namespace

TEST(TextLineCache, MeasuresAndRasterisesEachLineOncePerFont) {
  TextLineCache cache;
  Counts counts;
  // Measured alone first (for centering), then drawn.
  EXPECT_EQ(cache.Measured("12pt Arial", "Skuggar", [&](TextLine& line) {
              ++counts.measured;
              line.width = 7;
            }).width,
            7);
  const TextLine& line = Draw(cache, "12pt Arial", "Skuggar", counts);
  EXPECT_EQ(&Draw(cache, "12pt Arial", "Skuggar", counts), &line);
  EXPECT_EQ(counts.measured, 1);
  EXPECT_EQ(counts.rasterised, 1);
  ASSERT_EQ(line.runs.size(), 1u);  // the runs come with the coverage
  EXPECT_TRUE(line.runs[0].solid);
  EXPECT_EQ(line.runs[0].end, 7);

  // Another font or text is another line; a line without coverage is not
  // rasterised again.
  Draw(cache, "14pt Arial", "Skuggar", counts);
  Draw(cache, "12pt Arial", "Ljus", counts);
  EXPECT_TRUE(Draw(cache, "12pt Arial", "", counts).runs.empty());
  Draw(cache, "12pt Arial", "", counts);
  EXPECT_EQ(counts.measured, 4);
  EXPECT_EQ(counts.rasterised, 4);
}

// Status texts such as "Skuggar 47%" come in many versions: the cache lets
// go of old lines instead of growing without end.
TEST(TextLineCache, LetsGoOfOldLines) {
  TextLineCache cache;
  Counts counts;
  Draw(cache, "12pt Arial", "first", counts);
  constexpr int kOthers = 1000;
  for (int i = 0; i < kOthers; ++i) Draw(cache, "12pt Arial", std::to_string(i) + "%", counts);
  Draw(cache, "12pt Arial", "first", counts);
  EXPECT_EQ(counts.measured, kOthers + 2) << "the first line was still kept";
}
