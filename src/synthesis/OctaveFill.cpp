// The octaves' final values, a row at a time, added into Heights.
#include "OctaveFill.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "CpuFeatures.h"

// The fill is written once over GCC and Clang vector types and compiled
// three times: for the baseline processor, over vectors of four doubles (two
// operations on two doubles each); on x86-64, for AVX2, where a vector of
// four is one operation; and for AVX-512, over vectors of eight columns (a
// quad and single columns take the rest of a row). Each lane is an ordinary
// IEEE multiply or add (no fused multiply-add: the clones are built without
// FMA, and -ffp-contract=off holds), so all give the bits of the scalar code.
// The wide fills rely on GCC inlining the portable template code into a
// function built for the wider target (Clang refuses to pass AVX vectors
// through it), so other compilers build the portable fill only.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define MARKVIDD_AVX2_FILL 1
#include <immintrin.h>
#endif

#define LANE_INLINE inline __attribute__((always_inline))

// GCC and Clang note that vectors of four or eight doubles are passed
// differently with and without AVX; the lanes' functions are all inlined, so
// no call passes one.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace {

typedef double Quad __attribute__((vector_size(4 * sizeof(double))));
typedef double Eight __attribute__((vector_size(8 * sizeof(double))));

template <class Vector>
LANE_INLINE Vector Load(const double* p) {
  Vector v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class Vector>
LANE_INLINE void Store(double* p, Vector v) {
  std::memcpy(p, &v, sizeof v);
}
template <class Vector>
LANE_INLINE Vector Splat(double v) {
  if constexpr (sizeof(Vector) == sizeof(Quad)) {
    return Vector{v, v, v, v};
  } else {
    return Vector{v, v, v, v, v, v, v, v};
  }
}

// A group of columns (a quad, or eight) belongs to up to as many neighbouring
// cells (see LatticeAxis::QuadWriters and EightWriters): from its first
// column's cell, each further column's cell is the same or the next one, as
// the group's step bits say. Spread(values, OrderOf(steps)) gives the
// columns' values of their cells, values[0] being the first column's cell's;
// the lanes differ only in how they move the values. Each kind of group
// names its vector, its width and its table of writers.
template <int kColumns>
struct SpreadOffsets {
  std::uint8_t offsets[1 << (kColumns - 1)][kColumns];
  constexpr SpreadOffsets() : offsets{} {
    for (int steps = 0; steps < (1 << (kColumns - 1)); ++steps) {
      int offset = 0;
      for (int k = 1; k < kColumns; ++k) {
        offset += (steps >> (k - 1)) & 1;
        offsets[steps][k] = static_cast<std::uint8_t>(offset);
      }
    }
  }
};
constexpr SpreadOffsets<4> kQuadSpreads;

// Octaves whose cells are kWideCellColumns wide on average take a cell's left
// and right by broadcasts where a group lies in one cell (AddOctaveGroup).
struct QuadGroups {
  typedef Quad Vector;
  static constexpr int kColumns = 4;
  static constexpr std::size_t kWideCellColumns = 8;
  static const std::uint32_t* Writers(const LatticeAxis& across) {
    return across.QuadWriters();
  }
};

struct PortableQuads : QuadGroups {
  typedef const std::uint8_t* Order;
  static LANE_INLINE Quad Splat(double v) { return ::Splat<Quad>(v); }
  static LANE_INLINE Order OrderOf(std::uint32_t steps) { return kQuadSpreads.offsets[steps]; }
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
        halves[steps][2 * lane] = 2 * kQuadSpreads.offsets[steps][lane];
        halves[steps][2 * lane + 1] = 2 * kQuadSpreads.offsets[steps][lane] + 1;
      }
    }
  }
};
constexpr Avx2Spreads kAvx2Spreads;

