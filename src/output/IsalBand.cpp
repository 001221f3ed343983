// igzip's compression of a band of filtered PNG rows (see IsalBand.h).
#include "IsalBand.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

// The matcher leaves an input of at most this many bytes, with a flush, to
// the byte-by-byte path (its look-ahead then).
constexpr std::size_t kIsalFirstBytes = 16;

// Levels above 0 work in a buffer of their own, given at the level's own size.
std::size_t LevelBufferBytes(int level) {
  switch (level) {
    case 0: return 0;
    case 1: return ISAL_DEF_LVL1_DEFAULT;
    case 2: return ISAL_DEF_LVL2_DEFAULT;
    case 3: return ISAL_DEF_LVL3_DEFAULT;
  }
  throw std::runtime_error("PNG encoding failed: no igzip level " + std::to_string(level));
}

// Runs igzip until it has taken all the input it was given and, when the
// stream is set to flush or end, written all of it; the output grows as it
// fills. Output room left over means just that.
void Drain(isal_zstream& stream, std::vector<unsigned char>& out, std::size_t& used) {
  for (;;) {
    stream.next_out = out.data() + used;
    stream.avail_out = static_cast<std::uint32_t>(out.size() - used);
    if (isal_deflate(&stream) != COMP_OK) {
      throw std::runtime_error("PNG encoding failed: compression stopped");
    }
    used = out.size() - stream.avail_out;
    if (stream.avail_out != 0) break;
    out.resize(out.size() * 2);
  }
  if (stream.avail_in != 0) throw std::runtime_error("PNG encoding failed: compression stopped short");
}

}  // namespace

// The stream (which holds a window of the input) and the level buffer are
// cleared for every band, and the input has readable bytes past its end, so
// that nothing a band before left reaches the next one.
void StartIsalBand(isal_zstream& stream, std::vector<std::uint8_t>& levelBuffer, int level,
                   int historyBits) {
  stream = isal_zstream{};
  isal_deflate_init(&stream);
  const std::size_t levelBytes = LevelBufferBytes(level);
  levelBuffer.assign(levelBytes, 0);
  stream.level = static_cast<std::uint32_t>(level);
  stream.level_buf = levelBytes == 0 ? nullptr : levelBuffer.data();
  stream.level_buf_size = static_cast<std::uint32_t>(levelBytes);
  stream.gzip_flag = IGZIP_DEFLATE;
  stream.hist_bits = static_cast<std::uint16_t>(historyBits);
}

void IsalBandBytes(isal_zstream& stream, const unsigned char* bytes, std::size_t size,
                   IsalBandEnd end, std::vector<unsigned char>& out, std::size_t& used) {
  // The first kIsalFirstBytes of a band go alone, ended by a sync flush.
  // igzip's matcher for levels 1 and 2 (ISA-L 2.30), when it starts on a
  // stream with no history, takes the hash of the next byte but one from the
  // bits of the stream's own address instead of the input: which matches it
  // finds, so the bytes, then depended on where the stream lay (in the
  // render tool now and then another valid encoding of the same rows). Given
  // a flush and no more than this, it leaves them all to its byte-by-byte
  // path, which hashes from the input and leaves the stream with history
  // (once it has 4 bytes to hash: with fewer it writes literals and leaves
  // the stream as it was, so a lone first byte was not enough); from there
  // the matcher hashes every byte from the input. It costs a small block a
  // band.
  if (stream.total_in == 0 && stream.level > 0 && size > 0) {
    const std::size_t first = std::min(size, kIsalFirstBytes);
    stream.next_in = const_cast<unsigned char*>(bytes);
    stream.avail_in = static_cast<std::uint32_t>(first);
    stream.end_of_stream = 0;
    stream.flush = SYNC_FLUSH;
    Drain(stream, out, used);
    bytes += first;
    size -= first;
  }
  stream.next_in = const_cast<unsigned char*>(bytes);
  stream.avail_in = static_cast<std::uint32_t>(size);
  stream.end_of_stream = end == IsalBandEnd::Stream ? 1 : 0;
  stream.flush = end == IsalBandEnd::Piece ? SYNC_FLUSH : NO_FLUSH;
  Drain(stream, out, used);
  if (end == IsalBandEnd::Stream && stream.internal_state.state != ZSTATE_END) {
    throw std::runtime_error("PNG encoding failed: compression stopped short");
  }
}
