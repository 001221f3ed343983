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
#include <utility>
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

exr_compression_t LibraryCompression(ExrCompression compression) {
  switch (compression) {
    case ExrCompression::Zip: return EXR_COMPRESSION_ZIP;
    case ExrCompression::Piz: return EXR_COMPRESSION_PIZ;
    case ExrCompression::None: break;
  }
  return EXR_COMPRESSION_NONE;
}

// One chunk compressed by the library's pipeline; the bytes are kept to be
// written in order, so the pipeline's own writing is replaced.
struct EncodedChunk {
  int y = 0;
  std::vector<unsigned char> bytes;
  exr_result_t result = EXR_ERR_SUCCESS;
};

exr_result_t KeepChunk(exr_encode_pipeline_t* pipeline) {
  auto* chunk = static_cast<EncodedChunk*>(pipeline->encoding_user_data);
  // A chunk that compression would make larger is stored as it is.
  const bool raw = pipeline->compressed_buffer == nullptr ||
                   pipeline->compressed_bytes >= pipeline->packed_bytes;
  const auto* data = static_cast<const unsigned char*>(raw ? pipeline->packed_buffer
                                                           : pipeline->compressed_buffer);
  const std::size_t size = raw ? pipeline->packed_bytes : pipeline->compressed_bytes;
  chunk->bytes.assign(data, data + size);
  return EXR_ERR_SUCCESS;
}

void EncodeChunk(exr_context_t exr, int part, const exr_chunk_info_t& info, const std::uint32_t* rows,
                 int width, EncodedChunk& chunk) {
  exr_encode_pipeline_t pipeline = EXR_ENCODE_PIPELINE_INITIALIZER;
  chunk.result = exr_encoding_initialize(exr, part, &info, &pipeline);
  if (chunk.result != EXR_ERR_SUCCESS) return;
  exr_coding_channel_info_t& channel = pipeline.channels[0];
  channel.user_bytes_per_element = sizeof(float);
  channel.user_data_type = EXR_PIXEL_FLOAT;
  channel.user_pixel_stride = sizeof(float);
  channel.user_line_stride = static_cast<int32_t>(sizeof(float) * width);
  channel.encode_from_ptr = reinterpret_cast<const uint8_t*>(rows);
  pipeline.encoding_user_data = &chunk;
  chunk.result = exr_encoding_choose_default_routines(exr, part, &pipeline);
  if (chunk.result == EXR_ERR_SUCCESS) {
    pipeline.write_fn = KeepChunk;
    // The pipeline waits through this for the chunks before its own to be
    // written; it writes nothing here, and the caller writes in order.
    pipeline.yield_until_ready_fn = [](exr_encode_pipeline_t*) -> exr_result_t {
      return EXR_ERR_SUCCESS;
    };
    chunk.result = exr_encoding_run(exr, part, &pipeline);
  }
  exr_encoding_destroy(exr, &pipeline);
}

// Where the file stands now. The table of chunk offsets is written back
// near the start at the end: find out before the first byte whether that
// can work, so that a pipe gets nothing.
std::uint64_t SeekableStart(std::FILE* file) {
  const off_t start = std::fflush(file) == 0 ? ftello(file) : -1;
  if (start < 0 || fseeko(file, 0, SEEK_CUR) != 0) {
    throw std::runtime_error("EXR encoding failed: the output must be a regular file, which "
                             "can be read back and forth, not a pipe or device");
  }
  return static_cast<std::uint64_t>(start);
}

// The one part's header: the size, the compression, the channel and the
// text fields, written. Returns the part and its rows a chunk.
std::pair<int, int32_t> WriteHeader(exr_context_t exr, const ExrSink& sink, int width, int height,
                                    ExrCompression compression, const FileMetadata& metadata) {
  int part = 0;
  Check(exr_add_part(exr, kPartName, EXR_STORAGE_SCANLINE, &part), sink);
  Check(exr_initialize_required_attr_simple(exr, part, width, height, LibraryCompression(compression)),
        sink);
  const int added = exr_add_channel(exr, part, kChannel, EXR_PIXEL_FLOAT,
                                    EXR_PERCEPTUALLY_LOGARITHMIC, 1, 1);
  if (added < 0) Check(added, sink);
  const std::pair<const char*, const std::string*> fields[] = {
      {kExrSoftwareField, &metadata.Software},
      {kExrDescriptionField, &metadata.Description},
      {kLandscapeField, &metadata.Landscape}};
  for (const auto& [name, text] : fields) {
    if (text->empty()) continue;
    Check(exr_attr_set_string(exr, part, name, text->c_str()), sink);
  }
  Check(exr_write_header(exr), sink);
  int32_t linesPerChunk = 1;
  Check(exr_get_scanlines_per_chunk(exr, part, &linesPerChunk), sink);
  return {part, linesPerChunk};
}

}  // namespace

