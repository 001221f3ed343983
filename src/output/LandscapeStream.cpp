// The streamed render: heights, colors and every output's bytes slab by slab,
// in a pipeline that makes the next slab while the last ones are written.
#include "LandscapeStream.h"

#include <oneapi/tbb/parallel_pipeline.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "ColorPass.h"
#include "ExrWriter.h"
#include "HeightSlabs.h"
#include "HeightsFile.h"
#include "MemoryDrawing.h"
#include "NormalMap.h"
#include "Palette.h"
#include "Parallel.h"
#include "PngWriter.h"

namespace {

// A slab is about this many pixels, in whole multiples of kSlabRowStep rows
// (which the PNG bands and the EXR chunks divide): small enough that the
// slabs in flight stay near the caches, large enough that handing them out
// costs little.
constexpr long long kSlabPixels = 1 << 19;
constexpr int kSlabRowStep = 32;
// Slabs in the pipeline at once, each in a slot of its own: their lattice
// rows are placed one after another, and everything else (filling the
// heights, coloring, compressing) goes on for all of them at once.
constexpr int kSlabsInFlight = 8;
// A slot holds its heights from two rows above its first (the normal map's
// row above its first reads the row above that) to two rows past its last
// (the slopes of its last row).
constexpr int kRowsAbove = 2;
constexpr int kRowsBelow = 2;
// The coloring pass's status texts follow every row whose index mod
// kStatusRows is kStatusRow (see ColorPass).
constexpr int kStatusRows = 20;
constexpr int kStatusRow = 19;
// Bytes a slab's pixel takes in a slot at most: heights, and the outputs'
// pieces (R16 2, EXR 4, the PNGs' compressed bands up to 3 together).
constexpr std::uintmax_t kSlotPixelBytes = 8 + 2 + 4 + 3;

int SlabRowsFor(int columns, int rows) {
  const long long fit = std::max<long long>(kSlabRowStep, kSlabPixels / std::max(columns, 1));
  const int slabRows = static_cast<int>(fit / kSlabRowStep * kSlabRowStep);
  // One slab for an area that fits in one.
  return slabRows >= rows ? rows : slabRows;
}

bool NeedsPicture(const std::vector<StreamedOutput>& outputs) {
  return std::any_of(outputs.begin(), outputs.end(),
                     [](const StreamedOutput& o) { return o.kind == StreamedKind::Png; });
}

// The status texts of the whole-grid render, in order.
std::vector<std::string> StatusTexts(int rows, int octaves, bool withPicture) {
  std::vector<std::string> texts{"Generar..."};
  for (int part = 0; part < octaves; ++part) {
    texts.push_back(PercentText((part + 1) / static_cast<double>(octaves) / 2));
  }
  if (withPicture) {
    for (int y = kStatusRow; y < rows; y += kStatusRows) {
      texts.push_back(PercentText((static_cast<double>(y) + 1) / static_cast<float>(rows) / 2 + 0.5));
    }
  }
  return texts;
}

// One slab's rows first ... end - 1 on their way through the pipeline.
struct Slot {
  int first = 0;
  int end = 0;
  Grid heights;  // rows first - kRowsAbove ... end + kRowsBelow - 1
  std::vector<PngPieces> pngs;         // by output
  std::vector<std::vector<unsigned char>> bytes;  // by output: R16 samples
  std::vector<ExrPieces> exrs;                    // by output

  const double* HeightsRow(int y) const { return heights.Row(y - (first - kRowsAbove)); }
  double* HeightsRow(int y) { return heights.Row(y - (first - kRowsAbove)); }
};

// An output's writer: one of the streams, made before the first slab.
struct Writer {
  StreamedOutput* output;
  std::unique_ptr<PngStream> png;
  std::unique_ptr<ExrStream> exr;
  std::atomic<bool> failed{false};
};

// What a thread colors a row of the picture with.
struct RowScratch {
  std::vector<double> slopes;
  std::vector<std::uint32_t> pixels;
};

class Stream {
 public:
  Stream(const StreamRequest& request, std::vector<StreamedOutput>& outputs,
         const StatusSink& PutText)
      : request_(request),
        columns_(request.Width),
        rows_(request.Height),
        slabRows_(request.SlabRows > 0 ? std::min(request.SlabRows, request.Height)
                                       : SlabRowsFor(request.Width, request.Height)),
        slabs_((rows_ + slabRows_ - 1) / slabRows_),
        inFlight_(std::min(slabs_, kSlabsInFlight)),
        withPicture_(NeedsPicture(outputs)),
        PutText_(PutText),
        texts_(StatusTexts(rows_, request.Octaves, withPicture_)),
        writers_(outputs.size()) {
    for (std::size_t i = 0; i < outputs.size(); ++i) writers_[i].output = &outputs[i];
  }

