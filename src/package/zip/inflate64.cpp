// Deflate64 inflater: canonical Huffman decoding with a 10-bit lookup table and a
// bit-by-bit path for longer codes, a 64-bit bit buffer fed from the pulled input, and an
// output buffer that keeps the last 64 KiB as the match window between flushes.
//
// Invariants: every match distance is checked against the bytes produced so far, and every
// Huffman table is checked for over-subscription, so no input reads or writes outside the
// buffers. When the input runs out, zero bytes are fed in their place and counted; using
// any of them makes the stream truncated.
#include "package/zip/inflate64.h"

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

namespace velmora::package::zip {
namespace {

constexpr size_t kWindow = size_t{1} << 16;
constexpr size_t kBuffer = kWindow + (size_t{1} << 20);
constexpr int kMaxBits = 15;
constexpr int kFastBits = 10;

constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr std::array<uint32_t, 32> kDistBase = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                                49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                                2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<uint8_t, 32> kDistExtra = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr std::array<uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A canonical Huffman code over at most 320 symbols.
struct Huffman {
  // (symbol << 4) | length for codes of at most kFastBits bits, indexed by the next
  // kFastBits input bits; 0 where the code is longer.
  std::array<uint16_t, 1 << kFastBits> fast{};
  std::array<uint16_t, kMaxBits + 1> count{};
  std::array<uint16_t, 320> symbol{};

  // False when the lengths over-subscribe the code space. Incomplete codes are accepted;
  // reading one of their unused codes is an error at decoding time.
  bool build(const uint8_t* lengths, int n) {
    count.fill(0);
    fast.fill(0);
    for (int i = 0; i < n; ++i) count[lengths[i]]++;
    count[0] = 0;
    int left = 1;
    for (int len = 1; len <= kMaxBits; ++len) {
      left = (left << 1) - count[len];
      if (left < 0) return false;
    }
    // offset[len]: where the symbols of codes of that length start in `symbol`;
    // next_code[len]: the first canonical code of that length.
    std::array<uint16_t, kMaxBits + 2> offset{};
    std::array<uint32_t, kMaxBits + 1> next_code{};
    uint32_t code = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
      offset[len + 1] = offset[len] + count[len];
      next_code[len] = code;
      code = (code + count[len]) << 1;
    }
    for (int sym = 0; sym < n; ++sym) {
      int len = lengths[sym];
      if (len == 0) continue;
      symbol[offset[len]++] = static_cast<uint16_t>(sym);
      uint32_t c = next_code[len]++;
      if (len > kFastBits) continue;
      uint32_t rev = 0;
      for (int i = 0; i < len; ++i) rev |= ((c >> i) & 1u) << (len - 1 - i);
      for (uint32_t k = rev; k < (1u << kFastBits); k += 1u << len) fast[k] = static_cast<uint16_t>((sym << 4) | len);
    }
    return true;
  }
};

class Inflater {
 public:
  Inflater(std::string_view name, const Input& in, const Sink& out)
      : name_(name),
        in_(in),
        out_(out),
        buf_mem_(std::make_unique_for_overwrite<uint8_t[]>(kBuffer)),
        buf_(buf_mem_.get(), kBuffer) {}

  Result<void> run() {
    bool final = false;
    while (!final) {
      final = bits(1) != 0;
      uint32_t type = bits(2);
      Result<void> r;
      if (type == 0) {
        r = stored_block();
      } else if (type == 1) {
        r = fixed_block();
      } else if (type == 2) {
        r = dynamic_block();
      } else {
        return fail(fault());
      }
      if (!r) return r;
    }
    if (io_error_) return fail(*io_error_);
    if (overrun()) return fail(truncated_data(name_));
    return flush_tail();
  }

 private:
  // --- input bits ---

