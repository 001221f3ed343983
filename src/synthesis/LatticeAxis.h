// One axis of an octave's lattice: where its points lie and, for every cell
// side between two neighbouring points, what the side writes and with which
// cosine weights.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CellFill.h"
#include "Interpolate.h"

// The most final columns a narrow cell handles (see StageCell).
constexpr int kNarrowWidth = 6;

// A side laid out for StageCell: its weights padded with zeros to
// kNarrowWidth, the weights at its two corner indices side by side, and
// whether the right corner lies on its last index and whether its first index
// holds the lattice point left of its left corner (possible where the step is
// below one and a half).
struct NarrowSide {
  alignas(16) double complement[kNarrowWidth];
  alignas(16) double weight[kNarrowWidth];
  alignas(16) double cornerComplement[2];
  alignas(16) double cornerWeight[2];
  int first;
  bool rightWritten;
  bool farLeftInside;
};

// Computing the weights once per octave and axis instead of once per cell
// gives the same values (the same expression on the same doubles) and keeps
// division out of the cells.
class LatticeAxis {
 public:
  // The points 0, step, 2 step, ... up to last (a loop over doubles), in an
  // extent of `size` indices. The table must be built. Checks what the cells
  // rely on (std::logic_error otherwise; a step of at least one unit that
  // lands on size - 1 always passes): the sides tile 0 ... size - 1, each
  // sharing its last index with the next one's first; every side is at least
  // two indices long; its corners lie on its first or second index and on its
  // last index or the one after; the rounded points strictly increase.
  void Build(InterpolationState& state, double last, double step, int size);

  std::size_t Points() const { return positions_.size(); }
  double Position(std::size_t i) const { return positions_[i]; }
  int Index(std::size_t i) const { return indices_[i]; }  // round(position)

  // The side from point i - 1 to point i, for i >= 1.
  const CellSpan& Side(std::size_t i) const { return sides_[i]; }
  const double* Weights(std::size_t i) const { return weights_.data() + offsets_[i]; }
  const double* Complements(std::size_t i) const { return complements_.data() + offsets_[i]; }
  // Whether side i's first index holds point i - 2.
  bool FarLeftInside(std::size_t i) const { return i >= 2 && indices_[i - 2] == sides_[i].first; }

  // The longest side's count.
  int Widest() const { return widest_; }
  // The least of 2, 4 and 6 that no side but the last has more final
  // indices (all but its last) than, or 0 if there is none; when not 0,
  // NarrowSides()[i] is side i laid out for StageCell.
  int NarrowWidth() const { return narrowWidth_; }
  const NarrowSide* NarrowSides() const { return narrow_.data(); }

 private:
  void CheckTiling(int size) const;

  std::vector<double> positions_;
  std::vector<int> indices_;
  std::vector<CellSpan> sides_;       // sides_[0] is unused
  std::vector<std::size_t> offsets_;  // where side i's weights begin
  std::vector<double> weights_;
  std::vector<double> complements_;
  int widest_ = 0;
  int narrowWidth_ = 0;
  std::vector<NarrowSide> narrow_;
};
