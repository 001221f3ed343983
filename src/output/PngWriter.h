// PNG output of the render tool: the picture as 8-bit RGB and the height
// field as 16-bit gray, written with libpng and zlib, compressed on as many
// threads as the parallel loops may use (see Parallel.h). The same input gives the same bytes on
// any number of threads: fixed compression settings, fixed bands of rows,
// and no time stamp or other chunk that varies.
#pragma once

#include <cstdint>
#include <cstdio>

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
