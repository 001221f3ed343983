// One axis of an octave's lattice: where its points lie and, for every cell
// side between two neighbouring points, what the side writes and with which
// cosine weights.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CellSpan.h"
#include "Interpolate.h"

// Computing the weights once per octave and axis instead of once per cell
// gives the same values (the same expression on the same doubles) and keeps
// division out of the cells. Side i runs from point i - 1 to point i.
class LatticeAxis {
 public:
  // The points 0, step, 2 step, ... up to last (a loop over doubles), in an
  // extent of `size` indices. The table must be built. Checks what the lattice
  // pass and the fill rely on (std::logic_error otherwise; a step of at least
  // one unit that lands on size - 1 always passes): the sides tile
  // 0 ... size - 1, each sharing its last index with the next one's first;
  // every side is at least two indices long; its corners lie on its first or
  // second index and on its last index or the one after; the rounded points
  // strictly increase.
  void Build(InterpolationState& state, double last, double step, int size);
  // The same with the points at last * i / count for i = 0 ... count (the
  // lattices of LatticeCells.h).
  void BuildDivided(InterpolationState& state, double last, int count, int size);

  std::size_t Points() const { return positions_.size(); }
  std::size_t Sides() const { return positions_.size() - 1; }
  double Position(std::size_t i) const { return positions_[i]; }
  int Index(std::size_t i) const { return indices_[i]; }  // round(position)

  // Side i, for 1 <= i <= Sides().
  const CellSpan& Side(std::size_t i) const { return sides_[i]; }
  const double* Weights(std::size_t i) const { return weights_.data() + offsets_[i]; }
  const double* Complements(std::size_t i) const { return complements_.data() + offsets_[i]; }
  // Where side i's corners lie among its written indices.
  int LowCornerAt(std::size_t i) const { return sides_[i].cornerLo - sides_[i].first; }
  int HighCornerAt(std::size_t i) const { return sides_[i].count - 1; }
  // Whether side i writes its high corner (it does unless that corner lies one
  // past its last index).
  bool WritesHighCorner(std::size_t i) const {
    return sides_[i].cornerHi == sides_[i].first + sides_[i].count - 1;
  }
  // Whether side i's first index holds point i - 2 (possible where the step
  // is below one and a half).
  bool WritesPointBefore(std::size_t i) const {
    return i >= 2 && indices_[i - 2] == sides_[i].first;
  }

  // The side that writes index p last: neighbouring sides share an index and
  // the later one keeps it.
  std::size_t LastWriterOf(int p) const { return lastWriter_[p]; }

  // For the fill, index by index: the weight that the side writing index p
  // last gives it (its complement is 1 minus that, as Complements holds).
  const double* LastWeights() const { return lastWeights_.data(); }
  // For the fill, four indices at a time (whole fours only, from index 0):
  // the last writers of indices 4q ... 4q + 3 are sides s, s + a, s + a + b,
  // s + a + b + c, where each step a, b, c is 0 or 1. QuadWriters()[q] holds
  // (s - 1) * 8 + a + 2 b + 4 c.
  const std::uint32_t* QuadWriters() const { return quadWriters_.data(); }
  // The same eight indices at a time (whole eights from index 0): the last
  // writers of indices 8e ... 8e + 7 step from side s by seven steps of 0 or
  // 1, and EightWriters()[e] holds (s - 1) * 128 plus step k at bit k - 1.
  const std::uint32_t* EightWriters() const { return eightWriters_.data(); }

 private:
  void BuildSides(InterpolationState& state, int size);
  void CheckTiling(int size) const;
  // The writers of whole groups of `columns` indices (4 or 8), as
  // QuadWriters and EightWriters hold them.
  void GroupWriters(int columns, std::vector<std::uint32_t>& groups) const;

  std::vector<double> positions_;
  std::vector<int> indices_;
  std::vector<CellSpan> sides_;       // sides_[0] is unused
  std::vector<std::size_t> offsets_;  // where side i's weights begin
  std::vector<double> weights_;
  std::vector<double> complements_;
  std::vector<std::size_t> lastWriter_;
  std::vector<double> lastWeights_;
  std::vector<std::uint32_t> quadWriters_;
  std::vector<std::uint32_t> eightWriters_;
};
