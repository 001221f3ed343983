// Generate: the release build of the octave loop, and its helpers.
#include "Generate.h"

#include <stdexcept>
#include <string>

#include "GenerateWith.h"

int MinimumDrawingSize(int octaves) { return (1 << (octaves + 1)) + 1; }

void CheckDrawingArea(const Grid& Heights, int octaves) {
  if (octaves < 1 || octaves > kMaxOctaves) {
    throw std::invalid_argument("octave count " + std::to_string(octaves) +
                                " is out of range: it must be 1 ... " +
                                std::to_string(kMaxOctaves));
  }
  const int minimum = MinimumDrawingSize(octaves);
  if (Heights.Columns() < minimum || Heights.Rows() < minimum) {
    throw std::invalid_argument(
        "drawing area " + std::to_string(Heights.Columns()) + " x " +
        std::to_string(Heights.Rows()) + " is too small for a landscape of " +
        std::to_string(octaves) + " octaves: it needs at least " + std::to_string(minimum) +
        " x " + std::to_string(minimum) + " pixels");
  }
}

void Generate(Grid& Heights, InterpolationState& state, RandomSource& Random,
              float secondsSinceMidnight, const StatusSink& PutText, int octaves) {
  Unobserved nobody;
  GenerateWith(Heights, state, Random, secondsSinceMidnight, PutText, nobody, octaves);
}
