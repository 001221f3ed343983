// The octaves' final values, a row at a time, added into Heights.
#include "OctaveFill.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "CpuFeatures.h"

// The fill is written once over vectors of four doubles (GCC and Clang
// vector types) and compiled twice: for the baseline processor, where a
// vector of four is two operations on two doubles, and, on x86-64, for AVX2,
// where it is one. Each lane is an ordinary IEEE multiply or add (no fused
// multiply-add: the AVX2 code is built without FMA, and -ffp-contract=off
// holds), so both give the bits of the scalar code. The AVX2 fill relies on
// GCC inlining the portable template code into a function built for AVX2
// (Clang refuses to pass AVX vectors through it), so other compilers build
// the portable fill only.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define MARKVIDD_AVX2_FILL 1
#include <immintrin.h>
#endif

#define LANE_INLINE inline __attribute__((always_inline))

// GCC and Clang note that a vector of four doubles is passed differently
// with and without AVX; the lanes' functions are all inlined, so no call
// passes one.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace {

typedef double Quad __attribute__((vector_size(4 * sizeof(double))));

LANE_INLINE Quad LoadQuad(const double* p) {
  Quad v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
LANE_INLINE void StoreQuad(double* p, Quad v) { std::memcpy(p, &v, sizeof v); }
LANE_INLINE Quad QuadOf(double v) { return Quad{v, v, v, v}; }

// A quad of columns belongs to up to four neighbouring cells (see
// LatticeAxis::QuadWriters): from its first column's cell, each further
// column's cell is the same or the next one, as the three bits of `steps`
// say. Spread(values, OrderOf(steps)) gives the four columns' values of
// their cells, values[0] being the first column's cell's; the lanes differ
// only in how they move the values.
constexpr int kSpreadOffsets[8][4] = {{0, 0, 0, 0}, {0, 1, 1, 1}, {0, 0, 1, 1}, {0, 1, 2, 2},
                                      {0, 0, 0, 1}, {0, 1, 1, 2}, {0, 0, 1, 2}, {0, 1, 2, 3}};

struct PortableLanes {
  typedef const int* Order;
  static LANE_INLINE Order OrderOf(std::uint32_t steps) { return kSpreadOffsets[steps]; }
  static LANE_INLINE Quad Spread(const double* values, Order offsets) {
    return Quad{values[offsets[0]], values[offsets[1]], values[offsets[2]], values[offsets[3]]};
  }
};

#ifdef MARKVIDD_AVX2_FILL
// The same as one permutation of the four values from values[0] on: a
// double is moved as its two halves.
struct Avx2Spreads {
  alignas(32) std::int32_t halves[8][8];
  constexpr Avx2Spreads() : halves{} {
    for (int steps = 0; steps < 8; ++steps) {
      for (int lane = 0; lane < 4; ++lane) {
        halves[steps][2 * lane] = 2 * kSpreadOffsets[steps][lane];
        halves[steps][2 * lane + 1] = 2 * kSpreadOffsets[steps][lane] + 1;
      }
    }
  }
};
constexpr Avx2Spreads kAvx2Spreads;

// (Not forced inline: the AVX2 fill is flattened, which inlines them there.)
struct Avx2Lanes {
  typedef __m256i Order;
  __attribute__((target("avx2"))) static Order OrderOf(std::uint32_t steps) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(kAvx2Spreads.halves[steps]));
  }
  __attribute__((target("avx2"))) static Quad Spread(const double* values, Order order) {
    const __m256 four = _mm256_loadu_ps(reinterpret_cast<const float*>(values));
    return reinterpret_cast<Quad>(_mm256_castps_pd(_mm256_permutevar8x32_ps(four, order)));
  }
};
#endif

// Columns of a tile: a tile's rows of Heights stay in the cache while the
// octaves go over them.
constexpr int kTileQuads = 128;

// Octaves whose cells are this many columns wide on average hold a cell's
// left and right from quad to quad (AddOctaveQuads).
constexpr std::size_t kWideCellColumns = 8;

// An octave's lefts and rights of a row each have room for a quad past the
// last cell's, which Spread may read.
std::size_t BlendRoom(const OctaveLattice& lattice) { return lattice.Across().Sides() + 4; }

