// Reading the site's feeds and downloads over HTTP(S), without caching. A fetch never throws and
// never says why it failed: the caller gets the body or nothing, and treats nothing as a resource
// that is not there at the moment. Every limit runs on the Clock, so tests drive them in virtual
// time against a server on loopback.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QCoroTask>
#include <QUrl>

#include "zumbralo/runtime/clock.h"

class QNetworkReply;

namespace zumbralo {

// The text at a URI (UTF-8), or none.
using TextFetcher = std::function<QCoro::Task<std::optional<std::string>>(QUrl)>;
// The bytes at a URI, or none.
using BytesFetcher = std::function<QCoro::Task<std::optional<QByteArray>>(QUrl)>;

struct FetchLimits {
  // From the start until the request has gone out (connecting, TLS, sending).
  Millis connect{15'000};
  // From the request sent until the response's status and headers are in.
  Millis response{15'000};
  // From the headers until the whole body is in.
  Millis textBody{15'000};
  Millis bytesBody{120'000};
  // A feed is small: a text body larger than this is refused.
  std::int64_t textCap = 1 << 20;
  // The default cap of a download; callers that expect more pass their own.
  std::int64_t bytesCap = std::int64_t{64} << 20;
  // Redirects followed, never from https to http.
  int redirects = 5;
  // A redirect that leaves the asked URI's scheme, host and port gives nothing: for downloads
  // that a feed vouches for only on its own site.
  bool keepOrigin = false;
};

// What Qt holds of a body beyond what the fetch has read: the reading waits while it is full, so
// that a fast server cannot fill memory ahead of the cap's check.
inline constexpr std::int64_t kFetchReadBuffer = 256 << 10;

// Moves what the reply holds into `body`, which is sized once from a Content-Length within the cap
// and otherwise grows in bounded steps, never beyond the cap: the body read so far is the one copy
// there is. False, with nothing read, when the body would pass the cap.
bool readCappedBody(QNetworkReply& reply, QByteArray& body, std::int64_t cap);

// The same scheme, host and port (the scheme's default when none is written).
bool isSameWebOrigin(const QUrl& a, const QUrl& b);

// An absolute http or https URI with a host: the only kind a fetch or a link opening uses.
bool isWebUri(const QUrl& uri);

// The bytes as text when they are well-formed UTF-8 (no overlong form, no surrogate, nothing
// above U+10FFFF, no cut sequence); none otherwise. The text holds the very bytes given.
std::optional<std::string> decodeStrictUtf8(std::string_view bytes);

// GET with "cache-control: no-cache" and "pragma: no-cache". Nothing for a test run, a URI that
// is not isWebUri, a status outside 200..299, a time-out, a body over the cap, text that is not
// strict UTF-8, or any network error.
QCoro::Task<std::optional<std::string>> fetchTextNoCache(std::shared_ptr<Clock> clock, QUrl uri,
                                                         FetchLimits limits = {});
// The same for a download; the body is kept as it comes (no decoding).
QCoro::Task<std::optional<QByteArray>> fetchBytesNoCache(std::shared_ptr<Clock> clock, QUrl uri,
                                                         FetchLimits limits = {});

// The fetchers on a clock, as the feed and download providers hold them.
TextFetcher textFetcherOn(std::shared_ptr<Clock> clock);
BytesFetcher bytesFetcherOn(std::shared_ptr<Clock> clock, std::int64_t cap = FetchLimits{}.bytesCap,
                            bool keepOrigin = false);

}  // namespace zumbralo
