// PlainGenerate: the octave loop as the landscape is defined, one Work grid
// and one Interpolate call per lattice cell. Generate must equal it bit for bit.
#include <cmath>

#include "Generate.h"
#include "Rounding.h"

void PlaceLatticePoint(Grid& Work, double x, double y, double lastX, double lastY, double value) {
  Work(Round(x), Round(y)) = value;
  // The seams: the last column repeats the first, the last row row 0.
  if (!EqualAtSingle(y, lastY)) {
    if (EqualAtSingle(x, lastX)) Work(Round(x), Round(y)) = Work(0, Round(y));
  } else if (!EqualAtSingle(x, lastX)) {
    Work(Round(x), Round(y)) = Work(Round(x), 0);
  } else {
    Work(Round(x), Round(y)) = Work(0, 0);
  }
}

void PlainGenerate(Grid& Heights, InterpolationState& state, RandomSource& Random,
                   float secondsSinceMidnight, const StatusSink& PutText, int octaves) {
  CheckDrawingArea(Heights, octaves);
  // DrawW and DrawH are single-precision values in the window.
  const float DrawW = static_cast<float>(Heights.Columns());
  const float DrawH = static_cast<float>(Heights.Rows());
  Random.Reseed(secondsSinceMidnight);
  Grid Work(Heights.Columns(), Heights.Rows());
  PutText("Generar...");
  double prevY = 0;
  for (int oct = 0; oct <= octaves - 1; ++oct) {
    const double freq = std::pow(2.0, oct + 2);
    const double amp = std::pow(2.0, 9 - oct);
    double prevX = 0;
    StepLoop(0, DrawH - 1, (DrawH - 1) / freq, [&](double y) {
      StepLoop(0, DrawW - 1, (DrawW - 1) / freq, [&](double x) {
        const double r = Random.Next();
        PlaceLatticePoint(Work, x, y, DrawW - 1, DrawH - 1, r * amp * 2 - amp);
        // The cell whose bottom-right corner was just placed.
        if (x > 0 && y > 0) Interpolate(state, Work, prevX, x, prevY, y);
        prevX = x;
      });
      prevY = y;
    });
    for (int y = 0; y < Heights.Rows(); ++y) {
      for (int x = 0; x < Heights.Columns(); ++x) Heights(x, y) = Work(x, y) + Heights(x, y);
    }
    PutText(PercentText((oct + 1) / static_cast<double>(octaves) / 2));
  }
}