// (Not forced inline: the wide fills are flattened, which inlines them there.)
struct Avx2Quads : QuadGroups {
  // (GCC 12 builds the four copies of a double from a list with two
  // shuffles and an insert; the broadcast keeps it one load.)
  __attribute__((target("avx2"))) static Quad Splat(const double& v) {
    return reinterpret_cast<Quad>(_mm256_broadcast_sd(&v));
  }
  typedef __m256i Order;
  __attribute__((target("avx2"))) static Order OrderOf(std::uint32_t steps) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(kAvx2Spreads.halves[steps]));
  }
  __attribute__((target("avx2"))) static Quad Spread(const double* values, Order order) {
    const __m256 four = _mm256_loadu_ps(reinterpret_cast<const float*>(values));
    return reinterpret_cast<Quad>(_mm256_castps_pd(_mm256_permutevar8x32_ps(four, order)));
  }
};

// Eight columns: one permutation of the eight values from values[0] on, its
// indices widened from a byte each. (The zero-masked intrinsics with every
// lane kept: the plain ones start from an undefined vector, which GCC 12
// warns is uninitialised.)
constexpr SpreadOffsets<8> kEightSpreads;

typedef std::int64_t EightIndices __attribute__((vector_size(8 * sizeof(std::int64_t))));

#define MARKVIDD_AVX512 "avx512f,avx512vl,avx512dq,avx512bw"
struct Avx512Eights {
  typedef Eight Vector;
  static constexpr int kColumns = 8;
  static constexpr std::size_t kWideCellColumns = 16;
  static const std::uint32_t* Writers(const LatticeAxis& across) {
    return across.EightWriters();
  }
  // (GCC 12 builds a cell's eight copies lane by lane with masks from a
  // list of eight; the broadcast keeps it one instruction.)
  __attribute__((target(MARKVIDD_AVX512))) static Eight Splat(double v) {
    return reinterpret_cast<Eight>(_mm512_maskz_broadcastsd_pd(0xff, _mm_set_sd(v)));
  }
  typedef EightIndices Order;
  __attribute__((target(MARKVIDD_AVX512))) static Order OrderOf(std::uint32_t steps) {
    return reinterpret_cast<EightIndices>(_mm512_maskz_cvtepu8_epi64(
        0xff, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kEightSpreads.offsets[steps]))));
  }
  __attribute__((target(MARKVIDD_AVX512))) static Eight Spread(const double* values,
                                                               Order order) {
    return __builtin_shuffle(Load<Eight>(values), order);
  }
};
#endif

// The lanes of a fill: its groups of columns, and the quads that take the
// columns left over from whole groups (the same where the groups are quads).
template <class GroupKind, class QuadKind>
struct LaneKinds {
  typedef GroupKind Groups;
  typedef QuadKind Quads;
};
typedef LaneKinds<PortableQuads, PortableQuads> PortableLanes;
#ifdef MARKVIDD_AVX2_FILL
typedef LaneKinds<Avx2Quads, Avx2Quads> Avx2Lanes;
typedef LaneKinds<Avx512Eights, Avx2Quads> Avx512Lanes;
#endif

// The widest group of columns, whose Spread reads values from the first
// column's cell on.
constexpr std::size_t kWidestGroup = 8;

// An octave's lefts and rights of a row each have room for the widest group
// of values past the last cell's, which Spread may read.
std::size_t BlendRoom(const OctaveLattice& lattice) {
  return lattice.Across().Sides() + kWidestGroup;
}

// blends[r][k] = complements[r] * a[k] + weights[r] * b[k] for the kRows
// rows r and k = 0 ... count - 1, a vector of lanes at a time: rows of the
// same cells share the loads of a and b.
template <class Vector, int kRows>
LANE_INLINE void Blend(double* const* blends, const double* __restrict a,
                       const double* __restrict b, const double* complements,
                       const double* weights, int count) {
  constexpr int kLanes = sizeof(Vector) / sizeof(double);
  Vector complementLanes[kRows];
  Vector weightLanes[kRows];
  for (int r = 0; r < kRows; ++r) {
    complementLanes[r] = Splat<Vector>(complements[r]);
    weightLanes[r] = Splat<Vector>(weights[r]);
  }
  int k = 0;
  for (; k + kLanes <= count; k += kLanes) {
    const Vector as = Load<Vector>(a + k);
    const Vector bs = Load<Vector>(b + k);
#pragma GCC unroll 4
    for (int r = 0; r < kRows; ++r) {
      Store(blends[r] + k, complementLanes[r] * as + weightLanes[r] * bs);
    }
  }
  for (; k < count; ++k) {
    for (int r = 0; r < kRows; ++r) blends[r][k] = complements[r] * a[k] + weights[r] * b[k];
  }
}

