// The Zstandard decoder on frame sequences of every shape, its input cut into pieces of
// every size: whole frames with and without content size and checksum, several frames,
// skippable frames, and sizes that fall exactly on the decoder's output buffer.
#include <gtest/gtest.h>
#include <zstd.h>

#include <string>

#include "package/zip/codecs.h"
#include "support/zip_helpers.h"

namespace velmora::package::zip {
namespace {

using testing::random_bytes;

constexpr size_t kMiB = size_t{1} << 20;

// Half random, half repeated text, so that frames hold both raw and compressed blocks.
std::vector<uint8_t> content(size_t size, uint64_t seed) {
  std::vector<uint8_t> out = random_bytes(size / 2, seed);
  const std::string line = "brand asset " + std::to_string(seed) + "\n";
  while (out.size() < size) out.insert(out.end(), line.begin(), line.end());
  out.resize(size);
  return out;
}

struct FrameOptions {
  bool content_size = true;
  bool checksum = true;
};

// One frame made by libzstd's streaming compressor (a frame without content size is what
// a compressor writes when it does not know the length in advance).
std::vector<uint8_t> frame(std::span<const uint8_t> data, FrameOptions o = {}) {
  std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, 3);
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, o.checksum ? 1 : 0);
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_contentSizeFlag, o.content_size ? 1 : 0);
  if (o.content_size) ZSTD_CCtx_setPledgedSrcSize(cctx.get(), data.size());
  std::vector<uint8_t> out(ZSTD_compressBound(data.size()));
  ZSTD_inBuffer in{data.data(), data.size(), 0};
  ZSTD_outBuffer dst{out.data(), out.size(), 0};
  size_t left;
  do {
    left = ZSTD_compressStream2(cctx.get(), &dst, &in, ZSTD_e_end);
    EXPECT_FALSE(ZSTD_isError(left)) << ZSTD_getErrorName(left);
  } while (left != 0 && !ZSTD_isError(left));
  out.resize(dst.pos);
  return out;
}

// A skippable frame: magic 0x184D2A5n, its length, then that many bytes nobody reads.
std::vector<uint8_t> skippable(size_t n, uint8_t variant = 0) {
  std::vector<uint8_t> out = {static_cast<uint8_t>(0x50 + variant), 0x2A, 0x4D, 0x18};
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
  auto payload = random_bytes(n, 77);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// Decodes `member` fed in pieces of `piece` bytes (0: all at once).
Result<std::vector<uint8_t>> decode_in_pieces(const std::vector<uint8_t>& member, size_t piece) {
  size_t at = 0;
  Input in = [&]() -> Result<std::span<const uint8_t>> {
    size_t n = std::min(member.size() - at, piece == 0 ? member.size() : piece);
    std::span<const uint8_t> s(member.data() + at, n);
    at += n;
    return s;
  };
  std::vector<uint8_t> got;
  Sink out = [&](std::span<const uint8_t> p) -> Result<void> {
    got.insert(got.end(), p.begin(), p.end());
    return {};
  };
  auto r = decode(kMethodZstd, "m.bin", 0, false, in, out);
  if (!r) return fail(r.error());
  return got;
}

TEST(ZstdDecoder, EveryFrameSequenceInEveryCut) {
  struct Case {
    const char* what;
    std::vector<uint8_t> member, expected;
  };
  std::vector<Case> cases;
  auto single = [&](const char* what, size_t size, FrameOptions o = {}) {
    auto data = content(size, size);
    cases.push_back({what, frame(data, o), data});
  };
  single("exactly the output buffer", kMiB);
  single("one byte less", kMiB - 1);
  single("one byte more", kMiB + 1);
  single("exactly twice the buffer", 2 * kMiB);
  single("no content size, exactly the buffer", kMiB, {.content_size = false});
  single("no checksum", 3 * kMiB + 5, {.checksum = false});
  single("neither", 2 * kMiB, {.content_size = false, .checksum = false});
  single("an empty frame", 0);
  {
    // Three frames, the first ending exactly where the output buffer is full.
    Case c{"three frames", {}, {}};
    for (size_t size : {kMiB, size_t{100}, 2 * kMiB + 17}) {
      auto data = content(size, size + 1);
      append(c.member, frame(data, {.content_size = size != 100}));
      append(c.expected, data);
    }
    cases.push_back(std::move(c));
  }
  {
    Case c{"skippable frames before, between and after", skippable(40), {}};
    auto a = content(kMiB, 5), b = content(300000, 6);
    append(c.member, frame(a));
    append(c.member, skippable(0, 15));
    append(c.member, frame(b, {.content_size = false}));
    append(c.member, skippable(70000, 3));
    append(c.expected, a);
    append(c.expected, b);
    cases.push_back(std::move(c));
  }
  cases.push_back({"only a skippable frame", skippable(10), {}});

  for (const Case& c : cases) {
    for (size_t piece : {size_t{0}, size_t{1}, size_t{7}, size_t{(64 << 10) + 3}, kMiB}) {
      if (piece == 1 && c.member.size() > 400000) continue;  // byte by byte only where it stays quick
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
      auto got = decode_in_pieces(c.member, piece);
      ASSERT_TRUE(got.has_value()) << got.error().text();
      EXPECT_TRUE(*got == c.expected) << got->size() << " bytes, expected " << c.expected.size();
    }
  }
}

TEST(ZstdDecoder, CutDamagedAndOversizedMembers) {
  auto data = content(2 * kMiB, 9);
  auto whole = frame(data);
  auto two = whole;
  append(two, frame(content(1000, 10)));
  const auto skip = skippable(100);

  // A frame header asking for a 256 MiB window (window descriptor 18 << 3), then one raw
  // block of one byte: more than a decoder may take.
  std::vector<uint8_t> wide = {0x28, 0xB5, 0x2F, 0xFD, 0x00, 18 << 3, 0x09, 0x00, 0x00, 'x'};

  struct Case {
    const char* what;
    std::vector<uint8_t> member;
    std::string error;
  } cases[] = {
      {"nothing at all", {}, "zip: compressed data of m.bin ends early"},
      {"cut inside the frame",
       {whole.begin(), whole.begin() + whole.size() / 2},
       "zip: compressed data of m.bin ends early"},
      {"checksum cut off", {whole.begin(), whole.end() - 2}, "zip: compressed data of m.bin ends early"},
      {"second frame cut", {two.begin(), two.end() - 3}, "zip: compressed data of m.bin ends early"},
      {"skippable frame cut", {skip.begin(), skip.begin() + 50}, "zip: compressed data of m.bin ends early"},
      {"garbage after the frame", whole, "zip: damaged compressed data in m.bin"},
      {"window too large", wide, "zip: member m.bin needs too much memory to decompress"},
  };
  append(cases[5].member, std::vector<uint8_t>(16, 0xAB));
  for (const Case& c : cases) {
    for (size_t piece : {size_t{0}, size_t{5}}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
      auto got = decode_in_pieces(c.member, piece);
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().text(), c.error);
    }
  }
}

}  // namespace
}  // namespace velmora::package::zip
