// Adding context to an error, and the texts of operating-system errors in the one form
// every command reports them.
#include "base/error.h"

#include <cstring>
#include <string>

namespace velmora {

Error Error::context(std::string outer) const {
  Error e(std::move(outer));
  e.causes_.reserve(causes_.size() + 1);
  e.causes_.push_back(text_);
  e.causes_.insert(e.causes_.end(), causes_.begin(), causes_.end());
  return e;
}

Error Error::prefixed(std::string_view outer) const {
  std::string text(outer);
  text += ": ";
  text += text_;
  return context(std::move(text));
}

Error Error::os(int code) {
  return Error(std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")");
}

Error Error::os(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) return os(ec.value());
  return Error(ec.message());
}

}  // namespace velmora
