// Lattice points, cell sides and their weights for one axis of an octave.
#include "LatticeAxis.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "Rounding.h"

void LatticeAxis::Build(InterpolationState& state, double last, double step, int size) {
  positions_.clear();
  indices_.clear();
  StepLoop(0, last, step, [&](double p) {
    positions_.push_back(p);
    indices_.push_back(static_cast<int>(Round(p)));
  });
  BuildSides(state, size);
}

void LatticeAxis::BuildDivided(InterpolationState& state, double last, int count, int size) {
  positions_.clear();
  indices_.clear();
  for (int i = 0; i <= count; ++i) {
    const double p = last * i / count;
    positions_.push_back(p);
    indices_.push_back(static_cast<int>(Round(p)));
  }
  BuildSides(state, size);
}

void LatticeAxis::BuildSides(InterpolationState& state, int size) {
  sides_.clear();
  offsets_.clear();
  weights_.clear();
  complements_.clear();
  sides_.push_back(CellSpan{0, 0, 0, 0});
  offsets_.push_back(0);
  // The sides cover the extent once and share their ends.
  weights_.reserve(static_cast<std::size_t>(size) + positions_.size());
  complements_.reserve(static_cast<std::size_t>(size) + positions_.size());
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

  lastWriter_.assign(size, 0);
  lastWeights_.assign(size, 0.0);
  for (std::size_t i = 1; i < sides_.size(); ++i) {
    const CellSpan& side = sides_[i];
    const int final = i + 1 < sides_.size() ? side.count - 1 : side.count;
    for (int k = 0; k < final; ++k) {
      lastWriter_[side.first + k] = i;
      lastWeights_[side.first + k] = Weights(i)[k];
    }
  }
  // Every side keeps at least one index (CheckTiling), so the last writer of
  // the next index is the same side or the next one.
  GroupWriters(4, quadWriters_);
  GroupWriters(8, eightWriters_);
}

void LatticeAxis::GroupWriters(int columns, std::vector<std::uint32_t>& groups) const {
  const int count = static_cast<int>(lastWriter_.size()) / columns;
  groups.assign(count, 0);
  for (int g = 0; g < count; ++g) {
    const std::size_t* writers = lastWriter_.data() + columns * g;
    std::uint32_t steps = 0;
    for (int k = 1; k < columns; ++k) {
      steps |= static_cast<std::uint32_t>(writers[k] - writers[k - 1]) << (k - 1);
    }
    groups[g] = (static_cast<std::uint32_t>(writers[0] - 1) << (columns - 1)) + steps;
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