const char* ExrCompressionName(ExrCompression compression) {
  switch (compression) {
    case ExrCompression::Zip: return "zip";
    case ExrCompression::Piz: return "piz";
    case ExrCompression::None: break;
  }
  return "none";
}

std::optional<ExrCompression> ExrCompressionNamed(const std::string& name) {
  for (const ExrCompression c : {ExrCompression::None, ExrCompression::Zip, ExrCompression::Piz}) {
    if (name == ExrCompressionName(c)) return c;
  }
  return std::nullopt;
}

void WriteHeightsExr(std::FILE* file, const Grid& Heights, ExrCompression compression,
                     const FileMetadata& metadata) {
  if (Heights.Empty()) throw std::runtime_error("EXR encoding failed: no heights");
  const std::uint64_t start = SeekableStart(file);
  const int width = Heights.Columns();
  const int height = Heights.Rows();
  ExrSink sink{file, start, {}};
  ExrContext context(sink);
  const exr_context_t exr = context.Get();
  const auto [part, linesPerChunk] =
      WriteHeader(exr, sink, width, height, compression, metadata);

  std::vector<std::uint32_t> band(static_cast<std::size_t>(width) * std::min(kBandRows, height));
  // Bands are whole chunks, so that no chunk spans two bands.
  const int bandRows = std::max(1, kBandRows / linesPerChunk) * linesPerChunk;
  for (int first = 0; first < height; first += bandRows) {
    const int rows = std::min(bandRows, height - first);
    ParallelBands(0, rows, 1, [&](int begin, int end) {
      for (int y = begin; y < end; ++y) {
        const double* cells = Heights.Row(first + y);
        std::uint32_t* out = &band[static_cast<std::size_t>(y) * width];
        // The file's bytes for writing as they are; the floats themselves
        // for the library's compression, which takes them as the machine has them.
        if (compression == ExrCompression::None) {
          for (int x = 0; x < width; ++x) out[x] = LittleEndian(static_cast<float>(cells[x]));
        } else {
          for (int x = 0; x < width; ++x) out[x] = std::bit_cast<std::uint32_t>(static_cast<float>(cells[x]));
        }
      }
    });
    if (compression == ExrCompression::None) {
      // Uncompressed, a chunk of one channel is its rows of little-endian
      // floats one after another: the band holds exactly those bytes.
      for (int y = first; y < first + rows; y += linesPerChunk) {
        const int lines = std::min(linesPerChunk, first + rows - y);
        Check(exr_write_scanline_chunk(exr, part, y, &band[static_cast<std::size_t>(y - first) * width],
                                       sizeof(std::uint32_t) * width * static_cast<uint64_t>(lines)),
              sink);
      }
      continue;
    }
    // The band's chunks are compressed at the same time, each on its own,
    // and then written in order.
    std::vector<exr_chunk_info_t> infos;
    std::vector<EncodedChunk> chunks;
    // The library describes only the next chunk to be written; the band's
    // others differ from it in their index, rows and size alone.
    exr_chunk_info_t next{};
    Check(exr_write_scanline_chunk_info(exr, part, first, &next), sink);
    for (int y = first; y < first + rows; y += linesPerChunk) {
      exr_chunk_info_t info = next;
      info.idx = next.idx + (y - first) / linesPerChunk;
      info.start_y = y;
      info.height = std::min(linesPerChunk, height - y);
      info.unpacked_size = sizeof(float) * static_cast<uint64_t>(width) * info.height;
      info.data_offset = 0;
      info.packed_size = 0;
      infos.push_back(info);
      chunks.push_back({y, {}, EXR_ERR_SUCCESS});
    }
    // A structured binding is captured by name only from C++20's later
    // compilers; the part's index goes in by value.
    ParallelEach(0, static_cast<int>(chunks.size()), [&, part = part](int i) {
      EncodeChunk(exr, part, infos[i], &band[static_cast<std::size_t>(chunks[i].y - first) * width],
                  width, chunks[i]);
    });
    for (const EncodedChunk& chunk : chunks) {
      Check(chunk.result, sink);
      Check(exr_write_scanline_chunk(exr, part, chunk.y, chunk.bytes.data(), chunk.bytes.size()),
            sink);
    }
  }
  context.Finish();
  if (!sink.failure.empty()) throw std::runtime_error("EXR encoding failed: " + sink.failure);
}

// The streamed file: the header as WriteHeightsExr writes it, then each
// slab's chunks made as WriteHeightsExr makes them and written in order.
struct ExrPieces::Chunks {
  int first = 0;
  int end = 0;
  std::vector<std::uint32_t> samples;
  std::vector<EncodedChunk> chunks;
};

