/*
 * Fetches a web body over HTTP(S) into memory under a size cap and one running time limit, and
 * gives nothing on failure. The public fetchers all go through fetchNoCache, which starts the
 * request, connects the reply's signals and waits on the answer. Those handlers and the timer
 * share one FetchRun: they move the limit from sending to headers to body, append what arrives,
 * and the first to call finish settles the answer. The coroutine then resumes and tears the
 * connection down; text is decoded only after that.
 */
#include "zumbralo/platform/web_fetch.h"

#include <algorithm>
#include <utility>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include "zumbralo/platform/test_run.h"
#include "zumbralo/runtime/completer.h"

namespace zumbralo {

bool isWebUri(const QUrl& uri) {
  if (!uri.isValid() || uri.isRelative()) return false;
  const QString scheme = uri.scheme().toLower();
  return (scheme == "https" || scheme == "http") && !uri.host().isEmpty();
}

std::optional<std::string> decodeStrictUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    // The lead byte gives the length and the first continuation byte's range: that range is what
    // keeps out overlong forms, surrogates and values above U+10FFFF.
    std::size_t len = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      // Lands here for 80..BF (continuation bytes), C0 and C1 (overlong two-byte leads) and F5..FF
      // (beyond U+10FFFF).
      return std::nullopt;
    }
    // Must come before the continuation bytes are read: E2 82 at the end leaves 2 bytes against a
    // len of 3, so p[i + 2] would lie past the buffer.
    if (n - i < len) return std::nullopt;
    // E0 80 80 stops here, 80 being below the raised bound A0; ED A0 80, the surrogate U+D800,
    // stops because A0 is above 9F.
    if (p[i + 1] < lo || p[i + 1] > hi) return std::nullopt;
    for (std::size_t k = 2; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return std::nullopt;
    }
    i += len;
  }
  return std::string(bytes);
}

bool isSameWebOrigin(const QUrl& a, const QUrl& b) {
  // An https URL without a port equals one that writes 443, but not one that writes 8443.
  const auto port = [](const QUrl& u) { return u.port(u.scheme().compare("https", Qt::CaseInsensitive) == 0 ? 443 : 80); };
  return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
         port(a) == port(b);
}

bool readCappedBody(QNetworkReply& reply, QByteArray& body, std::int64_t cap) {
  const std::int64_t available = reply.bytesAvailable();
  // Nothing waiting counts as success, so the finished handler can call this after readyRead has
  // drained the reply.
  if (available <= 0) return true;
  const std::int64_t size = body.size();
  if (size + available > cap) return false;
  if (size + available > body.capacity()) {
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    const std::int64_t expected = length.isValid() ? length.toLongLong() : -1;
    // Growing by half again keeps the copies few; the step's bound keeps the room that is not yet
    // filled small next to the body.
    constexpr std::int64_t kMaxStep = std::int64_t{8} << 20;
    // A capacity of 1 MiB gives a step of 512 KiB; below 512 KiB the 256 KiB floor applies, and
    // from 16 MiB on the step stays at 8 MiB.
    const std::int64_t step = std::clamp<std::int64_t>(body.capacity() / 2, kFetchReadBuffer, kMaxStep);
    // A declared length is used only if it covers what is already here and fits the cap. Otherwise
    // the room holds at least this chunk, and the cap cannot cut into it because the sum was
    // checked above.
    const std::int64_t room = expected >= size + available && expected <= cap
                                  ? expected
                                  : std::min(cap, std::max(size + available, std::int64_t{body.capacity()} + step));
    body.reserve(room);
  }
  body.resize(size + available);
  // The body is stretched first so that read has room to write, then trimmed to what came; a read
  // error gives -1 and leaves the old body as it was.
  const qint64 got = reply.read(body.data() + size, available);
  body.resize(size + std::max<qint64>(got, 0));
  return true;
}

namespace {

// One request: its own client, its reply, the one limit that runs now, and the answer. The Qt
// objects are parented to nothing of ours and go with deleteLater once the answer is in, so a
// signal still under way never meets a freed object.
struct FetchRun {
  std::shared_ptr<Clock> clock;
  Completer<std::optional<QByteArray>> answer;
  QNetworkAccessManager* client = nullptr;
  // Turns null by itself if the reply is deleted, hence the checks before each use.
  QPointer<QNetworkReply> reply;
  QByteArray body;
  std::int64_t cap = 0;
  TimerId limit = 0;
  bool over = false;

  // The first caller wins and later results are dropped. The flag goes up before the answer
  // completes, so a signal raised from then on finds the run closed.
  void finish(std::optional<QByteArray> result) {
    if (over) return;
    over = true;
    clock->cancel(limit);
    answer.complete(std::move(result));
  }

