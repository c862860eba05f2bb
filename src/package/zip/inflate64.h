// Our own Deflate64 inflater (ZIP method 9), for which no system library has a decoder.
//
// Deflate64 is Deflate with three changes: a 64 KiB window, length code 285 standing for
// 3 plus a 16-bit extra value (lengths up to 65538), and distance codes 30 and 31 with 14
// extra bits (distances up to 65536). The inflater keeps the window and a fixed output
// buffer, so it uses about 1 MiB whatever the size of the stream.
#pragma once

#include <string_view>

#include "package/zip/codecs.h"

namespace velmora::package::zip {

// Inflates one Deflate64 stream to its final block. Fails with damaged_data(name) on an
// invalid stream and truncated_data(name) when the input ends before the final block.
Result<void> inflate64(std::string_view name, const Input& in, const Sink& out);

}  // namespace velmora::package::zip