ExrPieces::ExrPieces() : chunks_(std::make_unique<Chunks>()) {}
ExrPieces::~ExrPieces() = default;
ExrPieces::ExrPieces(ExrPieces&&) noexcept = default;
ExrPieces& ExrPieces::operator=(ExrPieces&&) noexcept = default;

struct ExrStream::State {
  ExrSink sink{};
  std::unique_ptr<ExrContext> context;
  int width = 0;
  int height = 0;
  ExrCompression compression = ExrCompression::None;
  int linesPerChunk = 1;
  // Chunk 0 as the library describes it before any is written; the others
  // differ from it in their index, rows and size alone.
  exr_chunk_info_t firstChunk{};
};

ExrStream::ExrStream(std::FILE* file, int width, int height, ExrCompression compression,
                     const FileMetadata& metadata)
    : state_(std::make_unique<State>()) {
  State& state = *state_;
  state.sink = ExrSink{file, SeekableStart(file), {}};
  state.width = width;
  state.height = height;
  state.compression = compression;
  state.context = std::make_unique<ExrContext>(state.sink);
  const exr_context_t exr = state.context->Get();
  const ExrSink& sink = state.sink;
  const auto [part, linesPerChunk] = WriteHeader(exr, sink, width, height, compression, metadata);
  state.linesPerChunk = linesPerChunk;
  if (compression != ExrCompression::None) {
    Check(exr_write_scanline_chunk_info(exr, part, 0, &state.firstChunk), sink);
  }
}

ExrStream::~ExrStream() = default;

int ExrStream::LinesPerChunk() const { return state_->linesPerChunk; }

void ExrStream::Compress(int first, int end, const RowOf& row, ExrPieces& pieces) {
  State& state = *state_;
  ExrPieces::Chunks& out = *pieces.chunks_;
  const int width = state.width;
  const bool raw = state.compression == ExrCompression::None;
  out.first = first;
  out.end = end;
  out.samples.resize(static_cast<std::size_t>(width) * (end - first));
  ParallelBands(first, end, 1, [&](int begin, int last) {
    for (int y = begin; y < last; ++y) {
      const double* cells = row(y);
      std::uint32_t* samples = &out.samples[static_cast<std::size_t>(y - first) * width];
      // The file's bytes for writing as they are; the floats themselves
      // for the library's compression, which takes them as the machine has them.
      if (raw) {
        for (int x = 0; x < width; ++x) samples[x] = LittleEndian(static_cast<float>(cells[x]));
      } else {
        for (int x = 0; x < width; ++x) samples[x] = std::bit_cast<std::uint32_t>(static_cast<float>(cells[x]));
      }
    }
  });
  out.chunks.clear();
  if (raw) return;
  const int lines = state.linesPerChunk;
  for (int y = first; y < end; y += lines) out.chunks.push_back({y, {}, EXR_ERR_SUCCESS});
  ParallelEach(0, static_cast<int>(out.chunks.size()), [&](int i) {
    EncodedChunk& chunk = out.chunks[i];
    exr_chunk_info_t info = state.firstChunk;
    info.idx = chunk.y / lines;
    info.start_y = chunk.y;
    info.height = std::min(lines, state.height - chunk.y);
    info.unpacked_size = sizeof(float) * static_cast<uint64_t>(width) * info.height;
    info.data_offset = 0;
    info.packed_size = 0;
    EncodeChunk(state.context->Get(), 0, info,
                &out.samples[static_cast<std::size_t>(chunk.y - first) * width], width, chunk);
  });
}

void ExrStream::Write(ExrPieces& pieces) {
  State& state = *state_;
  const ExrPieces::Chunks& out = *pieces.chunks_;
  const exr_context_t exr = state.context->Get();
  const std::size_t width = static_cast<std::size_t>(state.width);
  if (state.compression == ExrCompression::None) {
    for (int y = out.first; y < out.end; y += state.linesPerChunk) {
      const int lines = std::min(state.linesPerChunk, out.end - y);
      Check(exr_write_scanline_chunk(exr, 0, y, &out.samples[(y - out.first) * width],
                                     sizeof(std::uint32_t) * width * static_cast<uint64_t>(lines)),
            state.sink);
    }
    return;
  }
  for (const EncodedChunk& chunk : out.chunks) {
    Check(chunk.result, state.sink);
    Check(exr_write_scanline_chunk(exr, 0, chunk.y, chunk.bytes.data(), chunk.bytes.size()),
          state.sink);
  }
}

void ExrStream::Finish() {
  State& state = *state_;
  state.context->Finish();
  if (!state.sink.failure.empty()) throw std::runtime_error("EXR encoding failed: " + state.sink.failure);
}
