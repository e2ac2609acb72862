/*
 * Supplies the default network fetchers and a coroutine that turns a failed fetch into none.
 */
#include "zumbralo/state/qor/qor_fetchers.h"

#include "zumbralo/runtime/clock_provider.h"

namespace zumbralo {

const StateProvider<QorTextFetcher> qorFeedFetcherProvider("qorFeedFetcherProvider",
                                                           [](Ref& ref) { return textFetcherOn(ref.read(clockProvider)); });

const StateProvider<QorTextFetcher> qorBuildFetcherProvider("qorBuildFetcherProvider",
                                                            [](Ref& ref) { return textFetcherOn(ref.read(clockProvider)); });

QCoro::Task<std::optional<std::string>> fetchQorText(ProviderContainer& container,
                                                     const StateProvider<QorTextFetcher>& fetcherProvider, QUrl uri) {
  // This copy lives in the coroutine's frame, so replacing the provider's fetcher during a fetch
  // can't destroy what the running task refers to.
  const QorTextFetcher fetcher = container.read(fetcherProvider);
  try {
    // The call stands inside the try too, since a fetcher may throw before it hands back a task.
    QCoro::Task<std::optional<std::string>> fetch = fetcher(std::move(uri));
    co_return co_await std::move(fetch);
  } catch (...) {
    co_return std::nullopt;
  }
}

}  // namespace zumbralo
