// Generate: the release build of the octave loop, and its helpers.
#include "Generate.h"

#include <stdexcept>
#include <string>

#include "GenerateWith.h"

void CheckDrawingArea(const Grid& Heights) {
  if (Heights.Columns() < kMinimumDrawingSize || Heights.Rows() < kMinimumDrawingSize) {
    throw std::invalid_argument(
        "drawing area " + std::to_string(Heights.Columns()) + " x " +
        std::to_string(Heights.Rows()) + " is too small for the landscape: it needs at least " +
        std::to_string(kMinimumDrawingSize) + " x " + std::to_string(kMinimumDrawingSize) +
        " pixels");
  }
}

void Accumulate(Grid& Heights, const Grid& Work, int from, int to) {
  const std::ptrdiff_t pitch = Heights.Columns();
  double* heights = Heights.Data() + from * pitch;
  const double* work = Work.Data() + from * pitch;
  const std::ptrdiff_t count = (to - from) * pitch;
  for (std::ptrdiff_t k = 0; k < count; ++k) heights[k] = work[k] + heights[k];
}

void Generate(Grid& Heights, InterpolationState& state, RandomSource& Random,
              float secondsSinceMidnight, const StatusSink& PutText) {
  Unobserved nobody;
  GenerateWith(Heights, state, Random, secondsSinceMidnight, PutText, nobody);
}
