// igzip's part of the PNG encoder (see PngWriter.cpp): one band of a PNG's
// filtered rows compressed as a piece of the image's one zlib stream, by a
// stream the caller places anywhere in memory. Apart from PngWriter.h so
// that tests can place the stream themselves: a band's bytes must not
// depend on where it lies.
#pragma once

#include <isa-l/igzip_lib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Readable bytes that igzip may take past the end of the input it is given.
inline constexpr std::size_t kIsalPastEnd = 64;

// Sets `stream` up for a new band: igzip at `level` (1 ... 3), its matches
// reaching back at most 2^historyBits bytes (1 ... 15; 0: the whole 32 KiB
// window), working in `levelBuffer`, which is sized for the level and cleared.
void StartIsalBand(isal_zstream& stream, std::vector<std::uint8_t>& levelBuffer, int level,
                   int historyBits);

// What comes after the bytes given to IsalBandBytes.
enum class IsalBandEnd {
  More,    // more bytes of the band
  Piece,   // other bands: the piece ends on a byte boundary (a sync flush)
  Stream,  // nothing: the band ends the zlib stream
};

// Compresses the band's next `size` bytes at `bytes` (followed by
// kIsalPastEnd readable bytes) into `out` from `used` on, growing it as it
// fills; `used` ends past the last byte written. Throws std::runtime_error if
// igzip stops short.
void IsalBandBytes(isal_zstream& stream, const unsigned char* bytes, std::size_t size,
                   IsalBandEnd end, std::vector<unsigned char>& out, std::size_t& used);
