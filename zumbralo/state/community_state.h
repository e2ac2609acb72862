// The state the community presets share: the catalogue (fetched once for the run, again only
// when Retry invalidates it), the fetchers it and the documents come through (tests put scripted
// ones in their place), the page's open flag, the "Don't ask again" choice of the try dialog, the
// preset being tried on the pedal and the audio demo's state (no demo plays in this build).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <QUrl>
#include <nlohmann/json_fwd.hpp>

#include "zumbralo/model/preset_ref.h"
#include "zumbralo/platform/web_fetch.h"
#include "zumbralo/qor/community/community_audio_io.h"
#include "zumbralo/qor/community/community_catalog.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// What the page shows for every failure of the catalogue.
inline constexpr const char* kCommunityCatalogFailure =
    "The community catalogue could not be read. Check the connection and retry.";
// The largest catalogue or preset document taken, as for every feed of the site.
inline constexpr std::int64_t kCommunityDocumentCap = std::int64_t{1} << 20;

// "community/catalog.json" beside the web app.
extern const Provider<QUrl> communityCatalogUrlProvider;
extern const Provider<TextFetcher> communityFetcherProvider;
// Documents are capped at kCommunityDocumentCap.
extern const Provider<BytesFetcher> communityBytesFetcherProvider;
// Fails with a CommunityError of kCommunityCatalogFailure.
extern const FutureProvider<CommunityCatalog> communityCatalogProvider;

// The user chose "Don't ask again" in the try dialog; held for this run only.
extern const StateProvider<bool> communitySkipTryConfirmProvider;
// The community presets page is shown in place of the preset area.
extern const StateProvider<bool> communityPageOpenProvider;

// The preset that plays in the edit buffer of `slot`, over what the buffer held before the first
// of a series of tries (`undoDoc`, none when it could not be built, and `wasModified`).
struct CommunityTrying {
  CommunityPreset preset;
  PresetRef slot;
  std::string slotName;
  std::shared_ptr<const nlohmann::ordered_json> undoDoc;
  bool wasModified = false;

  CommunityTrying withPreset(CommunityPreset next) const;
  bool operator==(const CommunityTrying&) const = default;
};

// Ends the try on a preset select, on a change of the current preset to another slot or to
// none, and on a disconnect; the values at its start end nothing.
class CommunityTryingNotifier : public Notifier<std::optional<CommunityTrying>> {
 public:
  std::optional<CommunityTrying> build(Ref& ref) override;
  void start(CommunityTrying trying) { setState(std::move(trying)); }
  void clear() { setState(std::nullopt); }
};

extern const NotifierProvider<CommunityTryingNotifier> communityTryingProvider;

// The audio demo that plays: the preset's id and how far it is (0..1); none in this build.
using CommunityAudio = std::optional<std::pair<std::string, double>>;

class CommunityAudioNotifier : public Notifier<CommunityAudio> {
 public:
  CommunityAudio build(Ref& ref) override;
  void stop();

 private:
  CommunityAudioPlayer player_;
};

extern const NotifierProvider<CommunityAudioNotifier> communityAudioProvider;

// A pedal is connected and no preset is loading: trying, undoing and saving may start.
bool communityCanTry(ProviderContainer& container);
// "the current preset" without one; else its label, with a blank and its name when it has one.
std::string communitySlotText(ProviderContainer& container);
void setCommunityPageOpen(ProviderContainer& container);

}  // namespace zumbralo
