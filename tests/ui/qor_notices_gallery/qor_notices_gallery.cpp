// The firmware and app notices for a person to look at: the update banner's three kinds of
// advice, the reload and install banners, each as a pop-up over a page; the unsupported-firmware
// screen with and without a release; the what's-new banner and dialog; the install dialog of
// each platform.
#include <memory>

#include <QDir>
#include <QHBoxLayout>

#include "tests/ui/kit/gallery/gallery_popups.h"
#include "tests/ui/kit/gallery/gallery_sheet.h"
#include "zumbralo/qor/qor_pwa_help.h"
#include "zumbralo/qor/qor_update_advice.h"
#include "zumbralo/qor/qor_whats_new.h"
#include "zumbralo/ui/qor/qor_notice_popups.h"
#include "zumbralo/ui/qor/qor_pwa_views.h"
#include "zumbralo/ui/qor/qor_unsupported_gate.h"
#include "zumbralo/ui/qor/qor_update.h"
#include "zumbralo/ui/qor/qor_whats_new_views.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/qor/qor_app_version.h"
#include "zumbralo/state/qor/qor_unsupported.h"
#include "zumbralo/state/qor/qor_whats_new_state.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_surface.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using M = DeviceModel;

const QUrl kFeed("https://cindervane.example.com/releases.json");

// Supplies the banner's advice directly, so no release feed has to be fetched or compared with a
// pedal's version.
class FixedAdvice final : public QorUpdateNotifier {
 public:
  explicit FixedAdvice(QorUpdateAdvice advice) : advice_(std::move(advice)) {}
  std::optional<QorUpdateAdvice> build(Ref&) override { return advice_; }

 private:
  QorUpdateAdvice advice_;
};

// Fixes the verdict that the unsupported-firmware gate acts on. The gate watches this provider, so
// overriding it is enough to bring up the blocking screen.
class FixedVerdict final : public QorUnsupportedNotifier {
 public:
  explicit FixedVerdict(QorUnsupported verdict) : verdict_(std::move(verdict)) {}
  std::optional<QorUnsupported> build(Ref&) override { return verdict_; }

 private:
  QorUnsupported verdict_;
};

// Reports another build of the app as available, which is what the reload banner waits for.
class NewerBuild final : public QorAppVersionNotifier {
 public:
  std::optional<std::string> build(Ref&) override { return std::string("b2"); }
};

// A fetcher that answers at once with the given text and ignores the address. The text is taken by
// value, so the coroutine frame owns it even when the caller passed a temporary.
QCoro::Task<std::optional<std::string>> serve(std::string text, QUrl) { co_return text; }

// Used twice in drawWhatsNew: served through the fetcher for the banner, and parsed directly for
// the dialog. Both pictures therefore show the same release.
const char* kWhatsNewFeed = R"({"version":"2.4","url":"notes/2.4.html",
  "notice":{"id":"cv-2.4","text":"Scenes arrive.","intro":"This release brings three scenes per preset and a live tuner.",
            "sections":[{"title":"Scenes","text":"Three scenes per preset, switched from the footswitches or the editor."},
                        {"title":"Tuner","text":"A live tuner with its own view; the A4 reference is kept in the pedal."},
                        {"title":"Global EQ","text":"Four slots of the global EQ, named as you like."}]}})";

// The rows of a stand-in for the main page behind the pop-ups.
const std::initializer_list<const char*> kPageRows = {"P01  Clean Sparkle", "P02  Crunch Stack", "P03  Lead Delay",
                                                      "P04  Ambient Wash"};

// Passes the shared rows on, so the plain pages look like the one that withPopups() puts behind
// the banners.
QWidget* pageBehind() { return gallery::pageBehind(kPageRows); }

// A gallery sheet without margins around its content, since the notices are laid over a page that
// fills the window.
struct Sheet : gallery::GallerySheet {
  Sheet(std::vector<Override> overrides, QSize size = {1000, 680}, const char* colourway = "graphite")
      : GallerySheet(size, colourway, new gallery::ShellPage, {0, 0, 0, 0}, std::move(overrides)) {}
  // Waits out the opening transition before saving, so callers need no advance of their own after
  // the last widget or dialog is added.
  bool saveAs(const QString& folder, const QString& name) {
    advance(DialogLayer::transition + 100ms);
    return save(QDir(folder).filePath("qor-notice-" + name + ".png"));
  }
  // The page with the pop-ups laid over it, as the main page holds them.
  void withPopups() { gallery::withPopups(*this, kPageRows); }
};