  void Run() {
    // The first of the texts comes before any work, as Generate says it.
    Report(1);
    InterpolationState state;
    RandomSource random;
    // The slabs in flight, and the rows each reads above and below its own.
    heights_.emplace(state, random, request_.Seed, columns_, rows_, request_.Octaves,
                     inFlight_ * slabRows_ + 2 * (kRowsAbove + kRowsBelow),
                     CellsOf(request_.Look, columns_, rows_, request_.Octaves));
    // The coloring pass's palette, drawn where the render draws it.
    colors_ = PassColorsOf(LandscapePalette(request_.Seed, request_.Look), request_.ClickY, rows_,
                           request_.Look.Relief);
    for (Writer& writer : writers_) Begin(writer);
    MakeRowsAhead(state);

    slots_.resize(static_cast<std::size_t>(inFlight_));
    for (Slot& slot : slots_) {
      slot.heights = Grid(columns_, slabRows_ + kRowsAbove + kRowsBelow);
      slot.pngs.resize(writers_.size());
      slot.bytes.resize(writers_.size());
      slot.exrs.resize(writers_.size());
    }
    scratch_.resize(static_cast<std::size_t>(ParallelSlots()));
    for (RowScratch& scratch : scratch_) {
      scratch.slopes.resize(static_cast<std::size_t>(columns_));
      scratch.pixels.resize(static_cast<std::size_t>(columns_));
    }

    int next = 0;
    auto pipeline =
        tbb::make_filter<void, Slot*>(tbb::filter_mode::serial_in_order,
                                      [&](tbb::flow_control& control) -> Slot* {
                                        if (next == slabs_ || AllFailed()) {
                                          control.stop();
                                          return nullptr;
                                        }
                                        Slot* slot = &slots_[next % inFlight_];
                                        Place(next, *slot);
                                        ++next;
                                        return slot;
                                      }) &
        tbb::make_filter<Slot*, Slot*>(tbb::filter_mode::parallel, [&](Slot* slot) {
          MakeHeights(*slot);
          Encode(*slot);
          return slot;
        });
    for (std::size_t i = 0; i < writers_.size(); ++i) {
      pipeline = pipeline & tbb::make_filter<Slot*, Slot*>(tbb::filter_mode::serial_in_order,
                                                           [this, i](Slot* slot) {
                                                             Write(writers_[i], *slot, i);
                                                             return slot;
                                                           });
    }
    auto last = pipeline & tbb::make_filter<Slot*, void>(tbb::filter_mode::serial_in_order,
                                                         [&](Slot* slot) { Done(*slot); });
    tbb::parallel_pipeline(static_cast<std::size_t>(inFlight_), last);
    for (Writer& writer : writers_) Finish(writer);
    Report(texts_.size());
  }

 private:
  bool AllFailed() const {
    return std::all_of(writers_.begin(), writers_.end(),
                       [](const Writer& w) { return w.failed.load(); });
  }

  // Runs one step of an output's writer; a failure is the output's alone.
  template <class Step>
  void Guarded(Writer& writer, const Step& step) {
    if (writer.failed.load()) return;
    try {
      step();
    } catch (const std::runtime_error&) {
      // Slabs may fail at once on several threads: the first one speaks.
      if (!writer.failed.exchange(true)) writer.output->failure = std::current_exception();
    }
  }

  void Begin(Writer& writer) {
    Guarded(writer, [&] {
      std::FILE* file = writer.output->file;
      switch (writer.output->kind) {
        case StreamedKind::Png:
          writer.png = std::make_unique<PngStream>(file, PngKind::Picture, columns_, rows_,
                                                   writer.output->metadata);
          break;
        case StreamedKind::HeightmapPng:
          writer.png = std::make_unique<PngStream>(file, PngKind::Heightmap, columns_, rows_,
                                                   writer.output->metadata);
          break;
        case StreamedKind::NormalMap:
          writer.png = std::make_unique<PngStream>(file, PngKind::NormalMap, columns_, rows_,
                                                   writer.output->metadata);
          break;
        case StreamedKind::Exr:
          writer.exr = std::make_unique<ExrStream>(file, columns_, rows_, request_.Compression,
                                                   writer.output->metadata);
          break;
        case StreamedKind::Heights:
        case StreamedKind::R16:
          break;
      }
    });
  }

