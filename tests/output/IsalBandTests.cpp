// igzip's bands: the same bytes wherever the compressor's stream lies in
// memory, and bytes that decode to the band.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "IsalBand.h"

namespace {

// A band that starts as the filtered rows of a flat stretch of picture do: a
// filter byte, a run from byte `runFrom` on, then small values; with room for
// igzip past its end.
std::vector<unsigned char> BandBytes(unsigned char run, std::size_t runFrom) {
  std::vector<unsigned char> band(4096 + kIsalPastEnd, 0);
  band[0] = 4;
  for (std::size_t i = 1; i < runFrom; ++i) band[i] = static_cast<unsigned char>(200 + i);
  for (std::size_t i = runFrom; i < 200; ++i) band[i] = run;
  std::uint32_t state = 7;
  for (std::size_t i = 200; i < 4096; ++i) {
    state = state * 1103515245u + 12345u;
    band[i] = static_cast<unsigned char>((state >> 16) % 6);
  }
  return band;
}

constexpr std::size_t kBandSize = 4096;

std::vector<unsigned char> Compress(isal_zstream& stream, std::vector<std::uint8_t>& levelBuffer,
                                    int level, int historyBits,
                                    const std::vector<unsigned char>& band) {
  StartIsalBand(stream, levelBuffer, level, historyBits);
  std::vector<unsigned char> out(256);
  std::size_t used = 0;
  IsalBandBytes(stream, band.data(), kBandSize, IsalBandEnd::Stream, out, used);
  out.resize(used);
  return out;
}

std::vector<unsigned char> Inflate(std::vector<unsigned char> deflated) {
  z_stream inflater{};
  EXPECT_EQ(inflateInit2(&inflater, -15), Z_OK);
  std::vector<unsigned char> out(2 * kBandSize);
  inflater.next_in = deflated.data();
  inflater.avail_in = static_cast<uInt>(deflated.size());
  inflater.next_out = out.data();
  inflater.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&inflater, Z_FINISH), Z_STREAM_END);
  out.resize(inflater.total_out);
  inflateEnd(&inflater);
  return out;
}

// An igzip stream in a mapping of its own that moves from place to place in
// a reserved range, 128 KiB apart (more than the stream, so that no place
// overlaps the one before), so that the bits of its address from bit 17 up
// change; the pages move with it, so nothing is cleared again.
class MovingStream {
 public:
  explicit MovingStream(std::size_t places) : places_(places) {
    range_ = mmap(nullptr, Span(), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (range_ == MAP_FAILED) throw std::bad_alloc();
    at_ = mmap(Place(0), kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
               -1, 0);
    if (at_ == MAP_FAILED) throw std::bad_alloc();
  }
  ~MovingStream() { munmap(range_, Span()); }
  MovingStream(const MovingStream&) = delete;
  MovingStream& operator=(const MovingStream&) = delete;

  isal_zstream& At(std::size_t place) {
    if (at_ != Place(place)) {
      at_ = mremap(at_, kBytes, kBytes, MREMAP_MAYMOVE | MREMAP_FIXED, Place(place));
      if (at_ == MAP_FAILED) throw std::bad_alloc();
    }
    return *static_cast<isal_zstream*>(at_);
  }

 private:
  static constexpr std::size_t kStep = std::size_t{1} << 17;
  static constexpr std::size_t kBytes = (sizeof(isal_zstream) + 4095) / 4096 * 4096;
  std::size_t Span() const { return places_ * kStep + kBytes; }
  void* Place(std::size_t k) const { return static_cast<char*>(range_) + k * kStep; }

  std::size_t places_;
  void* range_;
  void* at_;
};

// The matcher of igzip 2.30 at levels 1 and 2, starting on a stream with no
// history, takes the hash of the byte after next from bits 16 and up of the
// stream's address: a band with a run from there on then came out as other
// (valid) bytes at about one place in 8192 at level 1 (its hash table's
// size), one in 32768 at level 2. The runs start at bytes 1, 2 and 3, so
// that a first step of fewer bytes than the fix takes shows too (one byte
// alone was not enough). At 16384 places, that is about four places for
// each start and run, where there must be none.
TEST(IsalBand, TheBytesDoNotDependOnWhereTheStreamLies) {
  constexpr std::size_t kPlaces = 16384;
  MovingStream moving(kPlaces);
  std::vector<std::uint8_t> levelBuffer;
  for (const auto& [level, historyBits] : {std::pair{1, 1}, std::pair{2, 0}}) {
    for (const auto& [run, runFrom] : {std::pair{0, 1}, std::pair{1, 1}, std::pair{0, 2},
                                       std::pair{1, 2}, std::pair{0, 3}, std::pair{1, 3}}) {
      SCOPED_TRACE("level " + std::to_string(level) + ", a run of " + std::to_string(run) +
                   " from byte " + std::to_string(runFrom));
      const std::vector<unsigned char> band =
          BandBytes(static_cast<unsigned char>(run), static_cast<std::size_t>(runFrom));
      const std::vector<unsigned char> first =
          Compress(moving.At(0), levelBuffer, level, historyBits, band);
      const std::vector<unsigned char> decoded = Inflate(first);
      ASSERT_TRUE(decoded == std::vector<unsigned char>(band.begin(), band.begin() + kBandSize));
      std::size_t differ = 0;
      std::size_t firstDiffering = 0;
      for (std::size_t k = 1; k < kPlaces; ++k) {
        if (Compress(moving.At(k), levelBuffer, level, historyBits, band) != first) {
          if (differ++ == 0) firstDiffering = k;
        }
      }
      EXPECT_EQ(differ, 0u) << differ << " of " << kPlaces
                            << " places of the stream gave other bytes, the first "
                            << firstDiffering << " x 128 KiB on";
    }
  }
}

}  // namespace
