// PNG encoding: libpng writes the file's chunks, zlib, libdeflate or ISA-L
// compresses the image data in bands of rows on all cores, and the bands
// are joined in order into the image's one zlib stream.
#include "PngWriter.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <png.h>
#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_pipeline.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "IsalBand.h"
#include "NormalMap.h"
#include "Parallel.h"
#include "Rounding.h"

namespace {

// Fixed, so that a picture always encodes to the same bytes whatever the
// number of threads: the band height decides where each compressed piece
// starts, and nothing else does.
constexpr int kBandRows = 16;
constexpr int kDeflateWindowBits = 15;
constexpr int kDeflateMemLevel = 8;
// A band's compressed bytes start with room for this share of its rows, and
// a little more for the smallest bands.
constexpr uLong kFirstOutputShare = 4;
constexpr uLong kOutputSlack = 256;
// The zlib stream header for a 32 KiB window and a fast level.
constexpr unsigned char kZlibHeader[] = {0x78, 0x01};

constexpr unsigned char kFilterUp = 2;
constexpr unsigned char kFilterPaeth = 4;

// How an image's rows are filtered and compressed.
using RowFilter = void (*)(const unsigned char* row, const unsigned char* prior, std::size_t bytes,
                           int bpp, unsigned char* out);
struct Compression {
  RowFilter filter;
  PngDeflate deflate;
};

// One image to encode: its layout and a way to make any of its rows.
struct PngImage {
  int width;
  int height;
  int bitDepth;
  int colorType;
  int bytesPerPixel;
  Compression compression;
  void (*fillRow)(const void* source, int y, unsigned char* row);
  const void* source;
  const FileMetadata* metadata;
  std::size_t RowBytes() const { return static_cast<std::size_t>(width) * bytesPerPixel; }
};

// The output stream as libpng sees it. A failed write is only noted: it
// must not jump out of the pipeline's threads, and the stream's error flag
// reports it when the file is closed.
struct PngSink {
  std::FILE* file;
  bool failed;
  char error[200];
};

void OnPngWrite(png_structp png, png_bytep data, std::size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, length, sink->file) != length) sink->failed = true;
}

void OnPngFlush(png_structp) {}

void OnPngError(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  std::snprintf(sink->error, sizeof sink->error, "%s", message);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Makes libpng's write structure and writes the signature and the header.
// Plain data only in this frame: libpng reports errors with a longjmp.
png_structp StartPng(PngSink& sink, const PngImage& image, png_infop& info) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, OnPngError, OnPngWarning);
  if (!png) return nullptr;
  info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return nullptr;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return nullptr;
  }
  png_set_write_fn(png, &sink, OnPngWrite, OnPngFlush);
  png_set_IHDR(png, info, image.width, image.height, image.bitDepth, image.colorType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // libpng copies the texts when they are set.
  png_text texts[3] = {};
  int count = 0;
  const std::pair<const char*, const std::string*> fields[] = {
      {kSoftwareField, &image.metadata->Software},
      {kDescriptionField, &image.metadata->Description},
      {kLandscapeField, &image.metadata->Landscape}};
  for (const auto& [key, text] : fields) {
    if (text->empty()) continue;
    png_text& chunk = texts[count++];
    chunk.key = const_cast<char*>(key);
    chunk.text = const_cast<char*>(text->c_str());
    chunk.text_length = text->size();
    // tEXt holds Latin-1; text beyond ASCII, such as a file name, is UTF-8.
    const bool ascii = std::all_of(text->begin(), text->end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    chunk.compression = ascii ? PNG_TEXT_COMPRESSION_NONE : PNG_ITXT_COMPRESSION_NONE;
  }
  if (count > 0) png_set_text(png, info, texts, count);
  png_write_info(png, info);
  return png;
}

// Writes one chunk. The only error png_write_chunk raises is a length over
// 2^31 - 1, which a band never reaches (see EncodeBand), so no jump can
// leave this frame; the setjmp is there all the same.
bool WriteChunk(png_structp png, const char* name, const unsigned char* data, std::size_t length) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_chunk(png, reinterpret_cast<png_const_bytep>(name), data, length);
  return true;
}