  // The rows that slabs read outside their own: the first two rows, which
  // the last rows' slopes and the normal map's last row read, and the last
  // row, which the normal map's first row reads, made ahead by a pass of its
  // own.
  void MakeRowsAhead(InterpolationState& state) {
    firstRows_ = Grid(columns_, 2);
    heights_->PlaceThrough(1);
    heights_->Fill(0, 2, firstRows_, 0);
    const bool normalMap = std::any_of(writers_.begin(), writers_.end(), [](const Writer& w) {
      return w.output->kind == StreamedKind::NormalMap;
    });
    if (!normalMap) return;
    lastRow_ = Grid(columns_, 1);
    RandomSource random;
    HeightSlabs ahead(state, random, request_.Seed, columns_, rows_, request_.Octaves, 2,
                      CellsOf(request_.Look, columns_, rows_, request_.Octaves));
    ahead.Make(rows_ - 1, rows_, lastRow_, rows_ - 1);
  }

  // Slab k's place, and the lattice rows of its heights, up to two rows
  // past its last: the passes are chains, so slabs take them in turn.
  void Place(int k, Slot& slot) {
    slot.first = k * slabRows_;
    slot.end = std::min(rows_, slot.first + slabRows_);
    heights_->PlaceThrough(std::min(rows_, slot.end + kRowsBelow) - 1);
  }

  // The slab's heights and the rows its rows read around it; past the
  // area's ends they wrap to the rows made ahead.
  void MakeHeights(Slot& slot) {
    const int from = std::max(0, slot.first - kRowsAbove);
    const int to = std::min(rows_, slot.end + kRowsBelow);
    heights_->Fill(from, to, slot.heights, slot.first - kRowsAbove);
    if (slot.first == 0 && !lastRow_.Empty()) {
      std::copy_n(lastRow_.Row(0), columns_, slot.HeightsRow(-1));
    }
    for (int y = rows_; y < slot.end + kRowsBelow; ++y) {
      std::copy_n(firstRows_.Row(y - rows_), columns_, slot.HeightsRow(y));
    }
  }

  // Row y of the picture as RGB, colored from the slab's heights.
  void PictureRow(const Slot& slot, int y, unsigned char* rgb) {
    RowScratch& scratch = scratch_[ParallelSlot()];
    ColorRowOf(slot.HeightsRow(y), slot.HeightsRow(y + 1), slot.HeightsRow(y + 2), columns_,
               colors_, scratch.slopes.data(), scratch.pixels.data(), PixelLayout::Packed);
    const PixelView view{scratch.pixels.data(), columns_, 1, columns_, PixelLayout::Packed};
    PictureRowAsRgb(view, 0, rgb);
  }

  void Encode(Slot& slot) {
    const int first = slot.first;
    const int end = slot.end;
    const std::size_t cells = static_cast<std::size_t>(columns_);
    ParallelEach(0, static_cast<int>(writers_.size()), [&](int i) {
      Writer& writer = writers_[i];
      Guarded(writer, [&] {
        switch (writer.output->kind) {
          case StreamedKind::Png:
            // Colored as the bands take the rows: the row above a band is
            // colored again, and the picture is never held.
            writer.png->Compress(first, end, [&](int y, unsigned char* row) {
              PictureRow(slot, y, row);
            }, slot.pngs[i]);
            break;
          case StreamedKind::HeightmapPng:
            writer.png->Compress(first, end, [&](int y, unsigned char* row) {
              HeightmapRowAsGray(slot.HeightsRow(y), columns_, request_.Mapping, row);
            }, slot.pngs[i]);
            break;
          case StreamedKind::NormalMap:
            writer.png->Compress(first, end, [&](int y, unsigned char* row) {
              NormalMapRowOf(slot.HeightsRow(y - 1), slot.HeightsRow(y), slot.HeightsRow(y + 1),
                             columns_, row, request_.Look.Relief);
            }, slot.pngs[i]);
            break;
          case StreamedKind::R16: {
            std::vector<unsigned char>& bytes = slot.bytes[i];
            bytes.resize(2 * cells * (end - first));
            ParallelBands(first, end, 1, [&](int begin, int last) {
              for (int y = begin; y < last; ++y) {
                HeightsR16Row(slot.HeightsRow(y), columns_, request_.Mapping,
                              &bytes[2 * cells * (y - first)]);
              }
            });
            break;
          }
          case StreamedKind::Exr:
            writer.exr->Compress(first, end, [&](int y) { return slot.HeightsRow(y); },
                                 slot.exrs[i]);
            break;
          case StreamedKind::Heights:
            break;
        }
      });
    });
  }