  bool pull() {
    if (eof_) return false;
    auto r = in_();
    if (!r) {
      io_error_ = r.error();
      eof_ = true;
      return false;
    }
    if (r->empty()) {
      eof_ = true;
      return false;
    }
    chunk_ = *r;
    pos_ = 0;
    return true;
  }

  void refill() {
    while (bitcnt_ <= 56) {
      if (pos_ == chunk_.size() && !pull()) {
        padding_ += 1;
        bitcnt_ += 8;  // a zero byte
        continue;
      }
      bitbuf_ |= uint64_t{chunk_[pos_++]} << bitcnt_;
      bitcnt_ += 8;
    }
  }

  // True when bits fed in place of missing input have been consumed.
  bool overrun() const { return padding_ * 8 > bitcnt_; }

  uint32_t bits(int n) {
    if (bitcnt_ < n) refill();
    uint32_t v = static_cast<uint32_t>(bitbuf_ & ((uint64_t{1} << n) - 1));
    bitbuf_ >>= n;
    bitcnt_ -= n;
    return v;
  }

  // The error for a stream that went wrong: an I/O error or missing input explains more
  // than the garbage decoded after it.
  Error fault() const {
    if (io_error_) return *io_error_;
    if (overrun()) return truncated_data(name_);
    return damaged_data(name_);
  }

  // The next symbol of `h`, or -1 for a code that is not in the table.
  int decode(const Huffman& h) {
    if (bitcnt_ < kMaxBits) refill();
    uint16_t e = h.fast[bitbuf_ & ((1u << kFastBits) - 1)];
    if (e != 0) {
      int len = e & 15;
      bitbuf_ >>= len;
      bitcnt_ -= len;
      return e >> 4;
    }
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
      code |= static_cast<int>(bitbuf_ & 1);
      bitbuf_ >>= 1;
      bitcnt_ -= 1;
      int count = h.count[len];
      if (code - first < count) return h.symbol[index + (code - first)];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return -1;
  }

  // --- output ---

  Result<void> flush() {
    auto r = out_(std::span<const uint8_t>(buf_.data() + sent_, wpos_ - sent_));
    if (!r) return r;
    std::memmove(buf_.data(), buf_.data() + wpos_ - kWindow, kWindow);
    wpos_ = sent_ = kWindow;
    return {};
  }

  Result<void> flush_tail() {
    if (wpos_ == sent_) return {};
    auto r = out_(std::span<const uint8_t>(buf_.data() + sent_, wpos_ - sent_));
    sent_ = wpos_;
    return r;
  }

  // Makes room for `n` more bytes (n <= 3 + 65535, the longest match).
  Result<void> reserve(size_t n) {
    if (wpos_ + n <= kBuffer) return {};
    return flush();
  }

  // --- blocks ---

  Result<void> stored_block() {
    bits(bitcnt_ % 8);
    uint32_t len = bits(16);
    uint32_t nlen = bits(16);
    if (overrun() || io_error_) return fail(fault());
    if ((len ^ 0xFFFFu) != nlen) return fail(damaged_data(name_));
    auto r = reserve(len);
    if (!r) return r;
    for (uint32_t i = 0; i < len; ++i) buf_[wpos_++] = static_cast<uint8_t>(bits(8));
    produced_ += len;
    if (overrun() || io_error_) return fail(fault());
    return {};
  }

  Result<void> fixed_block() {
    if (!fixed_ready_) {
      std::array<uint8_t, 288> lengths{};
      for (int i = 0; i < 144; ++i) lengths[i] = 8;
      for (int i = 144; i < 256; ++i) lengths[i] = 9;
      for (int i = 256; i < 280; ++i) lengths[i] = 7;
      for (int i = 280; i < 288; ++i) lengths[i] = 8;
      fixed_lit_.build(lengths.data(), 288);
      std::array<uint8_t, 32> dist;
      dist.fill(5);
      fixed_dist_.build(dist.data(), 32);
      fixed_ready_ = true;
    }
    return codes(fixed_lit_, fixed_dist_);
  }