// Sixteen samples of a row as 16-bit lanes, wide enough for a + b - 2c.
using Lanes = std::int16_t __attribute__((vector_size(32)));
using LaneBytes = std::uint8_t __attribute__((vector_size(16)));
constexpr std::size_t kLanes = 16;

// The loop's sixteen bytes; the lanes are widened in the loop itself, so
// that no wide vector crosses a call between the AVX2 clone and plain code.
LaneBytes LoadBytes(const unsigned char* bytes) {
  LaneBytes loaded;
  std::memcpy(&loaded, bytes, sizeof loaded);
  return loaded;
}

// The Paeth predictor picks whichever of left (a), above (b) and upper left
// (c) is nearest to a + b - c, preferring a, then b. The distances to it are
// |b - c|, |a - c| and |a + b - 2c|.
int PaethPredictor(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

// The Paeth filter of one row, with `prior` the row above (zeros for the
// first). The encoder reads only unfiltered samples, so the bytes are
// independent and the loop runs sixteen lanes at a time, each lane the same
// operations as PaethPredictor: in one AVX2 register where the machine has
// it, in two SSE2 registers elsewhere.
__attribute__((target_clones("avx2", "default"))) void FilterPaeth(
    const unsigned char* row, const unsigned char* prior, std::size_t bytes, int bpp,
    unsigned char* out) {
  out[0] = kFilterPaeth;
  ++out;
  const std::size_t lead = std::min(bytes, static_cast<std::size_t>(bpp));
  // In the first pixel a and c are 0, so the nearest is always b.
  for (std::size_t i = 0; i < lead; ++i) out[i] = static_cast<unsigned char>(row[i] - prior[i]);
  std::size_t i = lead;
  for (; i + kLanes <= bytes; i += kLanes) {
    const Lanes a = __builtin_convertvector(LoadBytes(row + i - bpp), Lanes);
    const Lanes b = __builtin_convertvector(LoadBytes(prior + i), Lanes);
    const Lanes c = __builtin_convertvector(LoadBytes(prior + i - bpp), Lanes);
    Lanes pa = b - c;
    Lanes pb = a - c;
    Lanes pc = a + b - c - c;
    pa = pa < 0 ? -pa : pa;
    pb = pb < 0 ? -pb : pb;
    pc = pc < 0 ? -pc : pc;
    const Lanes predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
    const Lanes own = __builtin_convertvector(LoadBytes(row + i), Lanes);
    const LaneBytes filtered = __builtin_convertvector(own - predictor, LaneBytes);
    std::memcpy(out + i, &filtered, sizeof filtered);
  }
  for (; i < bytes; ++i) {
    out[i] = static_cast<unsigned char>(row[i] - PaethPredictor(row[i - bpp], prior[i], prior[i - bpp]));
  }
}

// The Up filter: each byte less the one above it, 32 bytes at a time (the
// compiler leaves the plain loop byte by byte: `out` may overlap the rows).
__attribute__((target_clones("avx2", "default"))) void FilterUp(
    const unsigned char* row, const unsigned char* prior, std::size_t bytes, int,
    unsigned char* out) {
  using Bytes = std::uint8_t __attribute__((vector_size(32)));
  out[0] = kFilterUp;
  ++out;
  std::size_t i = 0;
  for (; i + sizeof(Bytes) <= bytes; i += sizeof(Bytes)) {
    Bytes own;
    Bytes above;
    std::memcpy(&own, row + i, sizeof own);
    std::memcpy(&above, prior + i, sizeof above);
    const Bytes filtered = own - above;
    std::memcpy(out + i, &filtered, sizeof filtered);
  }
  for (; i < bytes; ++i) out[i] = static_cast<unsigned char>(row[i] - prior[i]);
}

// Chosen by measuring 8192 x 8192 landscapes against zlib level 6 with Paeth
// on every row. The picture's Paeth rows are mostly runs of a few values:
// run-length matching keeps the size (1.02 times) at a fraction of the time.
// The heightmap's smooth 16-bit samples compress best after Up, even at
// level 1 (0.95 times the size); run-length matching would make it 1.56
// times larger. The normal map's Paeth rows are runs too: run-length
// matching makes it 0.70 times the size of level 1's default matching
// (21.2 against 30.1 MB at 8192 x 8192) and the render with it alone about
// 10% quicker.
// Then zlib against libdeflate, each render alone at 8192 x 8192 (the
// render tool, fastest of 5, on 15 cores and on 2): libdeflate level 1
// makes the heightmap 0.92 times zlib level 1's size (40.6 against 44.2
// MB) in 0.95 times the render's time on 15 cores and 0.88 on 2, the
// locating pass of EndAsPiece included; level 2 is smaller still but
// slower than zlib. For the picture and the normal map, libdeflate's levels
// 1-4 are larger than zlib's run-length matching (picture 33.5, normal map
// 24.6 against 29.9 and 21.2 MB at level 1) and level 6, the first that is
// not, takes twice the time: they stay with zlib. BM_PngDeflate measures
// every choice at 2048² (where libdeflate level 1 makes the picture 0.997
// times zlib's size, but 1.12 times at 8192², which decides).
// Then ISA-L's igzip (BM_PngDeflate with large:1, the 8192² landscape, on
// 15 cores), about twice as quick as either for every kind. With its whole
// window its matches make the picture and the normal map larger than
// zlib's run-length matching (36.2 and 27.6 against 29.9 and 21.2 MB at
// level 1): the far matches of a few bytes that it finds in rows of small
// values cost more than the literals. Matches that reach back at most 2
// bytes (HistoryBits 1) are runs, and its blocks' own Huffman codes then
// make both smaller than zlib's (28.5 and 20.5 MB) in 0.5 and 0.6 times
// zlib's time; levels 2 and 3 add nothing there. The heightmap needs the
// whole window, where level 2 makes it 44.0 MB, no larger than zlib level 1
// made it (44.2; level 1 44.3, level 3 49.3), in 0.6 times libdeflate level
// 1's time, whose 40.6 MB are smaller but not needed.
// igzip's bytes for a band once depended on where its stream lay in memory
// (one band in several thousand came out as another valid encoding); each
// band's first bytes now go to it alone, see IsalBandBytes.
constexpr PngDeflate kPictureDeflate = {DeflateLibrary::Isal, 1, false, 1};
constexpr PngDeflate kHeightmapDeflate = {DeflateLibrary::Isal, 2};
constexpr PngDeflate kNormalMapDeflate = {DeflateLibrary::Isal, 1, false, 1};

RowFilter FilterOf(PngKind kind) { return kind == PngKind::Heightmap ? FilterUp : FilterPaeth; }

// One band of rows, filtered and compressed as a piece of the one zlib
// stream: a raw deflate stream that ends on a byte boundary with no final
// block, or with the final block for the last band.
struct Band {
  int first = 0;
  std::vector<unsigned char> deflated;
  uLong adler = 0;  // of the band's filtered bytes
  uLong length = 0;
};

// A stored block of no bytes, as zlib's sync flush ends a piece: its header
// (not final, stored) then, from the next byte boundary, its length 0 and
// the length's complement.
constexpr unsigned char kEmptyStoredLengths[] = {0x00, 0x00, 0xFF, 0xFF};
constexpr int kBlockHeaderBits = 3;

// One thread's compressors, made on its first band and reused for each next
// one: a reset zlib stream compresses exactly as a new one, without taking
// and clearing a quarter of a megabyte again. It stays where it was made, as
// zlib's state points back at its stream.
class Deflater {
 public:
  Deflater() = default;
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  ~Deflater() {
    if (zlibReady_) deflateEnd(&zlib_);
    if (inflateReady_) inflateEnd(&inflater_);
    if (libdeflate_) libdeflate_free_compressor(libdeflate_);
  }

  z_stream& Zlib(const PngDeflate& deflate) {
    if (zlibReady_) {
      if (deflateReset(&zlib_) != Z_OK) throw std::runtime_error("PNG encoding failed: zlib reset");
      return zlib_;
    }
    zlib_ = z_stream{};
    if (deflateInit2(&zlib_, deflate.Level, Z_DEFLATED, -kDeflateWindowBits, kDeflateMemLevel,
                     deflate.RunLength ? Z_RLE : Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::bad_alloc();
    }
    zlibReady_ = true;
    return zlib_;
  }

  libdeflate_compressor* Libdeflate(const PngDeflate& deflate) {
    if (!libdeflate_) {
      libdeflate_ = libdeflate_alloc_compressor(deflate.Level);
      if (!libdeflate_) throw std::bad_alloc();
    }
    return libdeflate_;
  }

  // An igzip stream for a band, set to the band's level and reach (see
  // StartIsalBand).
  isal_zstream& Isal(const PngDeflate& deflate) {
    if (!isal_) isal_ = std::make_unique<isal_zstream>();
    StartIsalBand(*isal_, isalLevelBuffer_, deflate.Level, deflate.HistoryBits);
    return *isal_;
  }

  // zlib's inflate over a raw deflate stream, reset for each use.
  z_stream& Inflater() {
    if (inflateReady_) {
      if (inflateReset(&inflater_) != Z_OK) {
        throw std::runtime_error("PNG encoding failed: zlib reset");
      }
      return inflater_;
    }
    inflater_ = z_stream{};
    if (inflateInit2(&inflater_, -kDeflateWindowBits) != Z_OK) throw std::bad_alloc();
    inflateReady_ = true;
    return inflater_;
  }

  // The band's filtered rows (whole for libdeflate, a few at a time for
  // ISA-L), and what libdeflate compresses them into.
  std::vector<unsigned char> filtered;
  std::vector<unsigned char> compressed;

 private:
  z_stream zlib_{};
  bool zlibReady_ = false;
  z_stream inflater_{};
  bool inflateReady_ = false;
  libdeflate_compressor* libdeflate_ = nullptr;
  std::unique_ptr<isal_zstream> isal_;
  std::vector<std::uint8_t> isalLevelBuffer_;
};

// libdeflate makes whole streams: the last block is final and the bits end
// padded to a byte. For a band that others follow, the final bit of its last
// block is cleared and an empty stored block ends it on a byte boundary.
// Where that block starts and where the stream ends in the bits is found by
// running zlib's inflate over it, stopping at each block's end; its output,
// `raw` bytes, goes to `scratch`.
void EndAsPiece(Deflater& deflater, std::vector<unsigned char>& data, std::size_t used,
                unsigned char* scratch, std::size_t raw) {
  z_stream& inflater = deflater.Inflater();
  inflater.next_in = data.data();
  inflater.avail_in = static_cast<uInt>(used);
  inflater.next_out = scratch;
  inflater.avail_out = static_cast<uInt>(raw);
  // Bits into the stream: where the last block seen so far starts, and
  // where the final block ends.
  std::uint64_t lastBlock = 0;
  std::uint64_t end = 0;
  int result = Z_OK;
  while ((result = inflate(&inflater, Z_BLOCK)) == Z_OK) {
    // data_type: bit 7, stopped at a block's end; bit 6, that block was
    // the final one; bits 0-2, the bits of the last byte taken still unread.
    if (inflater.data_type & 128) {
      const std::uint64_t at = 8 * static_cast<std::uint64_t>(inflater.next_in - data.data()) -
                               (inflater.data_type & 7);
      (inflater.data_type & 64 ? end : lastBlock) = at;
    }
  }
  if (result != Z_STREAM_END || inflater.avail_in != 0 || inflater.total_out != raw || end == 0) {
    throw std::runtime_error("PNG encoding failed: a compressed band does not read back");
  }
  const int padding = static_cast<int>((8 - end % 8) % 8);
  data[lastBlock / 8] &= static_cast<unsigned char>(~(1u << (lastBlock % 8)));
  data.resize(used);
  // The padding is zeros, which the stored block's header bits are.
  data.back() &= static_cast<unsigned char>((1u << (8 - padding)) - 1);
  if (padding < kBlockHeaderBits) data.push_back(0);
  data.insert(data.end(), kEmptyStoredLengths, kEmptyStoredLengths + sizeof kEmptyStoredLengths);
}

// igzip compresses a band as a piece by itself: a sync flush ends the
// blocks of a band that others follow on a byte boundary with an empty
// stored block, as zlib's does, and the last band ends the stream. The rows
// go to it filtered a few at a time, as many as fit in kIsalChunkBytes (at
// least one), so that a thread's buffer stays small however wide the image:
// five picture rows at 8192 columns. (Whole bands, 512 KiB at 8192 columns,
// took the peak of a render of every output at 8192² with the zip EXR to
// 161-165 MiB, from 154-155 with this.)
constexpr std::size_t kIsalChunkBytes = std::size_t{1} << 17;

void IsalBand(const PngImage& image, Band& band, Deflater& deflater, int last,
              std::vector<unsigned char>& row, std::vector<unsigned char>& prior) {
  const std::size_t rowBytes = image.RowBytes();
  const std::size_t filteredRow = rowBytes + 1;
  const int chunkRows =
      static_cast<int>(std::max<std::size_t>(1, kIsalChunkBytes / filteredRow));
  const bool lastBand = last == image.height;
  isal_zstream& stream = deflater.Isal(image.compression.deflate);
  std::vector<unsigned char>& filtered = deflater.filtered;
  std::vector<unsigned char>& out = band.deflated;
  // The output grows as it fills, as zlib's does (see EncodeBand).
  out.resize(band.length / kFirstOutputShare + kOutputSlack);
  std::size_t used = 0;
  band.adler = 1;
  for (int y = band.first; y < last;) {
    const int rows = std::min(chunkRows, last - y);
    filtered.resize(filteredRow * rows + kIsalPastEnd);
    std::fill(filtered.end() - kIsalPastEnd, filtered.end(), static_cast<unsigned char>(0));
    for (int i = 0; i < rows; ++i, ++y) {
      image.fillRow(image.source, y, row.data());
      image.compression.filter(row.data(), prior.data(), rowBytes, image.bytesPerPixel,
                               &filtered[filteredRow * i]);
      row.swap(prior);
    }
    const std::size_t bytes = filteredRow * rows;
    band.adler =
        libdeflate_adler32(static_cast<std::uint32_t>(band.adler), filtered.data(), bytes);
    const bool bandEnds = y == last;
    IsalBandBytes(stream, filtered.data(), bytes,
                  !bandEnds  ? IsalBandEnd::More
                  : lastBand ? IsalBandEnd::Stream
                             : IsalBandEnd::Piece,
                  out, used);
  }
  out.resize(used);
}

void EncodeBand(const PngImage& image, Band& band, Deflater& deflater) {
  const std::size_t rowBytes = image.RowBytes();
  const int last = std::min(band.first + kBandRows, image.height);
  std::vector<unsigned char> prior(rowBytes, 0);
  std::vector<unsigned char> row(rowBytes);
  if (band.first > 0) image.fillRow(image.source, band.first - 1, prior.data());
  const uLong rawBytes = static_cast<uLong>((rowBytes + 1) * (last - band.first));
  band.length = rawBytes;
  const PngDeflate& deflate = image.compression.deflate;

  if (deflate.Library == DeflateLibrary::Isal) {
    IsalBand(image, band, deflater, last, row, prior);
    return;
  }
  if (deflate.Library == DeflateLibrary::Libdeflate) {
    // The band's filtered rows whole, compressed at once.
    std::vector<unsigned char>& filtered = deflater.filtered;
    filtered.resize(rawBytes);
    for (int y = band.first; y < last; ++y) {
      image.fillRow(image.source, y, row.data());
      image.compression.filter(row.data(), prior.data(), rowBytes, image.bytesPerPixel,
                               &filtered[(rowBytes + 1) * (y - band.first)]);
      row.swap(prior);
    }
    band.adler = libdeflate_adler32(1, filtered.data(), rawBytes);
    libdeflate_compressor* compressor = deflater.Libdeflate(deflate);
    std::vector<unsigned char>& out = deflater.compressed;
    out.resize(libdeflate_deflate_compress_bound(compressor, rawBytes));
    const std::size_t used =
        libdeflate_deflate_compress(compressor, filtered.data(), rawBytes, out.data(), out.size());
    if (used == 0) throw std::runtime_error("PNG encoding failed: compression stopped");
    band.deflated.assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(used));
    if (last < image.height) EndAsPiece(deflater, band.deflated, used, filtered.data(), rawBytes);
    return;
  }

  std::vector<unsigned char> filtered(rowBytes + 1);
  z_stream& stream = deflater.Zlib(deflate);
  // The output grows as it fills: a band mostly compresses to a fraction of
  // its rows, and a few dozen bands are held at a time.
  band.deflated.resize(rawBytes / kFirstOutputShare + kOutputSlack);
  std::size_t used = 0;
  const auto deflateAll = [&](int flush) {
    for (;;) {
      stream.next_out = band.deflated.data() + used;
      stream.avail_out = static_cast<uInt>(band.deflated.size() - used);
      const int result = ::deflate(&stream, flush);
      used = band.deflated.size() - stream.avail_out;
      if (result == Z_STREAM_ERROR) throw std::runtime_error("PNG encoding failed: compression stopped");
      // Done when all input is taken and, as deflate's contract has it, the
      // output did not fill up (a finish also reports the stream's end).
      const bool done = flush == Z_FINISH ? result == Z_STREAM_END
                                          : stream.avail_in == 0 && stream.avail_out != 0;
      if (done) return;
      band.deflated.resize(band.deflated.size() * 2);
    }
  };
  band.adler = 1;
  for (int y = band.first; y < last; ++y) {
    image.fillRow(image.source, y, row.data());
    image.compression.filter(row.data(), prior.data(), rowBytes, image.bytesPerPixel,
                             filtered.data());
    band.adler = libdeflate_adler32(static_cast<std::uint32_t>(band.adler), filtered.data(),
                                    filtered.size());
    stream.next_in = filtered.data();
    stream.avail_in = static_cast<uInt>(filtered.size());
    deflateAll(y + 1 < last ? Z_NO_FLUSH : last == image.height ? Z_FINISH : Z_SYNC_FLUSH);
    row.swap(prior);
  }
  band.deflated.resize(used);
}

void Encode(std::FILE* file, const PngImage& image) {
  PngSink sink{file, false, {}};
  png_infop info = nullptr;
  png_structp png = StartPng(sink, image, info);
  if (!png) {
    throw std::runtime_error(std::string("PNG encoding failed: ") +
                             (sink.error[0] ? sink.error : "out of memory"));
  }
  struct PngGuard {
    png_structp& png;
    png_infop& info;
    ~PngGuard() { png_destroy_write_struct(&png, &info); }
  } guard{png, info};

  // Bands are compressed in parallel and written in order as they finish.
  // At most `tokens` bands are in flight and they leave in order, so band i
  // can reuse the slot of band i - tokens, which has been written by then.
  const int bands = (image.height + kBandRows - 1) / kBandRows;
  const int tokens = 2 * ParallelThreads();
  std::vector<Band> slots(static_cast<std::size_t>(tokens));
  tbb::enumerable_thread_specific<Deflater> deflaters;
  int next = 0;
  uLong adler = adler32(0, nullptr, 0);
  bool chunkFailed = false;
  const auto input = [&](tbb::flow_control& control) -> int {
    if (next == bands) {
      control.stop();
      return 0;
    }
    Band& band = slots[next % tokens];
    band.first = kBandRows * next;
    return next++;
  };
  const auto compress = [&](int index) {
    EncodeBand(image, slots[index % tokens], deflaters.local());
    return index;
  };
  const auto output = [&](int index) {
    Band& band = slots[index % tokens];
    std::vector<unsigned char>& data = band.deflated;
    if (index == 0) data.insert(data.begin(), kZlibHeader, kZlibHeader + sizeof kZlibHeader);
    adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.length));
    if (index == bands - 1) {
      for (int shift = 24; shift >= 0; shift -= 8) {
        data.push_back(static_cast<unsigned char>(adler >> shift));
      }
    }
    chunkFailed |= !WriteChunk(png, "IDAT", data.data(), data.size());
  };
  tbb::parallel_pipeline(
      static_cast<std::size_t>(tokens),
      tbb::make_filter<void, int>(tbb::filter_mode::serial_in_order, input) &
          tbb::make_filter<int, int>(tbb::filter_mode::parallel, compress) &
          tbb::make_filter<int, void>(tbb::filter_mode::serial_in_order, output));
  if (chunkFailed || !WriteChunk(png, "IEND", nullptr, 0)) {
    throw std::runtime_error("PNG encoding failed: a chunk could not be written");
  }
  if (sink.failed) throw std::runtime_error("writing failed");
}

