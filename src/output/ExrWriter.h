// OpenEXR output of the render tool: the heights as computed, rounded to
// single precision, in one 32-bit float channel "Y", scanlines from the top,
// uncompressed or compressed losslessly (ZIP or PIZ) on all cores. The same
// heights give the same bytes on any number of threads: each chunk is
// compressed on its own and the chunks are written in order.
#pragma once

#include <cstdio>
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