// Rows r0 ... r0 + kRun - 1 of RowBlends, which read the same corners.
template <class Vector, int kRun>
LANE_INLINE void RunBlends(const OctaveLattice::Corners& corners, double* const* lefts,
                           double* const* rights, const double* complements,
                           const double* weights, int cells) {
  Blend<Vector, kRun>(lefts, corners.topLeft, corners.bottomLeft, complements, weights, cells);
  Blend<Vector, kRun>(rights, corners.topRight, corners.bottomRight, complements, weights,
                      cells);
}

bool SameCorners(const OctaveLattice::Corners& a, const OctaveLattice::Corners& b) {
  return a.topLeft == b.topLeft && a.topRight == b.topRight && a.bottomLeft == b.bottomLeft &&
         a.bottomRight == b.bottomRight;
}

// Every cell's left and right for the kRows rows y, y + 1, ...: its corner
// columns blended with the row's weight; lefts[r] + room holds row r's
// rights. Neighbouring rows that read the same corners (rows of one band)
// are blended together.
template <class Vector, int kRows>
LANE_INLINE void RowBlends(const OctaveLattice& lattice, int y, double* const* lefts,
                           std::size_t room) {
  const LatticeAxis& down = lattice.Down();
  const int cells = static_cast<int>(lattice.Across().Sides());
  OctaveLattice::Corners corners[kRows];
  double weights[kRows];
  double complements[kRows];
  double* rights[kRows];
  for (int r = 0; r < kRows; ++r) {
    const std::size_t j = down.LastWriterOf(y + r);
    const int at = y + r - down.Side(j).first;
    corners[r] = lattice.CornersOf(j, at);
    weights[r] = down.Weights(j)[at];
    complements[r] = down.Complements(j)[at];
    rights[r] = lefts[r] + room;
  }
  for (int r = 0; r < kRows;) {
    int end = r + 1;
    while (end < kRows && SameCorners(corners[end], corners[r])) ++end;
    const int run = std::min(end - r, 4);
    // Runs longer than the group cannot occur, and are not built.
    const auto blendRun = [&]<int kRun>() __attribute__((always_inline)) {
      if constexpr (kRun <= kRows) {
        RunBlends<Vector, kRun>(corners[r], lefts + r, rights + r, complements + r, weights + r,
                                cells);
      }
    };
    if (run == 4) {
      blendRun.template operator()<4>();
    } else if (run == 3) {
      blendRun.template operator()<3>();
    } else if (run == 2) {
      blendRun.template operator()<2>();
    } else {
      blendRun.template operator()<1>();
    }
    r += run;
  }
}

// What a group of columns needs of one octave: its writers (for the groups
// of Kind), column weights, and each of the kRows rows' cells' lefts (its
// rights lie room further on).
template <int kRows>
struct OctaveGroups {
  const std::uint32_t* writers;
  const double* weights;
  const double* lefts[kRows];
  std::size_t room;
};

// The octaves a fill sums in registers at a time: more go on from the sums
// stored (the same additions in the same order).
constexpr std::size_t kSummedOctaves = 16;
// Heights is read once a fill, from further caches than the octaves' blends:
// its rows are fetched this many values ahead of the group being summed
// (fills of 573 columns measured 3-10% faster with it; 32 the same).
constexpr int kPrefetchDoubles = 64;

