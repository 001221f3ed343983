// One axis of an octave's lattice: where its points lie and, for every cell
// side between two neighbouring points, what the side writes and with which
// cosine weights.
#pragma once

#include <cstddef>
#include <vector>

#include "CellFill.h"
#include "Interpolate.h"

// Computing the weights once per octave and axis instead of once per cell
// gives the same values (the same expression on the same doubles) and keeps
// division out of the cells.
class LatticeAxis {
 public:
  // The points 0, step, 2 step, ... up to last (a loop over doubles), in an
  // extent of `size` indices. The table must be built.
  void Build(InterpolationState& state, double last, double step, int size);

  std::size_t Points() const { return positions_.size(); }
  double Position(std::size_t i) const { return positions_[i]; }
  int Index(std::size_t i) const { return indices_[i]; }  // round(position)

  // The side from point i - 1 to point i, for i >= 1.
  const CellSpan& Side(std::size_t i) const { return sides_[i]; }
  const double* Weights(std::size_t i) const { return weights_.data() + offsets_[i]; }
  const double* Complements(std::size_t i) const { return complements_.data() + offsets_[i]; }

 private:
  std::vector<double> positions_;
  std::vector<int> indices_;
  std::vector<CellSpan> sides_;       // sides_[0] is unused
  std::vector<std::size_t> offsets_;  // where side i's weights begin
  std::vector<double> weights_;
  std::vector<double> complements_;
};
