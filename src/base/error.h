// The error value of the native side.
//
// An Error carries exactly one text: the one that reaches the caller. Adding a context
// message replaces the text, so only the outermost message survives; the causes beneath
// it are dropped on purpose. Functions that can fail return Result<T>.
#pragma once

#include <expected>
#include <string>
#include <system_error>
#include <utility>

namespace velmora {

class Error {
 public:
  explicit Error(std::string text) : text_(std::move(text)) {}

  const std::string& text() const { return text_; }

  // Replaces the text with an outer context message ("opening /x", "creating /y").
  Error& context(std::string outer) {
    text_ = std::move(outer);
    return *this;
  }

  // "{description} (os error {code})", as the operating system reports a failure.
  static Error os(int code);
  static Error os(const std::error_code& ec);

  bool operator==(const Error&) const = default;

 private:
  std::string text_;
};

template <class T>
using Result = std::expected<T, Error>;

// Shorthand for the failing branch: `return fail("text");`.
inline std::unexpected<Error> fail(std::string text) {
  return std::unexpected<Error>(Error(std::move(text)));
}
inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }

}  // namespace velmora
