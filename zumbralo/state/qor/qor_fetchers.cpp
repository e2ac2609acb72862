#include "zumbralo/state/qor/qor_fetchers.h"

#include "zumbralo/runtime/clock_provider.h"

namespace zumbralo {

const StateProvider<QorTextFetcher> qorFeedFetcherProvider("qorFeedFetcherProvider",
                                                           [](Ref& ref) { return textFetcherOn(ref.read(clockProvider)); });

const StateProvider<QorTextFetcher> qorBuildFetcherProvider("qorBuildFetcherProvider",
                                                            [](Ref& ref) { return textFetcherOn(ref.read(clockProvider)); });

}  // namespace zumbralo
