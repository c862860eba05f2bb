// The ZIP compression methods on top of zlib, libbz2, liblzma, libzstd and our Deflate64
// inflater. Each decoder runs one loop: pull a piece of input, decode into a fixed output
// buffer, hand the buffer to the sink, until its library reports the end of the stream.
//
// Memory stays bounded whatever the archive says: output goes through a 1 MiB buffer, the
// XZ and LZMA decoders may take at most 256 MiB, the LZMA dictionary is never larger than
// the member, and a Zstandard window may be at most 128 MiB.
#include "package/zip/codecs.h"

#include <bzlib.h>
#include <fmt/format.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "package/zip/inflate64.h"

namespace velmora::package::zip {
namespace {

constexpr size_t kOutChunk = size_t{1} << 20;
constexpr uint64_t kMaxDecoderMemory = uint64_t{256} << 20;
// Zstandard's own default: a 128 MiB window, whose buffers fit within kMaxDecoderMemory.
// Every compression level of the zstd tool, --ultra and --long included, stays within it.
constexpr int kZstdWindowLogMax = 27;

Error memory_refused(std::string_view name) {
  return Error(fmt::format("zip: member {} needs too much memory to decompress", name));
}

// Pieces longer than the libraries' 32-bit counters are split by the loops below.
constexpr size_t kMaxPiece = size_t{UINT_MAX} & ~size_t{0xFFFF};

Result<void> stored(const Input& in, const Sink& out) {
  for (;;) {
    auto piece = in();
    if (!piece) return fail(piece.error());
    if (piece->empty()) return {};
    auto r = out(*piece);
    if (!r) return r;
  }
}

// What one call of a streaming decoder did: the input it took, the output it made, and
// where the stream stands.
struct Step {
  enum State { More, End, Damaged, TooMuchMemory };
  size_t consumed;
  size_t produced;
  State state;
};

// The loop every streaming decoder shares: feed pieces of input (at most kMaxPiece at a
// time), drain the output buffer into the sink while the decoder fills it, stop at the end
// of the stream. `piece` is input already read before the loop starts.
template <class Decode>
Result<void> pump(std::string_view name, std::span<const uint8_t> piece, const Input& in, const Sink& out,
                  Decode decode) {
  // Left uninitialised: the decoder writes what is read, and zeroing a MiB costs more than
  // decoding a small member.
  const auto buf_mem = std::make_unique_for_overwrite<uint8_t[]>(kOutChunk);
  const std::span<uint8_t> buf(buf_mem.get(), kOutChunk);
  for (;;) {
    if (piece.empty()) {
      auto next = in();
      if (!next) return fail(next.error());
      if (next->empty()) return fail(truncated_data(name));
      piece = *next;
    }
    Step step;
    do {
      step = decode(piece.first(std::min(piece.size(), kMaxPiece)), std::span<uint8_t>(buf));
      piece = piece.subspan(step.consumed);
      if (step.state == Step::Damaged) return fail(damaged_data(name));
      if (step.state == Step::TooMuchMemory) return fail(memory_refused(name));
      if (step.produced > 0) {
        auto r = out(std::span<const uint8_t>(buf.data(), step.produced));
        if (!r) return r;
      }
    } while (step.state == Step::More && step.produced == buf.size());
    if (step.state == Step::End) return {};
  }
}

Result<void> deflate(std::string_view name, const Input& in, const Sink& out) {
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return fail("zip: cannot start the Deflate decoder");
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, inflateEnd);
  return pump(name, {}, in, out, [&](std::span<const uint8_t> input, std::span<uint8_t> output) {
    zs.next_in = const_cast<Bytef*>(input.data());
    zs.avail_in = static_cast<uInt>(input.size());
    zs.next_out = output.data();
    zs.avail_out = static_cast<uInt>(output.size());
    int rc = inflate(&zs, Z_NO_FLUSH);
    Step::State state = rc == Z_STREAM_END ? Step::End : rc == Z_OK || rc == Z_BUF_ERROR ? Step::More : Step::Damaged;
    return Step{input.size() - zs.avail_in, output.size() - zs.avail_out, state};
  });
}

Result<void> bzip2(std::string_view name, const Input& in, const Sink& out) {
  bz_stream bs{};
  if (BZ2_bzDecompressInit(&bs, 0, 0) != BZ_OK) return fail("zip: cannot start the BZIP2 decoder");
  std::unique_ptr<bz_stream, int (*)(bz_stream*)> guard(&bs, BZ2_bzDecompressEnd);
  return pump(name, {}, in, out, [&](std::span<const uint8_t> input, std::span<uint8_t> output) {
    bs.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(input.data()));
    bs.avail_in = static_cast<unsigned>(input.size());
    bs.next_out = reinterpret_cast<char*>(output.data());
    bs.avail_out = static_cast<unsigned>(output.size());
    int rc = BZ2_bzDecompress(&bs);
    Step::State state = rc == BZ_STREAM_END ? Step::End : rc == BZ_OK ? Step::More : Step::Damaged;
    return Step{input.size() - bs.avail_in, output.size() - bs.avail_out, state};
  });
}