// Work(x, y + r) of one octave for the group g of columns, added into the
// kRows rows' sums h[r] = Work + h[r]. Work(x, y) = (1 - wx) left + wx right
// with the column's weight wx and its cell's left and right of the row; the
// rows share the columns' weights and cells.
//
// With kWideCells, a group that lies wholly in one cell takes that cell's
// left and right in every lane, one broadcast each: the coarse octaves'
// groups need no spreading then. (It gives the same values as Spread; fine
// octaves, whose groups seldom lie in one cell, would only lose time on the
// test.)
template <class Kind, int kRows, bool kWideCells>
LANE_INLINE void AddOctaveGroup(const OctaveGroups<kRows>& octave, int g,
                                typename Kind::Vector* h) {
  typedef typename Kind::Vector Vector;
  constexpr int kColumns = Kind::kColumns;
  constexpr std::uint32_t kStepBits = kColumns - 1;
  const std::uint32_t cell = octave.writers[g] >> kStepBits;
  const std::uint32_t steps = octave.writers[g] & ((std::uint32_t{1} << kStepBits) - 1);
  const Vector weight = Load<Vector>(octave.weights + kColumns * g);
  const Vector complement = Splat<Vector>(1) - weight;
  if (kWideCells && steps == 0) {
#pragma GCC unroll 4
    for (int r = 0; r < kRows; ++r) {
      const Vector left = Kind::Splat(octave.lefts[r][cell]);
      const Vector right = Kind::Splat(octave.lefts[r][octave.room + cell]);
      h[r] = (complement * left + weight * right) + h[r];
    }
    return;
  }
  const typename Kind::Order order = Kind::OrderOf(steps);
#pragma GCC unroll 4
  for (int r = 0; r < kRows; ++r) {
    const Vector left = Kind::Spread(octave.lefts[r] + cell, order);
    const Vector right = Kind::Spread(octave.lefts[r] + octave.room + cell, order);
    h[r] = (complement * left + weight * right) + h[r];
  }
}

// heights[r][x] = Work_k(x, y + r) + heights[r][x] for k = 0, 1, ... and the
// groups g0 ... g1 - 1 of the columns (Kind::kColumns each) of kRows rows y,
// y + 1, ...: each group's rows are summed over the octaves in registers,
// in octave order, and stored once. The first `wide` octaves have wide
// cells (see AddOctaveGroup).
template <class Kind, int kRows>
LANE_INLINE void SumOctaveGroups(const OctaveGroups<kRows>* octaves, std::size_t wide,
                                 std::size_t count, double* const* heights, int g0, int g1) {
  typedef typename Kind::Vector Vector;
  constexpr int kColumns = Kind::kColumns;
  for (int g = g0; g < g1; ++g) {
    Vector h[kRows];
#pragma GCC unroll 4
    for (int r = 0; r < kRows; ++r) h[r] = Load<Vector>(heights[r] + kColumns * g);
#pragma GCC unroll 4
    for (int r = 0; r < kRows; ++r) {
      __builtin_prefetch(heights[r] + kColumns * g + kPrefetchDoubles, 1);
    }
    for (std::size_t k = 0; k < wide; ++k) {
      AddOctaveGroup<Kind, kRows, true>(octaves[k], g, h);
    }
    for (std::size_t k = wide; k < count; ++k) {
      AddOctaveGroup<Kind, kRows, false>(octaves[k], g, h);
    }
#pragma GCC unroll 4
    for (int r = 0; r < kRows; ++r) Store(heights[r] + kColumns * g, h[r]);
  }
}

