// LandscapeFiles: the one way a landscape becomes files. The render tool and
// the window's save both call it, so a saved picture is exactly the tool's.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "CameraPose.h"
#include "ExrWriter.h"
#include "PendingFile.h"
#include "RenderLandscape.h"
#include "Status.h"

// Which landscape: its size, seed, click height and octave count, and how
// many threads make it (0: all cores; the result is the same for any count),
// and how it is drawn (the defaults: as the window draws it).
struct LandscapeRequest {
  int Width = kDrawingSide;
  int Height = kDrawingSide;
  float Seed = 0;
  float ClickY = 0;
  int Octaves = kOctaves;
  int Threads = 0;
  LandscapeLook Look;
  // The 16-bit outputs map the field's own lowest and highest heights onto
  // 0 ... 65535 instead of -1020 ... 1020.
  bool Normalize = false;
  // How the settings were given, for the command line the files record:
  // the sea as a level (ClickY was made from it), the relief as "auto".
  std::optional<float> SeaLevel;
  bool ReliefAuto = false;
};

// Where each output goes; an empty path is not written.
struct LandscapeOutputs {
  std::string Png;           // the picture, 8-bit RGB
  std::string Heights;       // raw little-endian float64
  std::string HeightmapPng;  // 16-bit gray
  std::string R16;           // the heightmap's values, raw little-endian
  std::string Exr;           // 32-bit float heights
  std::string NormalMap;     // 8-bit RGB tangent-space normals
  std::string Metadata;      // the settings as JSON (LandscapeMetadata.h)
  ExrCompression Compression = ExrCompression::Zip;  // of the EXR
  // The fly view from Camera, ViewWidth x ViewHeight, 8-bit RGB.
  std::string View{};
  CameraPose Camera{};
  int ViewWidth = kDrawingSide;
  int ViewHeight = kDrawingSide;
};

// Told, once the landscape is made, the paths of the files now written.
using WritingSink = std::function<void(const std::vector<std::string>& paths)>;

struct WrittenFile {
  std::string Path;
  std::uintmax_t Bytes = 0;
};

// Not enough memory to render the landscape; the message names its size
// and the memory it needs.
class MemoryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A thread the render needs cannot be started (a limit on processes or on
// address space); the message gives the system's reason.
class ThreadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The one-line message for a thread that cannot be started, from the
// system's reason.
std::string ThreadErrorText(const std::string& reason);

// The memory a landscape of this size takes at its peak: the grids and,
// when a picture is made, the picture.
std::uintmax_t RenderMemoryBytes(int width, int height, bool withPicture = true);

// Renders the landscape and writes every requested output (see PendingFile.h
// for how one file is written); every PNG and EXR carries the landscape's
// metadata (LandscapeMetadata.h), with the command that writes that file.
// Only what the outputs need is made: without a picture among them, no
// picture is colored or held in memory. Every temporary file is made before the
// render, so a path that cannot be written fails before any work; two outputs
// naming one file, under any spelling or link, fail there too. The files are
// put in place only when all are complete, one after another, with signals
// held back meanwhile; the folders are fsync'd after.
//
// With ExistingFile::Replace an existing file is replaced. A finished output
// is never deleted: after any failure each target holds its old file or the
// complete new one, and the OutputError's message names what was written and
// what was not.
//
// With ExistingFile::Keep every file is put in place only while its name is
// still free. If any name is taken, before the work or at the moment of
// putting the file there, NameTakenError names it and no file of the set is
// left behind, so the caller can try the next name for the whole set.
//
// The render's threads (request.Threads of them, all cores for 0, and never
// more) are started first of all, so that one that cannot be started fails
// before any file is made or any memory taken.
//
// Throws OutputError for a file that cannot be written, MemoryError when the
// render does not fit in memory, ThreadError when its threads cannot be
// started, std::invalid_argument for a size out of range.
std::vector<WrittenFile> WriteLandscapeFiles(const LandscapeRequest& request,
                                             const LandscapeOutputs& outputs,
                                             const StatusSink& PutText,
                                             ExistingFile existing = ExistingFile::Replace,
                                             const WritingSink& writing = {});
