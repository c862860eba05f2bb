// The error value of the native side.
//
// An Error holds the text that reaches the caller and, beneath it, the texts it was made
// from: its causes, nearest first, down to the first failure (most often the system's own
// text, "{description} (os error {code})", or SQLite's message).
//
// One rule for context: it goes on top of the text it explains, never in place of it.
// context() and prefixed() both keep the text they cover among the causes; they differ
// only in what the caller reads, and that is part of each message, fixed like its words:
//   e.context("creating /x")                 the caller reads "creating /x";
//   e.prefixed("zip: cannot open /x")        the caller reads "zip: cannot open /x: {text}".
// An outer message that words its cause in its own way (a position after it, a reply's
// body beside it) quotes text() in the message it gives to context(). An error passed on
// unchanged keeps its text. Code that adds context adds it to the error it was given and
// never builds a fresh Error out of another's text(). Two errors are equal when the caller
// would read the same text. Functions that can fail return Result<T>.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#if __has_include(<expected>)
#include <expected>
#endif
#if !defined(__cpp_lib_expected)
#include <optional>
#include <variant>
#endif

namespace velmora {

class Error {
 public:
  explicit Error(std::string text) : text_(std::move(text)) {}

  // What the caller reads.
  const std::string& text() const { return text_; }
  // The texts beneath text(), nearest first; none for an error no context was added to.
  const std::vector<std::string>& causes() const { return causes_; }

  // This error with `outer` on top: the caller reads `outer` alone.
  Error context(std::string outer) const;
  // This error with `outer` on top of its text: the caller reads "{outer}: {text}".
  Error prefixed(std::string_view outer) const;

  // "{description} (os error {code})", as the operating system reports a failure.
  static Error os(int code);
  static Error os(const std::error_code& ec);

  bool operator==(const Error& o) const { return text_ == o.text_; }

 private:
  std::string text_;
  std::vector<std::string> causes_;
};

#if defined(__cpp_lib_expected)

template <class T>
using Result = std::expected<T, Error>;
using Failure = std::unexpected<Error>;

#else

// The subset of std::expected this code base uses, for compilers whose standard library
// does not offer it (clang 14 with libstdc++ 12, used for the fuzzing build).
class Failure {
 public:
  explicit Failure(Error e) : e_(std::move(e)) {}
  const Error& error() const& { return e_; }
  Error&& error() && { return std::move(e_); }

 private:
  Error e_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result() requires std::is_default_constructible_v<T> : v_(std::in_place_index<0>) {}
  template <class U = T>
  requires(!std::is_same_v<std::remove_cvref_t<U>, Failure> && !std::is_same_v<std::remove_cvref_t<U>, Result> &&
           std::is_constructible_v<T, U>) Result(U&& u)
      : v_(std::in_place_index<0>, std::forward<U>(u)) {}
  Result(Failure f) : v_(std::in_place_index<1>, std::move(f).error()) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return std::get<0>(v_); }
  const T& operator*() const& { return std::get<0>(v_); }
  T&& operator*() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  Error& error() & { return std::get<1>(v_); }
  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }
  template <class U>
  T value_or(U&& d) const& {
    return has_value() ? value() : static_cast<T>(std::forward<U>(d));
  }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure f) : e_(std::move(f).error()) {}
  bool has_value() const { return !e_; }
  explicit operator bool() const { return has_value(); }
  void value() const {}
  void operator*() const {}
  Error& error() & { return *e_; }
  const Error& error() const& { return *e_; }

 private:
  std::optional<Error> e_;
};

#endif

// Shorthand for the failing branch: `return fail("text");`.
inline Failure fail(std::string text) { return Failure(Error(std::move(text))); }
inline Failure fail(Error e) { return Failure(std::move(e)); }

}  // namespace velmora
