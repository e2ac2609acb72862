/*
 * Loads the what's-new feed in one pass: the address is resolved against the app's base, the text
 * comes through a replaceable fetcher, and the parser receives the address along with the text.
 */
#include "zumbralo/state/qor/qor_whats_new_state.h"

#include <QCoroTask>

#include "zumbralo/qor/qor_web_base.h"
#include "zumbralo/runtime/clock_provider.h"

namespace zumbralo {

const Provider<QUrl> qorWhatsNewUrlProvider("qorWhatsNewUrlProvider", [](Ref&) {
  return qorAppBaseUri().resolved(QUrl(QStringLiteral("whats_new.json")));
});

const StateProvider<QorTextFetcher> qorWhatsNewFetcherProvider("qorWhatsNewFetcherProvider", [](Ref& ref) {
  return textFetcherOn(ref.read(clockProvider));
});

const FutureProvider<std::optional<QorWhatsNew>> qorWhatsNewProvider(
    "qorWhatsNewProvider", [](Ref& ref) -> QCoro::Task<std::optional<QorWhatsNew>> {
      const QUrl uri = ref.read(qorWhatsNewUrlProvider);
      const std::optional<std::string> text = co_await fetchQorText(ref.container(), qorWhatsNewFetcherProvider, uri);
      // Missing text ends the load as none, before the parser is reached.
      if (!text) co_return std::nullopt;
      co_return parseQorWhatsNew(*text, uri);
    });

}  // namespace zumbralo