  void armLimit(const std::shared_ptr<FetchRun>& self, Millis d) {
    clock->cancel(limit);
    // Replaces the previous limit, so only one runs. The weak pointer keeps a pending timer from
    // holding the run, which itself holds the clock.
    limit = clock->schedule(d, [weak = std::weak_ptr<FetchRun>(self)] {
      if (const auto run = weak.lock()) run->finish(std::nullopt);
    });
  }
};

// Gives 0 while no HTTP status is known, which callers treat as outside 200..299.
int statusOf(QNetworkReply* reply) { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

QCoro::Task<std::optional<QByteArray>> fetchNoCache(std::shared_ptr<Clock> clock, QUrl uri, std::int64_t cap,
                                                    Millis bodyLimit, FetchLimits limits) {
  if (isTestRun() || !isWebUri(uri)) co_return std::nullopt;

  auto run = std::make_shared<FetchRun>();
  run->clock = std::move(clock);
  run->cap = cap;
  run->client = new QNetworkAccessManager();
  run->client->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);

  QNetworkRequest request(uri);
  request.setMaximumRedirectsAllowed(limits.redirects);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  // The attributes above steer Qt's own cache; these headers address caches along the way.
  request.setRawHeader("cache-control", "no-cache");
  request.setRawHeader("pragma", "no-cache");

  // The coroutine owns the run and the handlers only borrow it, so a late signal finds nothing to
  // lock.
  const std::weak_ptr<FetchRun> weak = run;
  run->armLimit(run, limits.connect);
  QNetworkReply* reply = run->client->get(request);
  reply->setReadBufferSize(kFetchReadBuffer);
  run->reply = reply;

  // With `keepOrigin` a redirect off the asked site ends the fetch as it is told of, and the
  // answer's own address is checked again when it is in.
  const auto allowed = [uri, keepOrigin = limits.keepOrigin](const QUrl& to) {
    return !keepOrigin || isSameWebOrigin(uri, to);
  };
  QObject::connect(reply, &QNetworkReply::redirected, reply, [weak, allowed](const QUrl& to) {
    const auto r = weak.lock();
    if (r && !r->over && !allowed(to)) r->finish(std::nullopt);
  });

  QObject::connect(reply, &QNetworkReply::requestSent, reply, [weak, limits] {
    if (const auto r = weak.lock(); r && !r->over) r->armLimit(r, limits.response);
  });
  // Headers of a redirect come too; the body's limit starts with the final answer's headers.
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [weak, bodyLimit] {
    const auto r = weak.lock();
    if (!r || r->over || !r->reply) return;
    const int status = statusOf(r->reply);
    if (isRedirect(status)) return;
    if (status < 200 || status > 299) {
      r->finish(std::nullopt);
      return;
    }
    // An early refusal before the body is read. The length may be absent, so readCappedBody still
    // counts the real bytes.
    const QVariant length = r->reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > r->cap) {
      r->finish(std::nullopt);
      return;
    }
    // Armed for the body as a whole, not per chunk, so a slow trickle of data cannot extend it.
    r->armLimit(r, bodyLimit);
  });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [weak] {
    const auto r = weak.lock();
    if (!r || r->over || !r->reply) return;
    const int status = statusOf(r->reply);
    if (status < 200 || status > 299) {
      // Bytes under another status must not mix into the body, and left unread they would take up
      // the limited read buffer.
      r->reply->skip(r->reply->bytesAvailable());
      return;
    }
    if (!readCappedBody(*r->reply, r->body, r->cap)) r->finish(std::nullopt);
  });
  QObject::connect(reply, &QNetworkReply::finished, reply, [weak, allowed] {
    const auto r = weak.lock();
    if (!r || r->over || !r->reply) return;
    QNetworkReply* done = r->reply;
    const int status = statusOf(done);
    // The answer's own address, whichever redirects led there.
    if (done->error() != QNetworkReply::NoError || status < 200 || status > 299 || !allowed(done->url())) {
      r->finish(std::nullopt);
      return;
    }
    // Picks up bytes still held by the reply before the body is handed over.
    if (!readCappedBody(*done, r->body, r->cap)) {
      r->finish(std::nullopt);
      return;
    }
    r->finish(std::move(r->body));
  });

  std::optional<QByteArray> result = co_await run->answer;
  // Whatever ended the fetch, the connection closes with the client.
  if (run->reply) {
    // Detached first because abort() itself emits finished.
    run->reply->disconnect();
    run->reply->abort();
    // Deletion waits for the event loop, since this code may be running inside one of the reply's
    // own signals.
    run->reply->deleteLater();
  }
  run->client->deleteLater();
  co_return result;
}

}  // namespace

QCoro::Task<std::optional<std::string>> fetchTextNoCache(std::shared_ptr<Clock> clock, QUrl uri, FetchLimits limits) {
  const std::optional<QByteArray> body =
      co_await fetchNoCache(std::move(clock), std::move(uri), limits.textCap, limits.textBody, limits);
  if (!body) co_return std::nullopt;
  // Decoded in one piece, so a character split between two network reads is not taken for a cut
  // sequence.
  co_return decodeStrictUtf8(std::string_view(body->constData(), static_cast<std::size_t>(body->size())));
}

QCoro::Task<std::optional<QByteArray>> fetchBytesNoCache(std::shared_ptr<Clock> clock, QUrl uri, FetchLimits limits) {
  co_return co_await fetchNoCache(std::move(clock), std::move(uri), limits.bytesCap, limits.bytesBody, limits);
}

TextFetcher textFetcherOn(std::shared_ptr<Clock> clock) {
  // The clock is copied on each call, not moved out, because a fetcher can be called repeatedly.
  return [clock = std::move(clock)](QUrl uri) { return fetchTextNoCache(clock, std::move(uri)); };
}

BytesFetcher bytesFetcherOn(std::shared_ptr<Clock> clock, std::int64_t cap, bool keepOrigin) {
  return [clock = std::move(clock), cap, keepOrigin](QUrl uri) {
    // Built anew per call; the time limits and redirect count keep their defaults.
    FetchLimits limits;
    limits.bytesCap = cap;
    limits.keepOrigin = keepOrigin;
    return fetchBytesNoCache(clock, std::move(uri), limits);
  };
}

}  // namespace zumbralo
