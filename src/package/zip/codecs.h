// Decompressors for the ZIP compression methods the reader accepts.
//
// Every decoder pulls its compressed input in pieces and pushes its output in pieces, so
// the memory one member costs is the codec's own state plus fixed-size buffers, never the
// member's size. A decoder stops at the end of its stream; compressed bytes left over after
// that are ignored. Checking the output's length and CRC-32 is the caller's job: the sink
// sees every byte and may end decoding by returning an error, which comes back unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "base/error.h"

namespace velmora::package::zip {

inline constexpr uint16_t kMethodStored = 0;
inline constexpr uint16_t kMethodDeflate = 8;
inline constexpr uint16_t kMethodDeflate64 = 9;
inline constexpr uint16_t kMethodBzip2 = 12;
inline constexpr uint16_t kMethodLzma = 14;
inline constexpr uint16_t kMethodZstd = 93;
inline constexpr uint16_t kMethodXz = 95;

// The next piece of compressed input; an empty piece means there is no more.
using Input = std::function<Result<std::span<const uint8_t>>()>;
// Receives decompressed bytes in order.
using Sink = std::function<Result<void>(std::span<const uint8_t>)>;

bool method_supported(uint16_t method);

// The most memory decoding a member of `declared_size` bytes may come to hold, besides
// its fixed buffers. The windows of LZMA, XZ and Zstandard fill as output is made, so
// they hold at most the member's size and never more than their caps; the other methods
// keep a few MiB at most, whatever the member. Callers that decode several members at
// once use it to keep the large ones apart.
uint64_t decoder_memory(uint16_t method, uint64_t declared_size);

// Decodes one member compressed with `method`. `name` appears in error texts.
// `declared_size` is the uncompressed size the archive states; the LZMA decoder needs it
// for streams without an end marker (`lzma_eos` false) and to size its dictionary.
Result<void> decode(uint16_t method, std::string_view name, uint64_t declared_size, bool lzma_eos, const Input& in,
                    const Sink& out);

// Error texts shared by the decoders.
Error damaged_data(std::string_view name);
Error truncated_data(std::string_view name);

}  // namespace velmora::package::zip