// blend[k] = complement * a[k] + weight * b[k] for k = 0 ... count - 1.
LANE_INLINE void Blend(double* __restrict blend, const double* __restrict a,
                       const double* __restrict b, double complement, double weight, int count) {
  const Quad complements = QuadOf(complement);
  const Quad weights = QuadOf(weight);
  int k = 0;
  for (; k + 4 <= count; k += 4) {
    StoreQuad(blend + k, complements * LoadQuad(a + k) + weights * LoadQuad(b + k));
  }
  for (; k < count; ++k) blend[k] = complement * a[k] + weight * b[k];
}

// Every cell's left and right for row y: its corner columns blended with
// the row's weight.
LANE_INLINE void RowBlends(const OctaveLattice& lattice, int y, double* lefts, double* rights) {
  const LatticeAxis& down = lattice.Down();
  const std::size_t j = down.LastWriterOf(y);
  const int r = y - down.Side(j).first;
  const OctaveLattice::Corners corners = lattice.CornersOf(j, r);
  const int cells = static_cast<int>(lattice.Across().Sides());
  const double rowWeight = down.Weights(j)[r];
  const double rowComplement = down.Complements(j)[r];
  Blend(lefts, corners.topLeft, corners.bottomLeft, rowComplement, rowWeight, cells);
  Blend(rights, corners.topRight, corners.bottomRight, rowComplement, rowWeight, cells);
}

// heights[r][x] = Work(x, y + r) + heights[r][x] for the quads q0 ... q1 - 1
// of the columns of kRows rows y, y + 1, ..., Work(x, y) = (1 - wx) left +
// wx right with the column's weight wx and its cell's left and right of the
// row. The rows share the columns' weights and cells.
//
// With kWideCells, a quad that lies wholly in one cell takes that cell's left
// and right in every lane, held in registers from quad to quad until the next
// cell: the coarse octaves' quads need no spreading then. (It gives the same
// values as Spread; fine octaves, whose quads seldom lie in one cell, would
// only lose time on the test.)
template <class Lanes, int kRows, bool kWideCells>
LANE_INLINE void AddOctaveQuads(const LatticeAxis& across, const double* const* lefts,
                                std::size_t room, double* const* heights, int q0, int q1) {
  const std::uint32_t* writers = across.QuadWriters();
  const double* weights = across.LastWeights();
  std::uint32_t held = ~std::uint32_t{0};
  Quad heldLefts[kRows] = {};
  Quad heldRights[kRows] = {};
  for (int q = q0; q < q1; ++q) {
    const std::uint32_t cell = writers[q] / 8;
    const std::uint32_t steps = writers[q] % 8;
    const Quad weight = LoadQuad(weights + 4 * q);
    const Quad complement = QuadOf(1) - weight;
    if (kWideCells && steps == 0) {
      if (cell != held) {
        held = cell;
        for (int r = 0; r < kRows; ++r) {
          heldLefts[r] = QuadOf(lefts[r][cell]);
          heldRights[r] = QuadOf(lefts[r][room + cell]);
        }
      }
#pragma GCC unroll 4
      for (int r = 0; r < kRows; ++r) {
        double* h = heights[r] + 4 * q;
        StoreQuad(h, (complement * heldLefts[r] + weight * heldRights[r]) + LoadQuad(h));
      }
      continue;
    }
    const typename Lanes::Order order = Lanes::OrderOf(steps);
#pragma GCC unroll 4
    for (int r = 0; r < kRows; ++r) {
      const Quad left = Lanes::Spread(lefts[r] + cell, order);
      const Quad right = Lanes::Spread(lefts[r] + room + cell, order);
      double* h = heights[r] + 4 * q;
      StoreQuad(h, (complement * left + weight * right) + LoadQuad(h));
    }
  }
}

// heights[x] = Work(x, y) + heights[x] for one column.
LANE_INLINE void AddOctaveColumn(const LatticeAxis& across, const double* lefts,
                                 const double* rights, double* heights, int x) {
  const std::size_t cell = across.LastWriterOf(x) - 1;
  const double weight = across.LastWeights()[x];
  heights[x] = ((1 - weight) * lefts[cell] + weight * rights[cell]) + heights[x];
}

