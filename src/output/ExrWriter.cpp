// EXR encoding over OpenEXR's core C library, through the pending file's
// stream. The core library is a small C library: the tool starts without
// loading OpenEXR's C++ libraries (Iex, IlmThread, Imath), which took more
// time at every start than a small landscape takes to write.
#include "ExrWriter.h"

#include <OpenEXR/openexr.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "Parallel.h"

namespace {

// Rows converted to float at a time, so that the whole field is never held
// twice.
constexpr int kBandRows = 256;
constexpr const char* kChannel = "Y";
constexpr const char* kPartName = "heights";

// The library's output over a stdio stream. It writes at offsets: the
// chunks one after another, then the table of their offsets back near the
// start. The stream seeks only when the offset is not where it already is,
// so that the chunks go through its buffer.
struct ExrSink {
  std::FILE* file;
  std::uint64_t at;
  std::string failure;  // the first failure, library or stream
};

int64_t OnExrWrite(exr_const_context_t, void* userData, const void* buffer, uint64_t size,
                   uint64_t offset, exr_stream_error_func_ptr_t) {
  auto* sink = static_cast<ExrSink*>(userData);
  if (offset != sink->at) {
    if (fseeko(sink->file, static_cast<off_t>(offset), SEEK_SET) != 0) {
      if (sink->failure.empty()) sink->failure = "cannot seek (the output must be a regular file)";
      return -1;
    }
    sink->at = offset;
  }
  if (std::fwrite(buffer, 1, size, sink->file) != size) {
    if (sink->failure.empty()) sink->failure = "writing failed";
    return -1;
  }
  sink->at += size;
  return static_cast<int64_t>(size);
}

void OnExrError(exr_const_context_t context, exr_result_t code, const char* message) {
  void* userData = nullptr;
  if (exr_get_user_data(context, &userData) != EXR_ERR_SUCCESS || !userData) return;
  auto* sink = static_cast<ExrSink*>(userData);
  if (sink->failure.empty()) {
    sink->failure = message ? message : exr_get_default_error_message(code);
  }
}

// Throws for a failed call, with the first failure the sink heard of.
void Check(exr_result_t result, const ExrSink& sink) {
  if (result == EXR_ERR_SUCCESS) return;
  throw std::runtime_error("EXR encoding failed: " + (sink.failure.empty()
                                                          ? std::string(exr_get_default_error_message(result))
                                                          : sink.failure));
}

// The float's bits in the order a little-endian machine keeps them in memory.
std::uint32_t LittleEndian(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  if constexpr (std::endian::native == std::endian::little) return bits;
  return (bits >> 24) | ((bits >> 8) & 0xFF00) | ((bits << 8) & 0xFF0000) | (bits << 24);
}

// One file being written: started, then finished (or given up) when it ends.
class ExrContext {
 public:
  explicit ExrContext(ExrSink& sink) : sink_(sink) {
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    init.user_data = &sink;
    init.write_fn = OnExrWrite;
    init.error_handler_fn = OnExrError;
    Check(exr_start_write(&context_, "EXR output", EXR_WRITE_FILE_DIRECTLY, &init), sink);
  }
  ~ExrContext() {
    if (context_) exr_finish(&context_);
  }
  ExrContext(const ExrContext&) = delete;
  ExrContext& operator=(const ExrContext&) = delete;

  exr_context_t Get() const { return context_; }
  // Writes the table of chunk offsets and ends the file.
  void Finish() { Check(exr_finish(&context_), sink_); }

 private:
  ExrSink& sink_;
  exr_context_t context_ = nullptr;
};

// Checks that the file can be read back and forth, and where it starts.
off_t SeekableStart(std::FILE* file) {
  const off_t start = std::fflush(file) == 0 ? ftello(file) : -1;
  if (start < 0 || fseeko(file, 0, SEEK_CUR) != 0) {
    throw std::runtime_error("EXR encoding failed: the output must be a regular file, which "
                             "can be read back and forth, not a pipe or device");
  }
  return start;
}

// Adds the one part with its channel and writes the header; returns the
// lines a chunk holds.
int WriteExrHeader(exr_context_t exr, const ExrSink& sink, int width, int height) {
  int part = 0;
  Check(exr_add_part(exr, kPartName, EXR_STORAGE_SCANLINE, &part), sink);
  Check(exr_initialize_required_attr_simple(exr, part, width, height, EXR_COMPRESSION_NONE), sink);
  const int added = exr_add_channel(exr, part, kChannel, EXR_PIXEL_FLOAT,
                                    EXR_PERCEPTUALLY_LOGARITHMIC, 1, 1);
  if (added < 0) Check(added, sink);
  Check(exr_write_header(exr), sink);
  int32_t linesPerChunk = 1;
  Check(exr_get_scanlines_per_chunk(exr, part, &linesPerChunk), sink);
  return linesPerChunk;
}

}  // namespace

void ExrRowOf(const double* cells, int columns, std::uint32_t* samples) {
  for (int x = 0; x < columns; ++x) samples[x] = LittleEndian(static_cast<float>(cells[x]));
}

struct ExrStream::State {
  ExrSink sink{};
  std::unique_ptr<ExrContext> context;
  int width = 0;
  int height = 0;
  int linesPerChunk = 1;
  // The lines of a chunk not yet whole, from line `pendingFirst` on.
  std::vector<std::uint32_t> pending;
  int pendingFirst = 0;
  int pendingLines = 0;
};