  Result<void> dynamic_block() {
    int nlit = static_cast<int>(bits(5)) + 257;
    int ndist = static_cast<int>(bits(5)) + 1;
    int ncode = static_cast<int>(bits(4)) + 4;
    if (nlit > 286) return fail(fault());
    std::array<uint8_t, 19> code_lengths{};
    for (int i = 0; i < ncode; ++i) code_lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(bits(3));
    Huffman lencode;
    if (!lencode.build(code_lengths.data(), 19)) return fail(fault());

    std::array<uint8_t, 286 + 32> lengths{};
    int total = nlit + ndist;
    for (int i = 0; i < total;) {
      int sym = decode(lencode);
      if (sym < 0) return fail(fault());
      if (sym < 16) {
        lengths[i++] = static_cast<uint8_t>(sym);
        continue;
      }
      uint8_t value = 0;
      int repeat;
      if (sym == 16) {
        if (i == 0) return fail(fault());
        value = lengths[i - 1];
        repeat = 3 + static_cast<int>(bits(2));
      } else if (sym == 17) {
        repeat = 3 + static_cast<int>(bits(3));
      } else {
        repeat = 11 + static_cast<int>(bits(7));
      }
      if (i + repeat > total) return fail(fault());
      while (repeat-- > 0) lengths[i++] = value;
    }
    if (overrun() || io_error_) return fail(fault());
    if (lengths[256] == 0) return fail(damaged_data(name_));  // no end-of-block code
    Huffman lit, dist;
    if (!lit.build(lengths.data(), nlit) || !dist.build(lengths.data() + nlit, ndist)) return fail(damaged_data(name_));
    return codes(lit, dist);
  }

  Result<void> codes(const Huffman& lit, const Huffman& dist) {
    for (;;) {
      int sym = decode(lit);
      if (sym < 0 || overrun()) return fail(fault());
      if (sym < 256) {
        if (wpos_ == kBuffer) {
          auto r = flush();
          if (!r) return r;
        }
        buf_[wpos_++] = static_cast<uint8_t>(sym);
        produced_ += 1;
        continue;
      }
      if (sym == 256) return {};
      sym -= 257;
      if (sym >= 29) return fail(fault());
      size_t len = kLengthBase[sym] + bits(kLengthExtra[sym]);
      int dsym = decode(dist);
      if (dsym < 0 || dsym >= 32) return fail(fault());
      size_t d = kDistBase[dsym] + bits(kDistExtra[dsym]);
      if (overrun()) return fail(fault());
      if (d > produced_) return fail(damaged_data(name_));
      auto r = reserve(len);
      if (!r) return r;
      uint8_t* dst = buf_.data() + wpos_;
      const uint8_t* src = dst - d;
      if (d >= len) {
        std::memcpy(dst, src, len);
      } else {
        for (size_t i = 0; i < len; ++i) dst[i] = src[i];
      }
      wpos_ += len;
      produced_ += len;
    }
  }

  std::string_view name_;
  const Input& in_;
  const Sink& out_;

  std::span<const uint8_t> chunk_;
  size_t pos_ = 0;
  bool eof_ = false;
  std::optional<Error> io_error_;
  uint64_t bitbuf_ = 0;
  int bitcnt_ = 0;
  int padding_ = 0;

  // Uninitialised: nothing is read before it is written (a distance never reaches past
  // what was produced).
  std::unique_ptr<uint8_t[]> buf_mem_;
  std::span<uint8_t> buf_;
  size_t wpos_ = 0;
  size_t sent_ = 0;
  uint64_t produced_ = 0;

  bool fixed_ready_ = false;
  Huffman fixed_lit_, fixed_dist_;
};

}  // namespace

Result<void> inflate64(std::string_view name, const Input& in, const Sink& out) {
  Inflater inflater(name, in, out);
  return inflater.run();
}

}  // namespace velmora::package::zip