// Rows y ... y + kRows - 1.
template <class Lanes, int kRows>
LANE_INLINE void FillRowGroup(OctaveLattices lattices,
                              Grid& Heights, int y, FillScratch& scratch, int heldFrom) {
  const int columns = Heights.Columns();
  const int quads = columns / 4;
  const std::size_t rowRoom = scratch.blends.size() / kFillRows;
  double* heights[kRows];
  for (int r = 0; r < kRows; ++r) {
    heights[r] = Heights.Row(y + r - heldFrom);
    double* blends = scratch.blends.data() + r * rowRoom;
    for (const auto& lattice : lattices) {
      const std::size_t room = BlendRoom(*lattice);
      RowBlends(*lattice, y + r, blends, blends + room);
      blends += 2 * room;
    }
  }
  for (int q0 = 0; q0 < quads; q0 += kTileQuads) {
    const int q1 = std::min(quads, q0 + kTileQuads);
    std::size_t offset = 0;
    for (const auto& lattice : lattices) {
      const std::size_t room = BlendRoom(*lattice);
      const double* lefts[kRows];
      for (int r = 0; r < kRows; ++r) lefts[r] = scratch.blends.data() + r * rowRoom + offset;
      if (lattice->Across().Sides() * kWideCellColumns <= static_cast<std::size_t>(columns)) {
        AddOctaveQuads<Lanes, kRows, true>(lattice->Across(), lefts, room, heights, q0, q1);
      } else {
        AddOctaveQuads<Lanes, kRows, false>(lattice->Across(), lefts, room, heights, q0, q1);
      }
      offset += 2 * room;
    }
  }
  for (int r = 0; r < kRows; ++r) {
    for (int x = 4 * quads; x < columns; ++x) {
      const double* lefts = scratch.blends.data() + r * rowRoom;
      for (const auto& lattice : lattices) {
        const std::size_t room = BlendRoom(*lattice);
        AddOctaveColumn(lattice->Across(), lefts, lefts + room, heights[r], x);
        lefts += 2 * room;
      }
    }
  }
}

// The rows left over from groups of kFillRows go one at a time.
template <class Lanes>
LANE_INLINE void FillRowsWith(OctaveLattices lattices,
                              Grid& Heights, int begin, int end, FillScratch& scratch,
                              int heldFrom) {
  int y = begin;
  for (; y + kFillRows <= end; y += kFillRows) {
    FillRowGroup<Lanes, kFillRows>(lattices, Heights, y, scratch, heldFrom);
  }
  for (; y < end; ++y) FillRowGroup<Lanes, 1>(lattices, Heights, y, scratch, heldFrom);
}

void FillRowsPortable(OctaveLattices lattices, Grid& Heights,
                      int begin, int end, FillScratch& scratch, int heldFrom) {
  FillRowsWith<PortableLanes>(lattices, Heights, begin, end, scratch, heldFrom);
}

#ifdef MARKVIDD_AVX2_FILL
__attribute__((target("avx2"), flatten)) void FillRowsAvx2(
    OctaveLattices lattices, Grid& Heights, int begin,
    int end, FillScratch& scratch, int heldFrom) {
  FillRowsWith<Avx2Lanes>(lattices, Heights, begin, end, scratch, heldFrom);
}

#endif

std::atomic<FillLanes> chosenLanes{FillLanes::Widest};

}  // namespace

void SetFillLanes(FillLanes lanes) { chosenLanes = lanes; }

bool FillUsesWideLanes() {
#ifdef MARKVIDD_AVX2_FILL
  return chosenLanes == FillLanes::Widest && ProcessorHasAvx2();
#else
  return false;
#endif
}

void StartPasses(OctaveLattices lattices, RandomSource& Random) {
  std::uint64_t draws = 0;
  for (const auto& lattice : lattices) {
    RandomSource start = Random;
    start.Skip(draws);
    lattice->Start(start);
    draws += lattice->Draws();
  }
  Random.Skip(draws);
}

FillScratch FillScratchFor(OctaveLattices lattices) {
  std::size_t blends = 0;
  for (const auto& lattice : lattices) blends += 2 * BlendRoom(*lattice);
  FillScratch scratch;
  scratch.blends.resize(kFillRows * blends);
  return scratch;
}

void FillRows(OctaveLattices lattices, Grid& Heights,
              int begin, int end, FillScratch& scratch) {
  FillRowsHeldFrom(lattices, Heights, 0, begin, end, scratch);
}

void FillRowsHeldFrom(OctaveLattices lattices, Grid& Rows, int heldFrom, int begin, int end,
                      FillScratch& scratch) {
#ifdef MARKVIDD_AVX2_FILL
  if (FillUsesWideLanes()) {
    FillRowsAvx2(lattices, Rows, begin, end, scratch, heldFrom);
    return;
  }
#endif
  FillRowsPortable(lattices, Rows, begin, end, scratch, heldFrom);
}