// A packed pixel's bytes in memory are red, green, blue and a zero (on a
// little-endian machine): four pixels at a time lose their fourth bytes.
// Each store writes four bytes past its twelve, which the next one
// overwrites, so it stops two pixels short of the end. Returns the first
// pixel not done. Cloned for AVX2, where the shuffle is one instruction.
__attribute__((target_clones("avx2", "default"))) int PackedRowAsRgb(const std::uint32_t* pixels,
                                                                       int width,
                                                                       unsigned char* row) {
  using Bytes = unsigned char __attribute__((vector_size(16)));
  int x = 0;
  for (; x + 6 <= width; x += 4) {
    Bytes four;
    std::memcpy(&four, pixels + x, sizeof four);
    const Bytes rgb =
        __builtin_shufflevector(four, four, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 3, 7, 11, 15);
    std::memcpy(row + 3 * x, &rgb, sizeof rgb);
  }
  return x;
}

void FillRgbRow(const void* source, int y, unsigned char* row) {
  PictureRowAsRgb(*static_cast<const PixelView*>(source), y, row);
}

struct GraySource {
  const Grid& heights;
  const HeightMapping& mapping;
};

void FillGrayRow(const void* source, int y, unsigned char* row) {
  const auto& gray = *static_cast<const GraySource*>(source);
  HeightmapRowAsGray(gray.heights.Row(y), gray.heights.Columns(), gray.mapping, row);
}

