// The streamed render: heights, colors and every output's bytes slab by slab,
// in a pipeline that makes the next slab while the last ones are written.
#include "LandscapeStream.h"

#include <oneapi/tbb/parallel_pipeline.h>

#include <algorithm>
#include <atomic>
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
// (which the PNG bands and the EXR chunks divide): large enough that a wait
// for all threads is rare, small enough to stay near the caches.
constexpr long long kSlabPixels = 1 << 20;
constexpr int kSlabRowStep = 32;
// Slabs in the pipeline at once: one being made, others colored, compressed
// and written. Each takes a slot of its own.
constexpr int kSlabsInFlight = 4;
// A slot holds its heights from two rows above its first (the normal map's
// row above its first reads the row above that) to two rows past its last
// (the slopes of its last row), and the picture from the row above its first
// (the rows' filters read the row above).
constexpr int kRowsAbove = 2;
constexpr int kRowsBelow = 2;
constexpr int kPictureRowsAbove = 1;
// The coloring pass's status texts follow every row whose index mod
// kStatusRows is kStatusRow (see ColorPass).
constexpr int kStatusRows = 20;
constexpr int kStatusRow = 19;
// Bytes a slab's pixel takes in a slot at most: heights, picture, and the
// outputs' pieces (R16 2, EXR 4, the PNGs' compressed bands up to their rows).
constexpr std::uintmax_t kSlotPixelBytes = 8 + 4 + 2 + 4 + 3 + 2 + 3;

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
  std::vector<std::uint32_t> picture;  // rows first - kPictureRowsAbove ... end - 1
  std::vector<PngPieces> pngs;         // by output
  std::vector<std::vector<unsigned char>> bytes;  // by output: R16 samples
  std::vector<std::vector<std::uint32_t>> samples;  // by output: EXR samples

  const double* HeightsRow(int y) const { return heights.Row(y - (first - kRowsAbove)); }
  double* HeightsRow(int y) { return heights.Row(y - (first - kRowsAbove)); }
  std::uint32_t* PictureRow(int y, int columns) {
    return picture.data() + static_cast<std::size_t>(y - (first - kPictureRowsAbove)) * columns;
  }
};

// An output's writer: one of the streams, made before the first slab.
struct Writer {
  StreamedOutput* output;
  std::unique_ptr<PngStream> png;
  std::unique_ptr<ExrStream> exr;
  std::atomic<bool> failed{false};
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
    heights_.emplace(state, random, request_.Seed, columns_, rows_, request_.Octaves,
                     slabRows_ + kRowsBelow);
    // The coloring pass's palette comes after every draw of the heights.
    colors_ = PassColorsOf(DrawPalette(random), request_.ClickY, rows_);
    for (Writer& writer : writers_) Begin(writer);
    MakeRowsAhead(state);

    const int inFlight = std::min(slabs_, kSlabsInFlight);
    slots_.resize(static_cast<std::size_t>(inFlight));
    for (Slot& slot : slots_) {
      slot.heights = Grid(columns_, slabRows_ + kRowsAbove + kRowsBelow);
      if (withPicture_) {
        slot.picture.resize(static_cast<std::size_t>(columns_) * (slabRows_ + kPictureRowsAbove));
      }
      slot.pngs.resize(writers_.size());
      slot.bytes.resize(writers_.size());
      slot.samples.resize(writers_.size());
    }
    slopeRows_.resize(static_cast<std::size_t>(ParallelSlots()));
    for (auto& row : slopeRows_) row.resize(static_cast<std::size_t>(columns_));

