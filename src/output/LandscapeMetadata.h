// LandscapeMetadata: what a landscape's files say about themselves, so that
// a file is enough to make it again.
//
// Every PNG and EXR of a landscape carries three text fields: Software (the
// program and its version), a description holding the command line that
// renders that file again, and one machine-readable field, Markvidd, whose
// JSON names every setting of the landscape: seed, click and sea level,
// size, octaves, relief, cells, palette and the 16-bit outputs' height
// mapping. --metadata writes the same JSON as a file of its own (for
// pipelines, and for the raw outputs, which hold no text). ReadLandscape
// reads the settings back from any of the three.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FileMetadata.h"
#include "HeightMapping.h"
#include "LandscapeFiles.h"
#include "Palette.h"


// "Markvidd 1.0.0".
std::string SoftwareName();

// One output of a command: its option and path ("--png", "land.png").
using CommandOutput = std::pair<std::string, std::string>;

// The render tool's command line for the request and these outputs: the
// seed, the sea as it was given (--sea-level, else --click-y), the outputs,
// then every other setting that differs from the window's, in the order of
// --help. Paths that the shell would change are quoted.
std::string RenderCommand(const LandscapeRequest& request, const std::vector<CommandOutput>& outputs);

// The settings as JSON (see the README for the fields), with `command` as
// the command that renders them again.
std::string LandscapeJson(const LandscapeRequest& request, const HeightMapping& mapping,
                          const std::string& command);

// The fields of a file whose command writes `outputs` (that file, by its
// own name, and the options that go with it).
FileMetadata MetadataOf(const LandscapeRequest& request, const HeightMapping& mapping,
                        const std::vector<CommandOutput>& outputs);

// The file's own name, for the commands the files record: the folder it was
// written to is no part of the landscape.
std::string FileNameOf(const std::string& path);

// A file that holds no landscape settings of ours, or settings that cannot
// be read; the message is one line naming the file.
class MetadataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A landscape as a file records it.
struct RecordedLandscape {
  LandscapeRequest Request;  // Threads 0
  Palette Colors;            // the colors it was drawn in
  HeightMapping Mapping;
  std::string Command;
};

// The settings in JSON text; `source` names where it came from in errors.
RecordedLandscape ParseLandscapeJson(std::string_view json, const std::string& source);

// Reads the Markvidd field of a PNG or an EXR, or a JSON file of
// --metadata, told apart by their first bytes. A PNG without that field
// whose Description is a command of the window's landscape
// ("markvidd-render --seed S --click-y Y ...", as the web page's downloads
// carry) names that landscape. Throws MetadataError.
RecordedLandscape ReadLandscape(const std::string& path);

// Why the window cannot show the recorded landscape as it was made (it
// shows 573 x 573 pixels, eight octaves and its own cells, relief and
// palette), or nothing when it can.
std::optional<std::string> WhyNotInTheWindow(const RecordedLandscape& landscape);
