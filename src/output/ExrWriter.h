// OpenEXR output of the render tool: the heights as computed, rounded to
// single precision, in one 32-bit float channel "Y", scanlines from the top,
// uncompressed or compressed losslessly (ZIP or PIZ) on all cores. The same
// heights give the same bytes on any number of threads: each chunk is
// compressed on its own and the chunks are written in order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "FileMetadata.h"
#include "Grid.h"

enum class ExrCompression { None, Zip, Piz };

// "none", "zip", "piz" and back; nothing for any other text.
const char* ExrCompressionName(ExrCompression compression);
std::optional<ExrCompression> ExrCompressionNamed(const std::string& name);

// Writes Heights through OpenEXR into `file`, which must allow seeking (the
// line offsets are filled in at the end), with the metadata's non-empty
// fields as string attributes (the description as the standard "comments").
// Throws std::runtime_error when OpenEXR or the stream fails.
void WriteHeightsExr(std::FILE* file, const Grid& Heights,
                     ExrCompression compression = ExrCompression::None,
                     const FileMetadata& metadata = {});

// The EXR file written a slab of rows at a time, as the rows are made, with
// the same bytes as WriteHeightsExr.
class ExrPieces {
 public:
  ExrPieces();
  ~ExrPieces();
  ExrPieces(ExrPieces&&) noexcept;
  ExrPieces& operator=(ExrPieces&&) noexcept;

 private:
  friend class ExrStream;
  struct Chunks;
  std::unique_ptr<Chunks> chunks_;
};

class ExrStream {
 public:
  // Writes the header of a width x height file; throws std::runtime_error
  // as WriteHeightsExr does (a pipe gets nothing).
  ExrStream(std::FILE* file, int width, int height, ExrCompression compression,
            const FileMetadata& metadata = {});
  ~ExrStream();
  ExrStream(const ExrStream&) = delete;
  ExrStream& operator=(const ExrStream&) = delete;

  // The rows a chunk holds: the rows Compress takes start at multiples of it.
  int LinesPerChunk() const;
  // Rows first ... end - 1 (row(y) gives row y's heights; end a multiple of
  // LinesPerChunk() or the height) as the file's chunks, compressed on all
  // cores. Calls may run at the same time as each other and as Write.
  using RowOf = std::function<const double*(int y)>;
  void Compress(int first, int end, const RowOf& row, ExrPieces& pieces);
  // Writes the pieces' chunks; calls come in the order of the rows.
  void Write(ExrPieces& pieces);
  // Writes the table of chunk offsets; throws when a write failed.
  void Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
