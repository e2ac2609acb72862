/*
 * Keeps the state of the community page: the catalog, the preset being tried, the audio player and
 * a few checks and texts for the page. The catalog address and the fetchers are providers of their
 * own, which the catalog provider combines into one fetch and parse. A running try ends itself
 * when the selection, the current preset or the connection changes.
 */
#include "zumbralo/state/community_state.h"

#include <map>

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include "zumbralo/qor/qor_web_base.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"

namespace zumbralo {

const Provider<QUrl> communityCatalogUrlProvider("communityCatalogUrlProvider", [](Ref&) {
  // Resolving replaces what follows the last slash of the base path: /app/ gives
  // /app/community/catalog.json, while /app gives /community/catalog.json.
  return qorAppBaseUri().resolved(QUrl(QStringLiteral("community/catalog.json")));
});

const Provider<TextFetcher> communityFetcherProvider("communityFetcherProvider", [](Ref& ref) {
  return textFetcherOn(ref.read(clockProvider));
});

const Provider<BytesFetcher> communityBytesFetcherProvider("communityBytesFetcherProvider", [](Ref& ref) {
  return bytesFetcherOn(ref.read(clockProvider), kCommunityDocumentCap);
});

const FutureProvider<CommunityCatalog> communityCatalogProvider(
    "communityCatalogProvider", [](Ref& ref) -> QCoro::Task<CommunityCatalog> {
      const QUrl uri = ref.watch(communityCatalogUrlProvider);
      // Held here for the whole fetch: the task may refer to what the fetcher holds.
      const TextFetcher fetcher = ref.watch(communityFetcherProvider);
      std::optional<CommunityCatalog> catalog;
      try {
        QCoro::Task<std::optional<std::string>> fetch = fetcher(uri);
        const std::optional<std::string> text = co_await std::move(fetch);
        // No text, a parse without a result and a thrown error all leave the catalog empty, so the
        // page sees one and the same CommunityError.
        if (text) catalog = CommunityCatalog::parse(*text, uri);
      } catch (...) {
        catalog.reset();
      }
      if (!catalog) throw CommunityError(kCommunityCatalogFailure);
      co_return CommunityCatalog(std::move(*catalog));
    });

const StateProvider<bool> communitySkipTryConfirmProvider("communitySkipTryConfirmProvider", false);
const StateProvider<bool> communityPageOpenProvider("communityPageOpenProvider", false);

CommunityTrying CommunityTrying::withPreset(CommunityPreset next) const {
  CommunityTrying copy = *this;
  copy.preset = std::move(next);
  return copy;
}

std::optional<CommunityTrying> CommunityTryingNotifier::build(Ref& ref) {
  // A new selection generation ends the try whichever preset was selected.
  ref.listen(presetSelectGenProvider, [this](const std::int64_t*, const std::int64_t&) { clear(); });
  ref.listen(currentPresetProvider, [this](const std::optional<PresetRef>*, const std::optional<PresetRef>& next) {
    const std::optional<CommunityTrying>& trying = state();
    // News of the slot being tried changes nothing; another slot, or none, ends the try.
    if (trying && (!next || *next != trying->slot)) clear();
  });
  ref.listen(connectionStateProvider, [this](const bool*, const bool& connected) {
    if (!connected) clear();
  });
  return std::nullopt;
}

const NotifierProvider<CommunityTryingNotifier> communityTryingProvider("communityTryingProvider");

CommunityAudio CommunityAudioNotifier::build(Ref& ref) {
  // Playback would otherwise go on after the state that controls it is gone.
  ref.onDispose([this] { player_.stop(); });
  return std::nullopt;
}

void CommunityAudioNotifier::stop() {
  // The player is silenced first, so whoever reacts to the new state finds it already stopped.
  player_.stop();
  setState(std::nullopt);
}

const NotifierProvider<CommunityAudioNotifier> communityAudioProvider("communityAudioProvider");

// Needs a connection and no preset operation in progress, since the busy flag also covers clone
// uploads.
bool communityCanTry(ProviderContainer& container) {
  return container.read(connectionStateProvider) && !container.read(presetLoadingProvider);
}

std::string communitySlotText(ProviderContainer& container) {
  const std::optional<PresetRef> current = container.read(currentPresetProvider);
  if (!current) return "the current preset";
  const std::map<PresetRef, std::string> names = container.read(presetNamesProvider);
  const auto found = names.find(*current);
  // A slot with no known name or an empty one is shown by its label alone, without a trailing
  // space.
  if (found == names.end() || found->second.empty()) return current->label();
  return current->label() + " " + found->second;
}

void setCommunityPageOpen(ProviderContainer& container) { container.set(communityPageOpenProvider, true); }

}  // namespace zumbralo