struct NormalSource {
  const Grid& heights;
  double relief;
};

void FillNormalRow(const void* source, int y, unsigned char* row) {
  const auto& normals = *static_cast<const NormalSource*>(source);
  NormalMapRow(normals.heights, y, row, normals.relief);
}

}  // namespace

PngDeflate PngDeflateOf(PngKind kind) {
  switch (kind) {
    case PngKind::Picture: return kPictureDeflate;
    case PngKind::Heightmap: return kHeightmapDeflate;
    case PngKind::NormalMap: break;
  }
  return kNormalMapDeflate;
}

void HeightmapRowAsGray(const double* cells, int columns, const HeightMapping& mapping,
                        unsigned char* row) {
  // PNG samples are big-endian.
  HeightmapRowBytes(cells, columns, mapping, true, row);
}

void PictureRowAsRgb(const PixelView& picture, int y, unsigned char* row) {
  const std::uint32_t* pixels = picture.RowAt(y);
  int x = 0;
  if (picture.layout == PixelLayout::Packed && std::endian::native == std::endian::little) {
    x = PackedRowAsRgb(pixels, picture.width, row);
  }
  for (; x < picture.width; ++x) {
    const PackedColor color = memory_drawing::FromLayout(picture.layout, pixels[x]);
    row[3 * x] = static_cast<unsigned char>(RedOf(color));
    row[3 * x + 1] = static_cast<unsigned char>(GreenOf(color));
    row[3 * x + 2] = static_cast<unsigned char>(BlueOf(color));
  }
}

