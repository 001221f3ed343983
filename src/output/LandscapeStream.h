// LandscapeStream: a landscape made and written down the area a slab of rows
// at a time, so that no grid of the whole area is ever held.
#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>
#include <vector>

#include "ExrWriter.h"
#include "FileMetadata.h"
#include "HeightMapping.h"
#include "RenderLandscape.h"
#include "Status.h"

// What to make (as LandscapeRequest has it): size, seed, click, octaves and
// look, and how the outputs take it.
struct StreamRequest {
  int Width;
  int Height;
  float Seed;
  float ClickY;
  int Octaves;
  // Rows a slab holds: 0 chooses by the width; tests ask for small slabs (a
  // multiple of 32) to make small areas go in many.
  int SlabRows = 0;
  LandscapeLook Look{};
  HeightMapping Mapping{};  // of the 16-bit outputs
  ExrCompression Compression = ExrCompression::None;
};

enum class StreamedKind { Png, Heights, HeightmapPng, R16, Exr, NormalMap };

// One output and its open stream. A writer that fails (std::runtime_error)
// leaves its failure here and is left alone from then on; the others go on.
struct StreamedOutput {
  StreamedKind kind;
  std::FILE* file;
  std::exception_ptr failure;
  FileMetadata metadata{};  // of the PNGs and the EXR
};

// Makes the landscape slab by slab (HeightSlabs), colors each row as soon as
// the two rows below it exist (the last rows wrap to the first two, which
// are kept; the normal map's first row reads the last row, made ahead by a
// pass of its own), and compresses the slab's rows of every output on all
// cores while the next slab is made; each file is written in the order of
// its rows. Each output gets the same bytes as its whole-grid writer
// (WriteRgbPng, WriteHeightsRaw, WriteHeightmapPng, WriteHeightsR16,
// WriteHeightsExr, WriteNormalMapPng) of RenderLandscape's heights and
// picture, on any number of threads. The status texts are Generate's and
// the coloring pass's (the latter only with a picture among the outputs),
// in their order, spread over the work as it is done. Memory grows with the
// width, never with the height. The streams are flushed, not closed.
void StreamLandscape(const StreamRequest& request, std::vector<StreamedOutput>& outputs,
                     const StatusSink& PutText);

// The lowest and highest heights of the landscape, as FieldMapping finds them
// in the whole grid, from its heights made slab by slab and never held.
HeightMapping StreamedFieldMapping(const StreamRequest& request);

// About the memory StreamLandscape takes for this size at its peak.
std::uintmax_t StreamMemoryBytes(int width, int height, bool withPicture);
