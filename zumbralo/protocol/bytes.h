// Byte lists, the error that readers of replies, records and files throw, and the errors that
// builders of messages throw when a caller hands them a value that cannot be sent.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zumbralo {

using Bytes = std::vector<std::uint8_t>;

// A reply, record or file that does not have the expected form. Its text names what was read
// ("not a 12 2D reply", "preset record: bad magic") or is a whole sentence for the user.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An argument a builder refuses, so that nothing is sent. The text is "<name>: <message>", or
// only the message when no argument is named.
class ArgumentError : public std::invalid_argument {
 public:
  ArgumentError(std::string name, std::string message)
      : std::invalid_argument(name.empty() ? message : name + ": " + message),
        name_(std::move(name)),
        message_(std::move(message)) {}
  explicit ArgumentError(std::string message) : ArgumentError(std::string(), std::move(message)) {}

  const std::string& name() const { return name_; }
  const std::string& message() const { return message_; }

 protected:
  ArgumentError(std::string name, std::string message, const std::string& text)
      : std::invalid_argument(text), name_(std::move(name)), message_(std::move(message)) {}

 private:
  std::string name_;
  std::string message_;
};

// A number outside the range a builder accepts.
class RangeError : public ArgumentError {
 public:
  // "<name>: <value> is outside <min>..<max>"
  static RangeError range(const std::string& name, long long value, long long min, long long max) {
    std::string message = std::to_string(value) + " is outside " + std::to_string(min) + ".." + std::to_string(max);
    const std::string text = name + ": " + message;
    return RangeError(name, std::move(message), text);
  }
  // "<name>: <message>: <value>"
  static RangeError value(const std::string& name, long long value, std::string message) {
    const std::string text = name + ": " + message + ": " + std::to_string(value);
    return RangeError(name, std::move(message), text);
  }

 private:
  using ArgumentError::ArgumentError;
};

}  // namespace zumbralo