void WriteRgbPng(std::FILE* file, const PixelView& picture, const FileMetadata& metadata) {
  if (!picture.pixels || picture.width <= 0 || picture.height <= 0) {
    throw std::runtime_error("PNG encoding failed: no picture");
  }
  Encode(file, {picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, 3,
                {FilterPaeth, PngDeflateOf(PngKind::Picture)},
                FillRgbRow, &picture, &metadata});
}

void WriteHeightmapPng(std::FILE* file, const Grid& Heights, const HeightMapping& mapping,
                       const FileMetadata& metadata) {
  if (Heights.Empty()) throw std::runtime_error("PNG encoding failed: no heights");
  const GraySource source{Heights, mapping};
  Encode(file, {Heights.Columns(), Heights.Rows(), 16, PNG_COLOR_TYPE_GRAY, 2,
                {FilterUp, PngDeflateOf(PngKind::Heightmap)},
                FillGrayRow, &source, &metadata});
}

void WriteNormalMapPng(std::FILE* file, const Grid& Heights, double relief,
                       const FileMetadata& metadata) {
  if (Heights.Empty()) throw std::runtime_error("PNG encoding failed: no heights");
  const NormalSource source{Heights, relief};
  Encode(file, {Heights.Columns(), Heights.Rows(), 8, PNG_COLOR_TYPE_RGB, 3,
                {FilterPaeth, PngDeflateOf(PngKind::NormalMap)},
                FillNormalRow, &source, &metadata});
}

