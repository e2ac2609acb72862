#include "zumbralo/platform/http_client.h"

#include <algorithm>
#include <cctype>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include "zumbralo/platform/test_run.h"
#include "zumbralo/platform/web_fetch.h"
#include "zumbralo/runtime/completer.h"

namespace zumbralo {

namespace {

std::string lowerAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool isRedirectStatus(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

HttpFailure overCapFailure() { return {HttpFailure::Kind::tooLarge, "the answer is larger than allowed"}; }

// One exchange on the wire: the reply, the body so far, and the answer once it is in. The Qt
// objects go with deleteLater once the answer is in, so a signal under way meets no freed object.
struct HttpExchange {
  Completer<HttpResult> answer;
  QPointer<QNetworkReply> reply;
  QByteArray body;
  std::int64_t cap = 0;
  bool over = false;

  void finish(HttpResult result) {
    if (over) return;
    over = true;
    answer.complete(std::move(result));
  }
};

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  const std::string wanted = lowerAscii(std::string(name));
  for (const auto& [key, value] : headers) {
    if (lowerAscii(key) == wanted) return value;
  }
  return std::nullopt;
}

QCoro::Task<HttpResult> InProcessHttpClient::send(HttpRequest request) {
  const std::int64_t cap = request.cap;
  HttpResult result = co_await handler_(std::move(request));
  if (const auto* response = std::get_if<HttpResponse>(&result); response && response->body.size() > cap) {
    co_return overCapFailure();
  }
  co_return result;
}

QCoro::Task<HttpResult> NetworkHttpClient::send(HttpRequest request) {
  if (isTestRun()) co_return HttpFailure{HttpFailure::Kind::transport, "no network in a test run"};
  auto client = std::shared_ptr<QNetworkAccessManager>(new QNetworkAccessManager(),
                                                      [](QNetworkAccessManager* c) { c->deleteLater(); });
  client->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  const Millis deadline = clock_->now() + request.timeout;
  QUrl url = request.url;
  HttpHeaders headers = request.headers;
  std::string method = request.method;
  QByteArray body = request.body;
  for (int hop = 0; hop <= 5; ++hop) {
    auto exchange = std::make_shared<HttpExchange>();
    exchange->cap = request.cap;
    QNetworkRequest wire(url);
    wire.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    wire.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    for (const auto& [key, value] : headers) {
      wire.setRawHeader(QByteArray::fromStdString(key), QByteArray::fromStdString(value));
    }
    // Qt bounds its reading ahead by the read buffer for a request without an upload, but not from
    // the start for one with: a request without a body goes without one.
    QNetworkReply* reply = body.isEmpty()
                               ? client->sendCustomRequest(wire, QByteArray::fromStdString(method))
                               : client->sendCustomRequest(wire, QByteArray::fromStdString(method), body);
    reply->setReadBufferSize(kFetchReadBuffer);
    exchange->reply = reply;
    const std::weak_ptr<HttpExchange> weak = exchange;
    const TimerId limit = clock_->schedule(std::max(deadline - clock_->now(), Millis(0)), [weak] {
      if (const auto e = weak.lock()) e->finish(HttpFailure{HttpFailure::Kind::timeout, "no answer in time"});
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [weak] {
      const auto e = weak.lock();
      if (!e || e->over || !e->reply) return;
      // For a request with an upload the size set as it is made does not bound Qt's reading of
      // the answer: it is set again as the headers come, which bounds most of the body.
      e->reply->setReadBufferSize(kFetchReadBuffer);
      const QVariant length = e->reply->header(QNetworkRequest::ContentLengthHeader);
      if (length.isValid() && length.toLongLong() > e->cap) e->finish(overCapFailure());
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [weak] {
      const auto e = weak.lock();
      if (!e || e->over || !e->reply) return;
      if (!readCappedBody(*e->reply, e->body, e->cap)) e->finish(overCapFailure());
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [weak] {
      const auto e = weak.lock();
      if (!e || e->over || !e->reply) return;
      QNetworkReply* done = e->reply;
      const QVariant status = done->attribute(QNetworkRequest::HttpStatusCodeAttribute);
      if (!status.isValid()) {
        e->finish(HttpFailure{HttpFailure::Kind::transport, done->errorString().toStdString()});
        return;
      }
      if (!readCappedBody(*done, e->body, e->cap)) {
        e->finish(overCapFailure());
        return;
      }
      HttpResponse response;
      response.status = status.toInt();
      for (const auto& [key, value] : done->rawHeaderPairs()) {
        response.headers.emplace_back(lowerAscii(key.toStdString()), value.toStdString());
      }
      response.body = std::move(e->body);
      e->finish(std::move(response));
    });

    HttpResult result = co_await exchange->answer;
    clock_->cancel(limit);
    if (exchange->reply) {
      exchange->reply->disconnect();
      exchange->reply->abort();
      exchange->reply->deleteLater();
    }
    auto* response = std::get_if<HttpResponse>(&result);
    if (response == nullptr || !isRedirectStatus(response->status) || !response->header("location")) {
      co_return result;
    }
    const QUrl next = url.resolved(QUrl(QString::fromStdString(*response->header("location"))));
    const QString scheme = next.scheme().toLower();
    if (!next.isValid() || (scheme != "https" && scheme != "http") ||
        (url.scheme().toLower() == "https" && scheme == "http")) {
      co_return result;
    }
    if (!isSameWebOrigin(url, next)) {
      // What a request other than a read sends (a sign-in's code and verifier, a refresh token)
      // and what it is answered (tokens) belong to the origin asked: such a request ends at the
      // redirect, which its caller sees as the answer.
      if (method != "GET" && method != "HEAD") co_return result;
      // Credentials were meant for the origin asked, not for wherever it sends us on.
      std::erase_if(headers, [](const auto& h) { return lowerAscii(h.first) == "authorization"; });
    }
    if (response->status == 303 || ((response->status == 301 || response->status == 302) && method == "POST")) {
      method = "GET";
      body.clear();
    }
    url = next;
  }
  co_return HttpFailure{HttpFailure::Kind::transport, "too many redirects"};
}

}  // namespace zumbralo
