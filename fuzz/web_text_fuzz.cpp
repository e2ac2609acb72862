// A fetched body as the text fetcher decodes it: the input is the whole body. The strict decoding
// either gives the very bytes back or refuses; it agrees with Qt's own UTF-8 decoder on which
// bodies are well formed, and what it accepts survives a round trip through a QString unchanged.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include "fuzz/support/fuzz_require.h"
#include "zumbralo/platform/web_fetch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> text = zumbralo::decodeStrictUtf8(body);

  QStringDecoder qt(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  const QString decoded = qt.decode(QByteArrayView(body.data(), static_cast<qsizetype>(body.size())));
  zumbralo::fuzz::require(text.has_value() == !qt.hasError(), "the strict decoding agrees with Qt's decoder");
  if (text) {
    zumbralo::fuzz::require(*text == body, "an accepted body is kept byte for byte");
    const QByteArray back = decoded.toUtf8();
    zumbralo::fuzz::require(std::string_view(back.constData(), static_cast<std::size_t>(back.size())) == body,
                            "an accepted body reads back unchanged");
  }
  return 0;
}
