// Lattice points, cell sides and their weights for one axis of an octave.
#include "LatticeAxis.h"

#include "Rounding.h"

void LatticeAxis::Build(InterpolationState& state, double last, double step, int size) {
  positions_.clear();
  indices_.clear();
  sides_.clear();
  offsets_.clear();
  weights_.clear();
  complements_.clear();
  StepLoop(0, last, step, [&](double p) {
    positions_.push_back(p);
    indices_.push_back(static_cast<int>(Round(p)));
  });
  sides_.push_back(CellSpan{0, 0, 0, 0});
  offsets_.push_back(0);
  for (std::size_t i = 1; i < positions_.size(); ++i) {
    const CellSpan side = SpanOf(positions_[i - 1], positions_[i], size);
    sides_.push_back(side);
    offsets_.push_back(weights_.size());
    weights_.resize(weights_.size() + side.count);
    complements_.resize(complements_.size() + side.count);
    SpanWeights(state, positions_[i - 1], positions_[i], side,
                weights_.data() + offsets_[i], complements_.data() + offsets_[i]);
  }
}
