// The state of an asynchronous provider: loading, a value, or an error. A reload keeps the
// last value, so "the value if present" stays available while new data loads.
#pragma once

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace zumbralo {

template <typename T>
class AsyncValue {
 public:
  enum class Kind { loading, data, error };

  static AsyncValue loading(std::optional<T> previous = std::nullopt) {
    return AsyncValue(Kind::loading, std::move(previous), nullptr);
  }
  static AsyncValue data(T value) { return AsyncValue(Kind::data, std::move(value), nullptr); }
  static AsyncValue error(std::exception_ptr e, std::optional<T> previous = std::nullopt) {
    return AsyncValue(Kind::error, std::move(previous), std::move(e));
  }

  Kind kind() const { return kind_; }
  bool isLoading() const { return kind_ == Kind::loading; }
  bool hasError() const { return kind_ == Kind::error; }
  bool hasValue() const { return value_.has_value(); }
  // The value if present: the loaded one, or the last one while reloading or after an error.
  const std::optional<T>& value() const { return value_; }
  std::exception_ptr error() const { return error_; }
  std::string errorMessage() const {
    if (!error_) return {};
    try {
      std::rethrow_exception(error_);
    } catch (const std::exception& e) {
      return e.what();
    } catch (...) {
      return "unknown error";
    }
  }

  bool operator==(const AsyncValue& o) const
    requires requires(const T& a) { a == a; }
  {
    return kind_ == o.kind_ && value_ == o.value_ && error_ == o.error_;
  }

 private:
  AsyncValue(Kind k, std::optional<T> v, std::exception_ptr e)
      : kind_(k), value_(std::move(v)), error_(std::move(e)) {}
  Kind kind_;
  std::optional<T> value_;
  std::exception_ptr error_;
};

}  // namespace zumbralo
