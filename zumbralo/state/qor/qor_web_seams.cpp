#include "zumbralo/state/qor/qor_web_seams.h"

namespace zumbralo {

QorTextFetcher qorNoFetcher() {
  return [](QUrl) -> QCoro::Task<std::optional<std::string>> { co_return std::nullopt; };
}

const StateProvider<QorTextFetcher> qorFeedFetcherProvider("qorFeedFetcherProvider", [](Ref&) { return qorNoFetcher(); });

const StateProvider<QorTextFetcher> qorBuildFetcherProvider("qorBuildFetcherProvider",
                                                            [](Ref&) { return qorNoFetcher(); });

const FutureProvider<std::optional<QorWhatsNew>> qorWhatsNewProvider(
    "qorWhatsNewProvider", [](Ref&) -> QCoro::Task<std::optional<QorWhatsNew>> { co_return std::nullopt; });

const Provider<QorPwaSnapshot> qorPwaProvider("qorPwaProvider", [](Ref&) { return QorPwaSnapshot{}; });

}  // namespace zumbralo