  void Write(Writer& writer, Slot& slot, std::size_t i) {
    Guarded(writer, [&] {
      std::FILE* file = writer.output->file;
      switch (writer.output->kind) {
        case StreamedKind::Png:
        case StreamedKind::HeightmapPng:
        case StreamedKind::NormalMap:
          writer.png->Write(slot.pngs[i]);
          break;
        case StreamedKind::Heights:
          WriteHeightRowsRaw(file, slot.HeightsRow(slot.first), slot.end - slot.first, columns_);
          break;
        case StreamedKind::R16:
          if (std::fwrite(slot.bytes[i].data(), 1, slot.bytes[i].size(), file) != slot.bytes[i].size()) {
            throw std::runtime_error("writing the heights failed");
          }
          break;
        case StreamedKind::Exr:
          writer.exr->Write(slot.exrs[i]);
          break;
      }
    });
  }

  void Finish(Writer& writer) {
    Guarded(writer, [&] {
      if (writer.png) writer.png->Finish();
      if (writer.exr) writer.exr->Finish();
      if (std::fflush(writer.output->file) != 0) throw std::runtime_error("writing failed");
    });
  }

  // The texts up to the share of the rows done.
  void Done(const Slot& slot) {
    Report(static_cast<std::size_t>(static_cast<long long>(texts_.size()) * slot.end / rows_));
  }

  void Report(std::size_t upTo) {
    for (; reported_ < std::min(upTo, texts_.size()); ++reported_) {
      if (PutText_) PutText_(texts_[reported_]);
    }
  }

  const StreamRequest request_;
  const int columns_;
  const int rows_;
  const int slabRows_;
  const int slabs_;
  const int inFlight_;
  const bool withPicture_;
  const StatusSink& PutText_;
  const std::vector<std::string> texts_;
  std::size_t reported_ = 0;
  std::vector<Writer> writers_;
  std::optional<HeightSlabs> heights_;
  PassColors colors_{};
  Grid firstRows_;
  Grid lastRow_;
  std::vector<Slot> slots_;
  std::vector<RowScratch> scratch_;
};

}  // namespace

HeightMapping StreamedFieldMapping(const StreamRequest& request) {
  const int columns = request.Width;
  const int rows = request.Height;
  const int slabRows = request.SlabRows > 0 ? std::min(request.SlabRows, rows)
                                            : SlabRowsFor(columns, rows);
  InterpolationState state;
  RandomSource random;
  HeightSlabs heights(state, random, request.Seed, columns, rows, request.Octaves, 2 * slabRows,
                      CellsOf(request.Look, columns, rows, request.Octaves));
  Grid slab(columns, slabRows);
  FieldRange range(rows);
  for (int first = 0; first < rows; first += slabRows) {
    const int end = std::min(rows, first + slabRows);
    heights.Make(first, end, slab, first, std::min(rows, end + slabRows));
    ParallelBands(first, end, 16, [&](int begin, int last) {
      for (int y = begin; y < last; ++y) range.AddRow(y, slab.Row(y - first), columns);
    });
  }
  return range.Mapping();
}

void StreamLandscape(const StreamRequest& request, std::vector<StreamedOutput>& outputs,
                     const StatusSink& PutText) {
  Stream stream(request, outputs, PutText);
  stream.Run();
}

std::uintmax_t StreamMemoryBytes(int width, int height, bool withPicture) {
  const std::uintmax_t slabRows = static_cast<std::uintmax_t>(SlabRowsFor(width, height));
  const std::uintmax_t slots = std::min<std::uintmax_t>(kSlabsInFlight,
                                                        (height + slabRows - 1) / slabRows);
  (void)withPicture;  // colored row by row as the bands take them
  return slots * (slabRows + kRowsAbove + kRowsBelow) * static_cast<std::uintmax_t>(width) *
         kSlotPixelBytes;
}
