// Texts of operating-system errors, in the one form every command reports them.
#include "base/error.h"

#include <cstring>
#include <string>

namespace velmora {

Error Error::os(int code) {
  return Error(std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")");
}

Error Error::os(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) return os(ec.value());
  return Error(ec.message());
}

}  // namespace velmora
