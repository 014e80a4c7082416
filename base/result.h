// Error values and results. No exception crosses a package boundary: an operation
// returns Result<T> (a value or an Error) or Status (success or an Error).
#pragma once

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace tarnel {

// An error carries the text users see and, optionally, one detail record that
// callers can look for through any number of wraps (the control plane's failure
// record, for example).
class Error {
 public:
  Error() = default;
  explicit Error(std::string text) : text_(std::move(text)) {}

  template <class Detail>
  static Error withDetail(std::string text, Detail detail) {
    Error e(std::move(text));
    e.detail_ = std::make_shared<const std::any>(std::move(detail));
    return e;
  }

  const std::string& text() const { return text_; }

  // A new error whose text is prefix + this text; the detail stays reachable.
  Error wrap(std::string_view prefix) const {
    Error e(std::string(prefix) + text_);
    e.detail_ = detail_;
    return e;
  }

  // The detail record of type Detail, or nullptr.
  template <class Detail>
  const Detail* find() const {
    return detail_ ? std::any_cast<Detail>(detail_.get()) : nullptr;
  }

 private:
  std::string text_;
  std::shared_ptr<const std::any> detail_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : err_(std::move(error)) {}

  bool ok() const { return !err_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *err_; }

 private:
  std::optional<Error> err_;
};

using Status = Result<void>;

// The text of a status as logs print it: "<nil>" for success.
inline std::string describe(const Status& s) { return s.ok() ? "<nil>" : s.error().text(); }

}  // namespace tarnel