// Fills only what the notices read. Status and notes are optional because the pictures need a
// stable and a beta release, with and without a link to the notes.
QorRelease release(const std::string& version, M device, const std::string& status = "stable",
                   std::optional<std::string> notes = std::nullopt) {
  QorRelease r;
  r.version = version;
  r.status = status;
  r.device = device;
  r.file = "fw/image.bin";
  r.notesHtml = std::move(notes);
  return r;
}

// Draws one kind of advice as a pop-up. The advice is captured by value because the override may
// build its notifier after this call's argument has been moved or changed.
bool drawAdvice(const QString& folder, const QString& name, QorUpdateAdvice advice, const char* colourway = "graphite") {
  Sheet s({qorUpdateProvider.overrideWith([advice] { return std::make_unique<FixedAdvice>(advice); })}, {1000, 680},
          colourway);
  s.withPopups();
  return s.saveAs(folder, name);
}

// Draws three kinds of advice, then the reload and install banners, which hang on other providers
// and so get sheets of their own. A failed picture turns the result false without stopping the
// rest.
bool drawBanners(const QString& folder) {
  QorUpdateAvailable offer{.family = M::cinderVane, .nam = false, .currentLabel = "Qor 1.5",
                           .release = release("1.6", M::cinderVane, "beta", "notes/1.6.html"),
                           .fileUri = QUrl("https://cindervane.example.com/fw/image.bin"),
                           .notesUri = QUrl("https://cindervane.example.com/notes/1.6.html")};
  bool ok = drawAdvice(folder, "update-offer", offer);
  // The installed 0.4 is ahead of the released 0.3, the reverse of the offer above, so this advice
  // carries no download address.
  ok = drawAdvice(folder, "update-newer",
                  QorNewerFirmwareHint{.family = M::torvane2, .currentLabel = "Torvane 2 Qor 0.4",
                                       .releasedVersion = "0.3", .installedLabel = "0.4"}) && ok;
  ok = drawAdvice(folder, "update-stock-ec",
                  QorStockHint{.siteUri = QUrl("https://embercrate.example.com/"), .release = release("1.0", M::emberCrate),
                               .family = M::emberCrate},
                  "clear-white") && ok;
  {
    // This sheet has its own block, so it is destroyed before the next one is built. Besides the
    // newer build it replaces the what's-new fetcher, which keeps the picture off the network.
    Sheet s({qorAppVersionProvider.overrideWith([] { return std::make_unique<NewerBuild>(); }),
             qorWhatsNewFetcherProvider.overrideWithValue(QorTextFetcher([](QUrl uri) {
               // Unlike kWhatsNewFeed this reply has no "notice" entry, so there is no what's-new
               // text to compete with the reload banner.
               return serve(R"({"version":"2.4","url":"n.html"})", uri);
             }))});
    s.withPopups();
    ok = s.saveAs(folder, "app-reload") && ok;
  }
  {
    // Visibility is forced, because the real condition depends on the platform and on what the
    // user dismissed. The 560 pixel width shows the banner's narrow form.
    Sheet s({qorInstallBannerVisibleProvider.overrideWith([](Ref&) { return true; })}, {560, 640});
    s.withPopups();
    ok = s.saveAs(folder, "install-banner-narrow") && ok;
  }
  return ok;
}

