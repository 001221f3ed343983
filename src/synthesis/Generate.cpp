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

void Generate(Grid& Heights, InterpolationState& state, RandomSource& Random,
              float secondsSinceMidnight, const StatusSink& PutText) {
  Unobserved nobody;
  GenerateWith(Heights, state, Random, secondsSinceMidnight, PutText, nobody);
}
