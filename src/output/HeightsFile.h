// The raw height files of the render tool, row by row from the top, left to
// right, no header: every cell as a little-endian IEEE-754 double, or as the
// heightmap's unsigned 16-bit value (HeightmapValue with a mapping), little-endian (R16).
#pragma once

#include <cstdio>

#include "Grid.h"
#include "HeightMapping.h"

// Both throw std::runtime_error when the stream fails.
void WriteHeightsRaw(std::FILE* file, const Grid& Heights);
// Throws std::domain_error for a cell that is not a number.
void WriteHeightsR16(std::FILE* file, const Grid& Heights, const HeightMapping& mapping = {});

// For writers that make the rows a band at a time: `count` rows of
// `columns` cells one after another, written as WriteHeightsRaw writes them
// (std::runtime_error when the stream fails), and one row as R16 samples
// (two bytes a cell; std::domain_error for a cell that is not a number).
void WriteHeightRowsRaw(std::FILE* file, const double* rows, int count, int columns);
void HeightsR16Row(const double* cells, int columns, const HeightMapping& mapping,
                   unsigned char* samples);