// The groups g0 ... g1 - 1 of every octave, coarsest first, kSummedOctaves
// octaves at a time.
template <class Kind, int kRows>
LANE_INLINE void AddOctavesGroups(OctaveLattices lattices, const FillScratch& scratch,
                                  double* const* heights, int columns, int g0, int g1) {
  const std::size_t rowRoom = scratch.blends.size() / kFillRows;
  std::size_t offset = 0;
  for (std::size_t first = 0; first < lattices.size(); first += kSummedOctaves) {
    const std::size_t count = std::min(kSummedOctaves, lattices.size() - first);
    OctaveGroups<kRows> octaves[kSummedOctaves];
    // The leading octaves with wide cells: the coarse ones.
    std::size_t wide = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const OctaveLattice& lattice = *lattices[first + k];
      const LatticeAxis& across = lattice.Across();
      const std::size_t room = BlendRoom(lattice);
      octaves[k].writers = Kind::Writers(across);
      octaves[k].weights = across.LastWeights();
      for (int r = 0; r < kRows; ++r) {
        octaves[k].lefts[r] = scratch.blends.data() + r * rowRoom + offset;
      }
      octaves[k].room = room;
      if (wide == k && across.Sides() * Kind::kWideCellColumns <=
                           static_cast<std::size_t>(columns)) {
        ++wide;
      }
      offset += 2 * room;
    }
    SumOctaveGroups<Kind, kRows>(octaves, wide, count, heights, g0, g1);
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
  double* blends[kRows];
  for (int r = 0; r < kRows; ++r) {
    heights[r] = Heights.Row(y + r - heldFrom);
    blends[r] = scratch.blends.data() + r * rowRoom;
  }
  for (const auto& lattice : lattices) {
    const std::size_t room = BlendRoom(*lattice);
    RowBlends<typename Lanes::Groups::Vector, kRows>(*lattice, y, blends, room);
    for (int r = 0; r < kRows; ++r) blends[r] += 2 * room;
  }
  typedef typename Lanes::Groups Groups;
  const int groups = columns / Groups::kColumns;
  AddOctavesGroups<Groups, kRows>(lattices, scratch, heights, columns, 0, groups);
  // The quads past the whole groups.
  const int firstQuad = groups * Groups::kColumns / 4;
  if (firstQuad < quads) {
    AddOctavesGroups<typename Lanes::Quads, kRows>(lattices, scratch, heights, columns,
                                                   firstQuad, quads);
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

__attribute__((target(MARKVIDD_AVX512), flatten)) void FillRowsAvx512(
    OctaveLattices lattices, Grid& Heights, int begin,
    int end, FillScratch& scratch, int heldFrom) {
  FillRowsWith<Avx512Lanes>(lattices, Heights, begin, end, scratch, heldFrom);
}
#endif

// The code that a choice of lanes runs on this processor.
FillPath PathOf(FillLanes lanes) {
#ifdef MARKVIDD_AVX2_FILL
  if (lanes == FillLanes::Widest && ProcessorHasAvx512()) return FillPath::Avx512;
  if (lanes != FillLanes::Portable && ProcessorHasAvx2()) return FillPath::Avx2;
#endif
  (void)lanes;
  return FillPath::Portable;
}

std::atomic<FillLanes> chosenLanes{FillLanes::Widest};

}  // namespace

void SetFillLanes(FillLanes lanes) { chosenLanes = lanes; }

FillPath FillPathRunning() { return PathOf(chosenLanes); }

bool FillUsesWideLanes() { return FillPathRunning() != FillPath::Portable; }

std::vector<FillLanes> DistinctFillLanes() {
  std::vector<FillLanes> distinct;
  std::vector<FillPath> paths;
  for (const FillLanes lanes : {FillLanes::Widest, FillLanes::Avx2, FillLanes::Portable}) {
    if (std::find(paths.begin(), paths.end(), PathOf(lanes)) == paths.end()) {
      paths.push_back(PathOf(lanes));
      distinct.push_back(lanes);
    }
  }
  return distinct;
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
  switch (FillPathRunning()) {
    case FillPath::Avx512:
      FillRowsAvx512(lattices, Rows, begin, end, scratch, heldFrom);
      return;
    case FillPath::Avx2:
      FillRowsAvx2(lattices, Rows, begin, end, scratch, heldFrom);
      return;
    case FillPath::Portable:
      break;
  }
#endif
  FillRowsPortable(lattices, Rows, begin, end, scratch, heldFrom);
}