// Draws the two forms of the gate. With a release it has a version, a download and notes to point
// to; without one it can only name the installed version and the minimum, 0.5 against 0.6 for
// example.
bool drawUnsupported(const QString& folder, bool withRelease) {
  QorUnsupported v;
  v.family = withRelease ? M::cinderVane : M::emberCrate;
  v.current = withRelease ? "Qor 0.9.5" : "Ember Crate Qor 0.5";
  v.minimum = withRelease ? "0.9.8" : "0.6";
  v.feedBase = QUrl("https://cindervane.example.com/");
  // Left unset in the other case: the empty optional is how the gate learns that there is nothing
  // to download.
  if (withRelease) {
    v.latest = release("1.6", M::cinderVane, "stable", "notes/1.6.html");
    v.downloadUri = QUrl("https://cindervane.example.com/fw/image.bin");
    v.notesUri = QUrl("https://cindervane.example.com/notes/1.6.html");
  }
  Sheet s({qorUnsupportedProvider.overrideWith([v] { return std::make_unique<FixedVerdict>(v); })});
  // The gate wraps the page instead of lying beside it, so it decides whether the page or the
  // blocking screen is seen.
  s.column->addWidget(new QorUnsupportedGate(s.container, pageBehind()), 1);
  return s.saveAs(folder, withRelease ? "unsupported-release" : "unsupported-no-release");
}

// The banner comes from the provider chain, as in the app, while the dialog is opened directly
// with a parsed notice. That avoids having to press the banner.
bool drawWhatsNew(const QString& folder) {
  const std::vector<Override> overrides{qorWhatsNewFetcherProvider.overrideWithValue(
      QorTextFetcher([](QUrl uri) { return serve(kWhatsNewFeed, uri); }))};
  bool ok = true;
  {
    Sheet s(overrides);
    s.withPopups();
    ok = s.saveAs(folder, "whats-new-banner") && ok;
  }
  Sheet s(overrides, {1000, 720});
  s.column->addWidget(pageBehind(), 1);
  // Gives the page a first layout before the dialog is opened over it.
  s.advance(10ms);
  const std::optional<QorWhatsNew> whatsNew = parseQorWhatsNew(kWhatsNewFeed, QUrl("https://cindervane.example.com/app/w.json"));
  // The dialog needs both the release and its notice, and the call below dereferences both. Should
  // the feed text no longer parse, the run reports a failure instead of crashing.
  if (!whatsNew || !whatsNew->notice) return false;
  // The task ends only when the dialog is answered, which does not happen here, so it is detached
  // and the picture taken while it waits.
  detach(showQorWhatsNewDialog(s.page, s.container, *whatsNew, *whatsNew->notice, false, false), "what's new");
  return s.saveAs(folder, "whats-new-dialog") && ok;
}

// Shows the install steps for one platform. The platform and browser are parameters, so one
// desktop machine can draw the dialogs of phones too.
bool drawInstall(const QString& folder, QorPwaPlatform platform, const std::string& browser, const QString& name) {
  Sheet s({}, {1000, 620});
  s.column->addWidget(pageBehind(), 1);
  s.advance(10ms);
  // Captures copies, because the dialog layer calls the builder later and hands it the route
  // through which the dialog closes itself.
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [platform, browser](ZumbDialogRoute<bool> route) {
    return new ZumbDialog(new QorInstallDialog(route, platform, browser), {.maxWidth = 520, .padding = kDialogPadding});
  };
  detach(showZumbDialog<bool>(build, s.page), "install dialog");
  return s.saveAs(folder, "install-" + name);
}

}  // namespace
}  // namespace zumbralo

int main(int argc, char** argv) {
  return zumbralo::gallery::runSheets(argc, argv, [](const QString& folder) {
    using namespace zumbralo;
    bool ok = drawBanners(folder);
    ok = drawUnsupported(folder, true) && ok;
    ok = drawUnsupported(folder, false) && ok;
    ok = drawWhatsNew(folder) && ok;
    // The first install picture asks the running system for its platform and browser, so it
    // depends on where the gallery runs. The four after it are fixed.
    ok = drawInstall(folder, qorPwaPlatformOf(), qorBrowserName(), "desktop") && ok;
    ok = drawInstall(folder, QorPwaPlatform::desktopChromium, "Edge", "desktop-edge") && ok;
    ok = drawInstall(folder, QorPwaPlatform::androidChromium, "Chrome", "android-chrome") && ok;
    ok = drawInstall(folder, QorPwaPlatform::ios, "Safari", "ios") && ok;
    ok = drawInstall(folder, QorPwaPlatform::androidOther, "Samsung Internet", "android-other") && ok;
    return ok;
  });
}
