// One HTTP request and its answer, for a caller that reads the status and headers itself (an API
// client) rather than only a body. A failure is a value: a time-out, a body over the cap or a
// transport error; every HTTP status is an answer. The in-process client lets a function of the
// application answer instead of the network (a mock service).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <QByteArray>
#include <QCoroTask>
#include <QUrl>

#include "zumbralo/runtime/clock.h"

namespace zumbralo {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  QUrl url;
  HttpHeaders headers;
  QByteArray body;
  // From the start until the whole answer is in.
  Millis timeout{30'000};
  // A body larger than this is not read.
  std::int64_t cap = std::int64_t{32} << 20;
};

struct HttpResponse {
  int status = 0;
  // Names in lower case.
  HttpHeaders headers;
  QByteArray body;
  // The first header of that name (compared in lower case), or none.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpFailure {
  enum class Kind { timeout, tooLarge, transport };
  Kind kind = Kind::transport;
  // The transport's own words; never holds a header or a body.
  std::string message;
};

using HttpResult = std::variant<HttpResponse, HttpFailure>;

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual QCoro::Task<HttpResult> send(HttpRequest request) = 0;
};

// The answers come from a function; the cap holds for them as for the network.
class InProcessHttpClient final : public HttpClient {
 public:
  using Handler = std::function<QCoro::Task<HttpResult>(HttpRequest)>;
  explicit InProcessHttpClient(Handler handler) : handler_(std::move(handler)) {}
  QCoro::Task<HttpResult> send(HttpRequest request) override;

 private:
  Handler handler_;
};

// Requests on QNetworkAccessManager with the limits on the clock. Redirects are followed
// (at most 5, never from https to http); a redirect to another origin drops the
// "authorization" header, and ends a request other than GET or HEAD (its answer is the
// redirect). In a test run nothing goes out (a transport failure).
class NetworkHttpClient final : public HttpClient {
 public:
  explicit NetworkHttpClient(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}
  QCoro::Task<HttpResult> send(HttpRequest request) override;

 private:
  std::shared_ptr<Clock> clock_;
};

}  // namespace zumbralo