// Runs an initialised liblzma stream to LZMA_STREAM_END.
Result<void> run_lzma(lzma_stream& ls, std::string_view name, std::span<const uint8_t> piece, const Input& in,
                      const Sink& out) {
  std::unique_ptr<lzma_stream, void (*)(lzma_stream*)> guard(&ls, lzma_end);
  return pump(name, piece, in, out, [&](std::span<const uint8_t> input, std::span<uint8_t> output) {
    ls.next_in = input.data();
    ls.avail_in = input.size();
    ls.next_out = output.data();
    ls.avail_out = output.size();
    lzma_ret rc = lzma_code(&ls, LZMA_RUN);
    Step::State state = rc == LZMA_STREAM_END                               ? Step::End
                        : rc == LZMA_OK || rc == LZMA_BUF_ERROR             ? Step::More
                        : rc == LZMA_MEMLIMIT_ERROR || rc == LZMA_MEM_ERROR ? Step::TooMuchMemory
                                                                            : Step::Damaged;
    return Step{input.size() - ls.avail_in, output.size() - ls.avail_out, state};
  });
}

Result<void> xz(std::string_view name, const Input& in, const Sink& out) {
  lzma_stream ls = LZMA_STREAM_INIT;
  lzma_ret rc = lzma_stream_decoder(&ls, kMaxDecoderMemory, 0);
  if (rc != LZMA_OK) return fail("zip: cannot start the XZ decoder");
  return run_lzma(ls, name, {}, in, out);
}

// ZIP's LZMA member: a 2-byte encoder version, a 2-byte little-endian length of the
// properties that follow (5 for LZMA1), then a raw LZMA1 stream. General-purpose flag
// bit 1 says whether the stream ends with an end marker.
Result<void> lzma(std::string_view name, uint64_t declared_size, bool eos, const Input& in, const Sink& out) {
  std::vector<uint8_t> head;
  std::span<const uint8_t> rest;
  while (head.size() < 9) {
    if (rest.empty()) {
      auto next = in();
      if (!next) return fail(next.error());
      if (next->empty()) return fail(truncated_data(name));
      rest = *next;
    }
    size_t take = std::min(rest.size(), 9 - head.size());
    head.insert(head.end(), rest.begin(), rest.begin() + take);
    rest = rest.subspan(take);
  }
  if (head[2] != 5 || head[3] != 0) return fail(damaged_data(name));

  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_decode(&filters[0], nullptr, head.data() + 4, 5) != LZMA_OK) return fail(damaged_data(name));
  std::unique_ptr<lzma_options_lzma, void (*)(void*)> options(static_cast<lzma_options_lzma*>(filters[0].options),
                                                              std::free);
  // No match reaches further back than the member's own start, so a dictionary larger
  // than the member is never used.
  uint64_t useful = std::max<uint64_t>(declared_size, LZMA_DICT_SIZE_MIN);
  if (options->dict_size > useful) options->dict_size = static_cast<uint32_t>(useful);
  filters[0].id = LZMA_FILTER_LZMA1EXT;
  options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  // With an end marker the size is left open, so that data past the declared size shows
  // up as output and is refused by the caller.
  uint64_t size = eos ? UINT64_MAX : declared_size;
  options->ext_size_low = static_cast<uint32_t>(size);
  options->ext_size_high = static_cast<uint32_t>(size >> 32);
  if (lzma_raw_decoder_memusage(filters) > kMaxDecoderMemory) return fail(memory_refused(name));

  lzma_stream ls = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&ls, filters) != LZMA_OK) return fail(damaged_data(name));
  return run_lzma(ls, name, rest, in, out);
}

