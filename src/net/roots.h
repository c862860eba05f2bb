// The root certificates compiled into the program (Debian's Mozilla bundle at build time).
#pragma once

#include <cstddef>
#include <string_view>

namespace velmora::net {

// Concatenated PEM of every embedded root, in file-name order.
std::string_view embedded_roots();
size_t embedded_root_count();

}  // namespace velmora::net