// The streamed PNG: the same bands, compressed and joined as Encode joins
// them, with the bands of one call compressed at once and the calls written
// in order.
struct PngPieces::Bands {
  std::vector<Band> bands;
  int count = 0;  // in use
};

PngPieces::PngPieces() : bands_(std::make_unique<Bands>()) {}
PngPieces::~PngPieces() = default;
PngPieces::PngPieces(PngPieces&&) noexcept = default;
PngPieces& PngPieces::operator=(PngPieces&&) noexcept = default;

struct PngStream::State {
  PngSink sink{nullptr, false, {}};
  png_structp png = nullptr;
  png_infop info = nullptr;
  FileMetadata metadata;
  PngImage image{};
  tbb::enumerable_thread_specific<Deflater> deflaters;
  uLong adler = adler32(0, nullptr, 0);
  bool chunkFailed = false;
  ~State() {
    if (png) png_destroy_write_struct(&png, &info);
  }
};

namespace {

PngImage ImageOf(PngKind kind, const PngDeflate& deflate, int width, int height,
                 const FileMetadata* metadata) {
  const bool gray = kind == PngKind::Heightmap;
  return {width, height, gray ? 16 : 8, gray ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
          gray ? 2 : 3, {FilterOf(kind), deflate}, nullptr, nullptr, metadata};
}

void MakeRowThrough(const void* source, int y, unsigned char* row) {
  (*static_cast<const PngStream::RowMaker*>(source))(y, row);
}

}  // namespace

