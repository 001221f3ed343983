// Lattice points, cell sides and their weights for one axis of an octave.
#include "LatticeAxis.h"

#include <algorithm>
#include <stdexcept>
#include <string>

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
  CheckTiling(size);

  widest_ = 0;
  int widestFinal = 0;
  for (std::size_t i = 1; i < sides_.size(); ++i) {
    widest_ = std::max(widest_, sides_[i].count);
    if (i + 1 < sides_.size()) widestFinal = std::max(widestFinal, sides_[i].count - 1);
  }
  narrowWidth_ = widestFinal <= kNarrowWidth ? (widestFinal + 1) / 2 * 2 : 0;
  narrow_.clear();
  if (narrowWidth_ == 0) return;
  narrow_.resize(sides_.size());
  for (std::size_t i = 1; i < sides_.size(); ++i) {
    const CellSpan& side = sides_[i];
    const double* weight = weights_.data() + offsets_[i];
    const double* complement = complements_.data() + offsets_[i];
    NarrowSide& narrow = narrow_[i];
    for (int k = 0; k < kNarrowWidth; ++k) {
      narrow.complement[k] = k < side.count ? complement[k] : 0;
      narrow.weight[k] = k < side.count ? weight[k] : 0;
    }
    const int leftAt = side.cornerLo - side.first;
    const int rightAt = side.count - 1;
    narrow.cornerComplement[0] = complement[leftAt];
    narrow.cornerComplement[1] = complement[rightAt];
    narrow.cornerWeight[0] = weight[leftAt];
    narrow.cornerWeight[1] = weight[rightAt];
    narrow.first = side.first;
    narrow.rightWritten = side.cornerHi == side.first + rightAt;
    narrow.farLeftInside = FarLeftInside(i);
  }
}

void LatticeAxis::CheckTiling(int size) const {
  bool tiles = positions_.size() >= 2 && sides_[1].first == 0;
  for (std::size_t i = 1; tiles && i < positions_.size(); ++i) {
    const CellSpan& side = sides_[i];
    const int last = side.first + side.count - 1;
    tiles = indices_[i] > indices_[i - 1] && side.count >= 2 &&
            side.cornerLo - side.first <= 1 && side.cornerHi - last <= 1 &&
            (i == 1 || side.first == sides_[i - 1].first + sides_[i - 1].count - 1);
  }
  tiles = tiles && sides_.back().first + sides_.back().count == size;
  if (!tiles) {
    throw std::logic_error("the lattice of step " + std::to_string(positions_[1]) +
                           " does not tile " + std::to_string(size) + " indices");
  }
}
