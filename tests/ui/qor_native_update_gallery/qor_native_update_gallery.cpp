// The offer of a newer Windows app for a person to look at, as the notice pop-ups show it over
// the main page: on offer, on offer while a firmware flash runs, downloading, starting the
// installer, failed, and on offer in a narrow window.
#include <memory>

#include <QDir>
#include <QVBoxLayout>

#include "tests/ui/kit/gallery/gallery_popups.h"
#include "tests/ui/kit/gallery/gallery_sheet.h"
#include "zumbralo/ui/qor/qor_notice_popups.h"
#include "zumbralo/state/qor/fw_flash_controller.h"
#include "zumbralo/state/qor/qor_native_update.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_surface.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using P = QorNativeUpdatePhase;

// Answers with one fixed offer, so the pop-up can be drawn in a phase without a release list, a
// download or an installer.
class FixedOffer final : public QorNativeUpdateNotifier {
 public:
  explicit FixedOffer(QorNativeUpdateState offer) : offer_(std::move(offer)) {}
  std::optional<QorNativeUpdateState> build(Ref&) override { return offer_; }

 private:
  QorNativeUpdateState offer_;
};

// Gives the offer the one thing it needs to know about the firmware side, whether a flash is
// running. Everything but the phase keeps its default.
class FixedFlash final : public FwFlashNotifier {
 public:
  explicit FixedFlash(bool busy) : busy_(busy) {}
  FwFlashState build(Ref&) override {
    FwFlashState s;
    s.phase = busy_ ? FwPhase::flashing : FwPhase::idle;
    return s;
  }

 private:
  bool busy_;
};

QorNativeUpdateState offerIn(P phase, std::optional<std::string> error = std::nullopt) {
  QorNativeUpdateState s;
  s.release.version = "1.6";
  s.release.file = "HelvaranQor-setup-1.6.exe";
  s.release.uri = QUrl("https://cindervane.example.com/windows/HelvaranQor-setup-1.6.exe");
  s.release.size = 48'758'784;
  // 64 characters is the length of a SHA-256 digest in hex; the digest itself matches no file.
  s.release.sha256 = std::string(64, 'a');
  s.currentVersion = "1.1.3.0";
  s.phase = phase;
  s.error = std::move(error);
  return s;
}

// Overrides both notifiers, lays the pop-ups over a few preset rows and saves after the opening
// transition. The offer and the flash state are captured by value, so each notifier made gets its
// own copy.
bool draw(const QString& folder, const QString& name, QorNativeUpdateState offer, bool flashBusy = false,
          QSize size = {1000, 680}, const char* colourway = "graphite") {
  gallery::GallerySheet s(size, colourway, new gallery::ShellPage, {0, 0, 0, 0},
                          {qorNativeUpdateProvider.overrideWith([offer] { return std::make_unique<FixedOffer>(offer); }),
                           fwFlashProvider.overrideWith([flashBusy] { return std::make_unique<FixedFlash>(flashBusy); })});
  gallery::withPopups(s, {"P01  Clean Sparkle", "P02  Crunch Stack", "P03  Lead Delay", "P04  Ambient Wash"});
  s.advance(DialogLayer::transition + 100ms);
  return s.save(QDir(folder).filePath("qor-native-update-" + name + ".png"));
}

}  // namespace
}  // namespace zumbralo

int main(int argc, char** argv) {
  return zumbralo::gallery::runSheets(argc, argv, [](const QString& folder) {
    using namespace zumbralo;
    bool ok = draw(folder, "available", offerIn(P::available));
    // The same offer as in the first picture; only the flash flag differs, so a difference between
    // the two comes from the running flash.
    ok = draw(folder, "flash-busy", offerIn(P::available), true) && ok;
    ok = draw(folder, "downloading", offerIn(P::downloading), false, {1000, 680}, "clear-white") && ok;
    ok = draw(folder, "starting", offerIn(P::starting)) && ok;
    // Only the failed phase carries an error text. Like the others, this call stands before && and
    // so runs whatever the earlier results were.
    ok = draw(folder, "failed", offerIn(P::failed, "The download is 990 bytes, the release list says 1000.")) && ok;
    // At 420 pixels instead of 1000 the pop-up has to wrap its text and buttons.
    ok = draw(folder, "narrow", offerIn(P::available), false, {420, 720}) && ok;
    return ok;
  });
}