// A Zstandard member is a sequence of frames, skippable frames included, each with or
// without its content size and checksum. ZSTD_decompressStream returns 0 exactly when a
// frame is decoded and flushed, so the member is whole when the input ends on such a
// return; anything else means it was cut short. It stops at the end of each frame, so
// the decoder is called again while input is left, and also while a frame is unfinished
// and the output buffer came back full (more may be waiting inside); a finished frame
// that exactly filled the buffer needs no further call.
Result<void> zstd(std::string_view name, const Input& in, const Sink& out) {
  std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> ctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
  if (!ctx) return fail("zip: cannot start the Zstandard decoder");
  if (ZSTD_isError(ZSTD_DCtx_setParameter(ctx.get(), ZSTD_d_windowLogMax, kZstdWindowLogMax)))
    return fail("zip: cannot start the Zstandard decoder");
  const auto buf_mem = std::make_unique_for_overwrite<uint8_t[]>(kOutChunk);  // as in pump
  bool unfinished = true;  // no frame yet, or one begun and not yet flushed
  for (;;) {
    auto next = in();
    if (!next) return fail(next.error());
    if (next->empty()) break;
    ZSTD_inBuffer input{next->data(), next->size(), 0};
    for (;;) {
      ZSTD_outBuffer output{buf_mem.get(), kOutChunk, 0};
      const size_t rc = ZSTD_decompressStream(ctx.get(), &output, &input);
      if (ZSTD_isError(rc)) {
        if (ZSTD_getErrorCode(rc) == ZSTD_error_frameParameter_windowTooLarge) return fail(memory_refused(name));
        return fail(damaged_data(name));
      }
      if (output.pos > 0) {
        auto r = out(std::span<const uint8_t>(buf_mem.get(), output.pos));
        if (!r) return r;
      }
      unfinished = rc != 0;
      if (input.pos < input.size) continue;
      if (unfinished && output.pos == output.size) continue;
      break;
    }
  }
  if (unfinished) return fail(truncated_data(name));
  return {};
}

}  // namespace

Error damaged_data(std::string_view name) { return Error(fmt::format("zip: damaged compressed data in {}", name)); }

Error truncated_data(std::string_view name) {
  return Error(fmt::format("zip: compressed data of {} ends early", name));
}

bool method_supported(uint16_t method) {
  switch (method) {
    case kMethodStored:
    case kMethodDeflate:
    case kMethodDeflate64:
    case kMethodBzip2:
    case kMethodLzma:
    case kMethodZstd:
    case kMethodXz: return true;
    default: return false;
  }
}

uint64_t decoder_memory(uint16_t method, uint64_t declared_size) {
  // Windows of 64 KiB at most and the Deflate64 inflater's buffer; the context of LZMA,
  // XZ and Zstandard besides their window.
  constexpr uint64_t kSmallState = uint64_t{2} << 20;
  constexpr uint64_t kBzip2State = uint64_t{4} << 20;  // its largest blocks, with room to spare
  switch (method) {
    case kMethodLzma:
    case kMethodZstd:
    case kMethodXz: return std::max(std::min(declared_size, kMaxDecoderMemory), kSmallState);
    case kMethodBzip2: return kBzip2State;
    default: return kSmallState;
  }
}

Result<void> decode(uint16_t method, std::string_view name, uint64_t declared_size, bool lzma_eos, const Input& in,
                    const Sink& out) {
  switch (method) {
    case kMethodStored: return stored(in, out);
    case kMethodDeflate: return deflate(name, in, out);
    case kMethodDeflate64: return inflate64(name, in, out);
    case kMethodBzip2: return bzip2(name, in, out);
    case kMethodLzma: return lzma(name, declared_size, lzma_eos, in, out);
    case kMethodZstd: return zstd(name, in, out);
    case kMethodXz: return xz(name, in, out);
    default: return fail(fmt::format("zip: member {} uses unsupported compression method {}", name, method));
  }
}

}  // namespace velmora::package::zip