    int next = 0;
    auto pipeline =
        tbb::make_filter<void, Slot*>(tbb::filter_mode::serial_in_order,
                                      [&](tbb::flow_control& control) -> Slot* {
                                        if (next == slabs_ || AllFailed()) {
                                          control.stop();
                                          return nullptr;
                                        }
                                        Slot* slot = &slots_[next % inFlight];
                                        MakeHeights(next, *slot, next > 0 ? &slots_[(next - 1) % inFlight] : nullptr);
                                        ++next;
                                        return slot;
                                      }) &
        tbb::make_filter<Slot*, Slot*>(tbb::filter_mode::parallel, [&](Slot* slot) {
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
    tbb::parallel_pipeline(static_cast<std::size_t>(inFlight), last);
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
          writer.png = std::make_unique<PngStream>(file, PngKind::Picture, columns_, rows_);
          break;
        case StreamedKind::HeightmapPng:
          writer.png = std::make_unique<PngStream>(file, PngKind::Heightmap, columns_, rows_);
          break;
        case StreamedKind::NormalMap:
          writer.png = std::make_unique<PngStream>(file, PngKind::NormalMap, columns_, rows_);
          break;
        case StreamedKind::Exr:
          writer.exr = std::make_unique<ExrStream>(file, columns_, rows_);
          break;
        case StreamedKind::Heights:
        case StreamedKind::R16:
          break;
      }
    });
  }

  // The rows that a slab reads before they are made: the first two rows,
  // which the last rows' slopes and the normal map's last row read, are kept
  // as the first slab makes them; the last row, which the normal map's first
  // row reads, is made ahead by a pass of its own when there is more than
  // one slab.
  void MakeRowsAhead(InterpolationState& state) {
    firstRows_ = Grid(columns_, 2);
    const bool normalMap = std::any_of(writers_.begin(), writers_.end(), [](const Writer& w) {
      return w.output->kind == StreamedKind::NormalMap;
    });
    if (!normalMap || slabs_ == 1) return;
    lastRow_ = Grid(columns_, 1);
    RandomSource random;
    HeightSlabs ahead(state, random, request_.Seed, columns_, rows_, request_.Octaves, 1);
    ahead.Make(rows_ - 1, rows_, lastRow_, rows_ - 1);
  }

  // Slab k's heights: rows its rows read that the slab before made are
  // copied from that slab's slot; the slab makes the rest, up to two rows
  // past its last (which the next slab copies).
  void MakeHeights(int k, Slot& slot, const Slot* before) {
    slot.first = k * slabRows_;
    slot.end = std::min(rows_, slot.first + slabRows_);
    const int madeFrom = k == 0 ? 0 : std::min(rows_, slot.first + kRowsBelow);
    const int madeTo = std::min(rows_, slot.end + kRowsBelow);
    if (before) {
      for (int y = slot.first - kRowsAbove; y < madeFrom; ++y) {
        std::copy_n(before->HeightsRow(y), columns_, slot.HeightsRow(y));
      }
    }
    const int nextTo = std::min(rows_, slot.end + slabRows_ + kRowsBelow);
    heights_->Make(madeFrom, madeTo, slot.heights, slot.first - kRowsAbove, nextTo);
    if (k == 0) {
      for (int y = 0; y < 2; ++y) std::copy_n(slot.HeightsRow(y), columns_, firstRows_.Row(y));
      if (!lastRow_.Empty()) {
        std::copy_n(lastRow_.Row(0), columns_, slot.HeightsRow(-1));
      } else if (slot.end == rows_) {
        std::copy_n(slot.HeightsRow(rows_ - 1), columns_, slot.HeightsRow(-1));
      }
    }
    // Past the last row the area wraps to its first rows.
    for (int y = rows_; y < slot.end + kRowsBelow; ++y) {
      std::copy_n(firstRows_.Row(y - rows_), columns_, slot.HeightsRow(y));
    }
  }

  void Encode(Slot& slot) {
    const int first = slot.first;
    const int end = slot.end;
    if (withPicture_) {
      const int from = std::max(0, first - kPictureRowsAbove);
      ParallelBands(from, end, std::max(1, 4096 / columns_), [&](int begin, int last) {
        double* slopeRow = slopeRows_[ParallelSlot()].data();
        for (int y = begin; y < last; ++y) {
          ColorRowOf(slot.HeightsRow(y), slot.HeightsRow(y + 1), slot.HeightsRow(y + 2), columns_,
                     colors_, slopeRow, slot.PictureRow(y, columns_), PixelLayout::Packed);
        }
      });
    }
    const std::size_t cells = static_cast<std::size_t>(columns_);
    ParallelEach(0, static_cast<int>(writers_.size()), [&](int i) {
      Writer& writer = writers_[i];
      Guarded(writer, [&] {
        switch (writer.output->kind) {
          case StreamedKind::Png: {
            const PixelView view{slot.PictureRow(first - kPictureRowsAbove, columns_), columns_,
                                 end - first + kPictureRowsAbove, columns_, PixelLayout::Packed};
            writer.png->Compress(first, end, [&](int y, unsigned char* row) {
              PictureRowAsRgb(view, y - (first - kPictureRowsAbove), row);
            }, slot.pngs[i]);
            break;
          }
          case StreamedKind::HeightmapPng:
            writer.png->Compress(first, end, [&](int y, unsigned char* row) {
              HeightmapRowAsGray(slot.HeightsRow(y), columns_, row);
            }, slot.pngs[i]);
            break;
          case StreamedKind::NormalMap:
            writer.png->Compress(first, end, [&](int y, unsigned char* row) {
              NormalMapRowOf(slot.HeightsRow(y - 1), slot.HeightsRow(y), slot.HeightsRow(y + 1),
                             columns_, row);
            }, slot.pngs[i]);
            break;
          case StreamedKind::R16: {
            std::vector<unsigned char>& bytes = slot.bytes[i];
            bytes.resize(2 * cells * (end - first));
            ParallelBands(first, end, 1, [&](int begin, int last) {
              for (int y = begin; y < last; ++y) {
                HeightsR16Row(slot.HeightsRow(y), columns_, &bytes[2 * cells * (y - first)]);
              }
            });
            break;
          }
          case StreamedKind::Exr: {
            std::vector<std::uint32_t>& samples = slot.samples[i];
            samples.resize(cells * (end - first));
            ParallelBands(first, end, 1, [&](int begin, int last) {
              for (int y = begin; y < last; ++y) {
                ExrRowOf(slot.HeightsRow(y), columns_, &samples[cells * (y - first)]);
              }
            });
            break;
          }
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
          writer.exr->Write(slot.first, slot.end, slot.samples[i].data());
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
  std::vector<std::vector<double>> slopeRows_;
};

}  // namespace

void StreamLandscape(const StreamRequest& request, std::vector<StreamedOutput>& outputs,
                     const StatusSink& PutText) {
  Stream stream(request, outputs, PutText);
  stream.Run();
}

std::uintmax_t StreamMemoryBytes(int width, int height, bool withPicture) {
  const std::uintmax_t slabRows = static_cast<std::uintmax_t>(SlabRowsFor(width, height));
  const std::uintmax_t slots = std::min<std::uintmax_t>(kSlabsInFlight,
                                                        (height + slabRows - 1) / slabRows);
  const std::uintmax_t perPixel = kSlotPixelBytes - (withPicture ? 0 : 4);
  return slots * (slabRows + kRowsAbove + kRowsBelow) * static_cast<std::uintmax_t>(width) * perPixel;
}