ExrStream::ExrStream(std::FILE* file, int width, int height) : state_(std::make_unique<State>()) {
  State& state = *state_;
  const off_t start = SeekableStart(file);
  state.sink = ExrSink{file, static_cast<std::uint64_t>(start), {}};
  state.width = width;
  state.height = height;
  state.context = std::make_unique<ExrContext>(state.sink);
  state.linesPerChunk = WriteExrHeader(state.context->Get(), state.sink, width, height);
}

ExrStream::~ExrStream() = default;

void ExrStream::Write(int first, int end, const std::uint32_t* samples) {
  State& state = *state_;
  const exr_context_t exr = state.context->Get();
  const std::size_t width = static_cast<std::size_t>(state.width);
  const auto writeChunk = [&](int y, int lines, const std::uint32_t* data) {
    Check(exr_write_scanline_chunk(exr, 0, y, data,
                                   sizeof(std::uint32_t) * width * static_cast<uint64_t>(lines)),
          state.sink);
  };
  int y = first;
  // First the chunk begun by the calls before.
  while (state.pendingLines > 0 && y < end) {
    std::copy_n(samples + (y - first) * width, width,
                state.pending.begin() + static_cast<std::ptrdiff_t>(state.pendingLines * width));
    ++state.pendingLines;
    ++y;
    const int lines = std::min(state.linesPerChunk, state.height - state.pendingFirst);
    if (state.pendingLines == lines) {
      writeChunk(state.pendingFirst, lines, state.pending.data());
      state.pendingLines = 0;
    }
  }
  // Then whole chunks straight from the samples.
  for (; y < end; y += state.linesPerChunk) {
    const int lines = std::min(state.linesPerChunk, state.height - y);
    if (y + lines > end) break;
    writeChunk(y, lines, samples + (y - first) * width);
  }
  // And the start of a chunk the next call ends.
  if (y < end) {
    state.pending.resize(width * state.linesPerChunk);
    state.pendingFirst = y;
    state.pendingLines = end - y;
    std::copy_n(samples + (y - first) * width, width * state.pendingLines, state.pending.begin());
  }
}

void ExrStream::Finish() {
  State& state = *state_;
  state.context->Finish();
  if (!state.sink.failure.empty()) throw std::runtime_error("EXR encoding failed: " + state.sink.failure);
}

void WriteHeightsExr(std::FILE* file, const Grid& Heights) {
  if (Heights.Empty()) throw std::runtime_error("EXR encoding failed: no heights");
  // The table of chunk offsets is written back near the start at the end:
  // find out before the first byte whether that can work, so that a pipe
  // gets nothing.
  const off_t start = std::fflush(file) == 0 ? ftello(file) : -1;
  if (start < 0 || fseeko(file, 0, SEEK_CUR) != 0) {
    throw std::runtime_error("EXR encoding failed: the output must be a regular file, which "
                             "can be read back and forth, not a pipe or device");
  }
  const int width = Heights.Columns();
  const int height = Heights.Rows();
  ExrSink sink{file, static_cast<std::uint64_t>(start), {}};
  ExrContext context(sink);
  const exr_context_t exr = context.Get();
  int part = 0;
  Check(exr_add_part(exr, kPartName, EXR_STORAGE_SCANLINE, &part), sink);
  // Noise in 32-bit floats barely compresses: at 8192 x 8192, ZIP saves 8%
  // and PIZ 30% of 268 MB, for seconds of work on all cores.
  Check(exr_initialize_required_attr_simple(exr, part, width, height, EXR_COMPRESSION_NONE), sink);
  const int added = exr_add_channel(exr, part, kChannel, EXR_PIXEL_FLOAT,
                                    EXR_PERCEPTUALLY_LOGARITHMIC, 1, 1);
  if (added < 0) Check(added, sink);
  Check(exr_write_header(exr), sink);
  int32_t linesPerChunk = 1;
  Check(exr_get_scanlines_per_chunk(exr, part, &linesPerChunk), sink);

  // Uncompressed, a chunk of one channel is its rows of little-endian
  // floats one after another: the band holds exactly those bytes.
  std::vector<std::uint32_t> band(static_cast<std::size_t>(width) * std::min(kBandRows, height));
  // Bands are whole chunks, so that no chunk spans two bands.
  const int bandRows = std::max(1, kBandRows / linesPerChunk) * linesPerChunk;
  for (int first = 0; first < height; first += bandRows) {
    const int rows = std::min(bandRows, height - first);
    ParallelBands(0, rows, 1, [&](int begin, int end) {
      for (int y = begin; y < end; ++y) {
        ExrRowOf(Heights.Row(first + y), width, &band[static_cast<std::size_t>(y) * width]);
      }
    });
    for (int y = first; y < first + rows; y += linesPerChunk) {
      const int lines = std::min(linesPerChunk, first + rows - y);
      Check(exr_write_scanline_chunk(exr, part, y, &band[static_cast<std::size_t>(y - first) * width],
                                     sizeof(std::uint32_t) * width * static_cast<uint64_t>(lines)),
            sink);
    }
  }
  context.Finish();
  if (!sink.failure.empty()) throw std::runtime_error("EXR encoding failed: " + sink.failure);
}
