// LandscapeFiles: the one way a landscape becomes files. The render tool and
// the window's save both call it, so a saved picture is exactly the tool's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RenderLandscape.h"
#include "Status.h"

// Which landscape: its size, seed, click height and octave count, and how
// many threads make it (0: all cores; the result is the same for any count).
struct LandscapeSpec {
  int Width = kWindowSide;
  int Height = kWindowSide;
  float Seed = 0;
  float ClickY = 0;
  int Octaves = kOctaves;
  int Threads = 0;
};

// Where each output goes; an empty path is not written.
struct LandscapeOutputs {
  std::string Png;           // the picture, 8-bit RGB
  std::string Heights;       // raw little-endian float64
  std::string HeightmapPng;  // 16-bit gray
};

struct WrittenFile {
  std::string Path;
  std::uintmax_t Bytes = 0;
};

// Renders the landscape and writes every requested output. Each file is
// written under a temporary name and put in place only when all are
// complete. Throws OutputError (see PendingFile.h) naming the file that
// failed; std::invalid_argument for a size out of range.
std::vector<WrittenFile> WriteLandscapeFiles(const LandscapeSpec& spec,
                                             const LandscapeOutputs& outputs,
                                             const StatusSink& PutText);
