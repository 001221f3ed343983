// EXR encoding over OpenEXR, through a stream on the pending file.
#include "ExrWriter.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfOutputFile.h>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "Parallel.h"

namespace {

// Rows converted to float at a time, so that the whole field is never held
// twice.
constexpr int kBandRows = 256;
constexpr const char* kChannel = "Y";

// OpenEXR's output stream over a stdio stream. A failure is remembered as
// well as thrown: OpenEXR writes the line offsets from its destructor, which
// swallows exceptions.
class FileStream : public Imf::OStream {
 public:
  explicit FileStream(std::FILE* file) : Imf::OStream("EXR output"), file_(file) {}
  void write(const char c[], int n) override {
    if (std::fwrite(c, 1, static_cast<std::size_t>(n), file_) != static_cast<std::size_t>(n)) {
      Fail("writing failed");
    }
  }
  uint64_t tellp() override {
    const off_t at = ftello(file_);
    if (at < 0) Fail("cannot tell the position (the output must be a regular file)");
    return static_cast<uint64_t>(at);
  }
  void seekp(uint64_t pos) override {
    if (fseeko(file_, static_cast<off_t>(pos), SEEK_SET) != 0) {
      Fail("cannot seek (the output must be a regular file)");
    }
  }
  const std::string& Failure() const { return failure_; }

 private:
  [[noreturn]] void Fail(const std::string& what) {
    if (failure_.empty()) failure_ = what;
    throw std::runtime_error(what);
  }
  std::FILE* file_;
  std::string failure_;
};

}  // namespace

void WriteHeightsExr(std::FILE* file, const Grid& Heights) {
  if (Heights.Empty()) throw std::runtime_error("EXR encoding failed: no heights");
  // OpenEXR seeks back at the end to fill in the line offsets: find out
  // before the first byte whether that can work, so that a pipe gets nothing.
  if (std::fflush(file) != 0 || ftello(file) < 0 || fseeko(file, 0, SEEK_CUR) != 0) {
    throw std::runtime_error("EXR encoding failed: the output must be a regular file, which "
                             "can be read back and forth, not a pipe or device");
  }
  const int width = Heights.Columns();
  const int height = Heights.Rows();
  FileStream stream(file);
  try {
    Imf::Header header(width, height);
    header.channels().insert(kChannel, Imf::Channel(Imf::FLOAT));
    // Noise in 32-bit floats barely compresses: at 8192 x 8192, ZIP saves 8%
    // and PIZ 30% of 268 MB, for seconds of work on all cores.
    header.compression() = Imf::NO_COMPRESSION;
    Imf::OutputFile output(stream, header, 0);
    std::vector<float> band(static_cast<std::size_t>(width) * std::min(kBandRows, height));
    for (int first = 0; first < height; first += kBandRows) {
      const int rows = std::min(kBandRows, height - first);
      ParallelBands(0, rows, 1, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
          const double* cells = Heights.Row(first + y);
          float* out = &band[static_cast<std::size_t>(y) * width];
          for (int x = 0; x < width; ++x) out[x] = static_cast<float>(cells[x]);
        }
      });
      Imf::FrameBuffer frame;
      frame.insert(kChannel, Imf::Slice::Make(Imf::FLOAT, band.data(), IMATH_NAMESPACE::V2i(0, first),
                                              width, rows));
      output.setFrameBuffer(frame);
      output.writePixels(rows);
    }
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("EXR encoding failed: ") + e.what());
  }
  if (!stream.Failure().empty()) {
    throw std::runtime_error("EXR encoding failed: " + stream.Failure());
  }
}
