// OpenEXR output of the render tool: the heights as computed, rounded to
// single precision, in one 32-bit float channel "Y", scanlines from the top,
// uncompressed. The same heights give the same bytes on any number of
// threads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "Grid.h"

// Writes Heights through OpenEXR into `file`, which must allow seeking (the
// line offsets are filled in at the end). Throws std::runtime_error when
// OpenEXR or the stream fails.
void WriteHeightsExr(std::FILE* file, const Grid& Heights);

// A row of heights as the EXR file's samples: little-endian 32-bit floats.
void ExrRowOf(const double* cells, int columns, std::uint32_t* samples);

// The EXR file written a band of rows at a time, as the rows are made, with
// the same bytes as WriteHeightsExr.
class ExrStream {
 public:
  // Writes the header of a width x height file; throws std::runtime_error
  // as WriteHeightsExr does (a pipe gets nothing).
  ExrStream(std::FILE* file, int width, int height);
  ~ExrStream();
  ExrStream(const ExrStream&) = delete;
  ExrStream& operator=(const ExrStream&) = delete;

  // Writes rows first ... end - 1 from their samples (ExrRowOf, end - first
  // rows of `width` one after another); calls come in the order of the
  // rows. Rows that do not fill a chunk wait for the next call.
  void Write(int first, int end, const std::uint32_t* samples);
  // Writes the table of chunk offsets; throws when a write failed.
  void Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
