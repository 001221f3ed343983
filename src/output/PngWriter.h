// PNG output of the render tool: the picture as 8-bit RGB and the height
// field as 16-bit gray, written with libpng, compressed by zlib, libdeflate
// or ISA-L (whichever measured faster for each kind, see PngDeflateOf) on
// as many threads as the parallel loops may use (see Parallel.h). The same
// input gives the same bytes on any number of threads: fixed compression
// settings, fixed bands of rows, and no time stamp or other chunk that varies.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

#include "FileMetadata.h"
#include "Grid.h"
#include "HeightMapping.h"
#include "MemoryDrawing.h"

// Writes the picture (either pixel layout) as an 8-bit RGB PNG. Throws
// std::runtime_error when libpng or the stream fails.
// Each writer puts the metadata's non-empty fields into text chunks before
// the image data (tEXt, or iTXt for text beyond ASCII).
void WriteRgbPng(std::FILE* file, const PixelView& picture, const FileMetadata& metadata = {});

// One row of the picture as 8-bit RGB bytes, three a pixel.
void PictureRowAsRgb(const PixelView& picture, int y, unsigned char* row);

// Writes Heights as a 16-bit grayscale PNG, each cell through HeightmapValue
// with `mapping` (so a cell that is not a number throws std::domain_error).
void WriteHeightmapPng(std::FILE* file, const Grid& Heights, const HeightMapping& mapping = {},
                       const FileMetadata& metadata = {});

// Writes the normal map of Heights (see NormalMap.h) at `relief` as an 8-bit
// RGB PNG.
void WriteNormalMapPng(std::FILE* file, const Grid& Heights, double relief = 1,
                       const FileMetadata& metadata = {});

// A heightmap row as the 16-bit PNG's big-endian samples, two bytes a cell.
void HeightmapRowAsGray(const double* cells, int columns, const HeightMapping& mapping,
                        unsigned char* row);

// The three PNG outputs written band by band as their rows are made, with
// the same bytes as the writers above.
enum class PngKind { Picture, Heightmap, NormalMap };

// How a PNG's bands of filtered rows are compressed: by zlib at a level,
// with run-length matching or its default matching, by libdeflate at a
// level (which has no strategies), or by ISA-L's igzip at a level 0-3.
// Every choice decodes to the same rows.
enum class DeflateLibrary { Zlib, Libdeflate, Isal };
struct PngDeflate {
  DeflateLibrary Library;
  int Level;
  bool RunLength = false;  // zlib only
  // ISA-L only: matches reach back at most 2^HistoryBits bytes, 1 ... 15,
  // or 0 for the whole 32 KiB window.
  int HistoryBits = 0;
};

// What each kind is compressed with, by the writers above and PngStream.
PngDeflate PngDeflateOf(PngKind kind);

// Compressed bands of rows, made by PngStream::Compress and written by
// PngStream::Write. Reused from slab to slab.
class PngPieces {
 public:
  PngPieces();
  ~PngPieces();
  PngPieces(PngPieces&&) noexcept;
  PngPieces& operator=(PngPieces&&) noexcept;

 private:
  friend class PngStream;
  struct Bands;
  std::unique_ptr<Bands> bands_;
};

class PngStream {
 public:
  // Writes the signature, the header and the metadata's text chunks of a
  // width x height image of this kind. Throws std::runtime_error as the
  // writers do.
  // `deflate` replaces the kind's own compression (PngDeflateOf), for
  // measuring and testing the others.
  PngStream(std::FILE* file, PngKind kind, int width, int height,
            const FileMetadata& metadata = {}, const PngDeflate* deflate = nullptr);
  ~PngStream();
  PngStream(const PngStream&) = delete;
  PngStream& operator=(const PngStream&) = delete;

  // The rows of a band: the rows Compress takes start at multiples of it.
  static int BandRows();

  // Makes row y of the image into `row` (its samples, unfiltered).
  using RowMaker = std::function<void(int y, unsigned char* row)>;
  // Filters and compresses rows first ... end - 1 into `pieces`, bands on
  // all cores; first is a multiple of BandRows() and end one too or the
  // height. makeRow is called for rows first - 1 ... end - 1, several at
  // once on different threads. Calls may run at the same time.
  void Compress(int first, int end, const RowMaker& makeRow, PngPieces& pieces);
  // Writes the pieces' image data; calls come in the order of the rows, one
  // at a time, from the first row to the last.
  void Write(PngPieces& pieces);
  // Ends the file after the last rows; throws std::runtime_error when a write failed.
  void Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