PngStream::PngStream(std::FILE* file, PngKind kind, int width, int height,
                     const FileMetadata& metadata, const PngDeflate* deflate)
    : state_(std::make_unique<State>()) {
  if (width <= 0 || height <= 0) throw std::runtime_error("PNG encoding failed: no image");
  State& state = *state_;
  state.sink.file = file;
  state.metadata = metadata;
  state.image =
      ImageOf(kind, deflate ? *deflate : PngDeflateOf(kind), width, height, &state.metadata);
  state.png = StartPng(state.sink, state.image, state.info);
  if (!state.png) {
    throw std::runtime_error(std::string("PNG encoding failed: ") +
                             (state.sink.error[0] ? state.sink.error : "out of memory"));
  }
}

PngStream::~PngStream() = default;

int PngStream::BandRows() { return kBandRows; }

void PngStream::Compress(int first, int end, const RowMaker& makeRow, PngPieces& pieces) {
  State& state = *state_;
  PngImage image = state.image;
  image.fillRow = MakeRowThrough;
  image.source = &makeRow;
  PngPieces::Bands& bands = *pieces.bands_;
  bands.count = first < end ? (end - first + kBandRows - 1) / kBandRows : 0;
  if (bands.bands.size() < static_cast<std::size_t>(bands.count)) bands.bands.resize(bands.count);
  ParallelEach(0, bands.count, [&](int i) {
    Band& band = bands.bands[i];
    band.first = first + i * kBandRows;
    EncodeBand(image, band, state.deflaters.local());
  });
}

void PngStream::Write(PngPieces& pieces) {
  State& state = *state_;
  PngPieces::Bands& bands = *pieces.bands_;
  for (int i = 0; i < bands.count; ++i) {
    Band& band = bands.bands[i];
    std::vector<unsigned char>& data = band.deflated;
    if (band.first == 0) data.insert(data.begin(), kZlibHeader, kZlibHeader + sizeof kZlibHeader);
    state.adler = adler32_combine(state.adler, band.adler, static_cast<z_off_t>(band.length));
    if (band.first + kBandRows >= state.image.height) {
      for (int shift = 24; shift >= 0; shift -= 8) {
        data.push_back(static_cast<unsigned char>(state.adler >> shift));
      }
    }
    state.chunkFailed |= !WriteChunk(state.png, "IDAT", data.data(), data.size());
  }
  bands.count = 0;
}

void PngStream::Finish() {
  State& state = *state_;
  if (state.chunkFailed || !WriteChunk(state.png, "IEND", nullptr, 0)) {
    throw std::runtime_error("PNG encoding failed: a chunk could not be written");
  }
  if (state.sink.failed) throw std::runtime_error("writing failed");
}
