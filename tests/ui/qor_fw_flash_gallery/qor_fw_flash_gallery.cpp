// The firmware update dialog for a person to look at, over a page, in each phase: nothing loaded
// with no pedal on the cable, an image loaded with its verdict, flashing with its progress, done,
// failed with the update-mode help and the driver hint, failed over a lost link and over answers
// that did not line up with the frames, and a switch being prepared.
#include <memory>

#include <QDir>

#include "tests/qor/flash/fw_test_image.h"
#include "tests/ui/kit/gallery/gallery_sheet.h"
#include "zumbralo/ui/qor/qor_fw_flash_ui.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_state.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using P = FwPhase;

// Stands in for the flash controller: build() hands back the state given at construction, so the
// dialog renders a phase straight away, with no pedal, download or transfer behind it.
class FixedFlash final : public FwFlashNotifier {
 public:
  explicit FixedFlash(FwFlashState state) : state_(std::move(state)) {}
  FwFlashState build(Ref&) override { return state_; }

 private:
  FwFlashState state_;
};

// Builds a firmware image in memory and passes it through FwImage::parse, so the dialog gets what
// the parser makes of real bytes rather than a hand-filled struct. The marker is appended to the
// pattern of section 'b': with the default of 7 characters that section holds 180'007 bytes, while
// section 'c' keeps its plain 90'000.
std::shared_ptr<const FwImage> image(const std::string& marker = "-Qor1.6") {
  Bytes data = test_support::fwPattern(180'000, 3);
  data.insert(data.end(), marker.begin(), marker.end());
  return std::make_shared<const FwImage>(FwImage::parse(test_support::buildFwImage(test_support::FwTestImage{
      .modelName = "Cinder Vane",
      .sections = {test_support::FwTestSection{.type = 'b', .data = data},
                   test_support::FwTestSection{.type = 'c', .data = test_support::fwPattern(90'000, 9)}}})));
}

// Common ground of the pictures: a known pedal family running Qor 1.5. The idle picture overwrites
// both fields in main, since no pedal is present there.
FwFlashState base(P phase) {
  FwFlashState s;
  s.phase = phase;
  s.family = DeviceModel::cinderVane;
  s.installed = FwInstalledQor{"1.5"};
  return s;
}

// Adds what a chosen release brings to base(): the parsed image, its label and the update verdict.
// Version 1.6 against the installed 1.5 is what makes FwVersionCheck::update the fitting verdict.
FwFlashState loaded(P phase) {
  FwFlashState s = base(phase);
  s.image = image();
  s.release = FwRelease{.version = "1.6"};
  s.sourceLabel = "Latest: Qor 1.6 (stable)";
  s.check = FwVersionCheck::update;
  return s;
}

// Derives the elapsed time from the frame count at ten frames a second, in whole seconds: 420
// frames give 42 s, and 1100 give 110 s, the 1:50 quoted in the summary of the done picture.
FwProgress progress(std::size_t done) {
  using std::chrono::seconds;
  return FwProgress{.done = done, .total = 1100, .section = 1, .sections = 2, .letter = "b",
                    .elapsed = seconds(static_cast<long long>(done) / 10), .resends = 2};
}

bool draw(const QString& folder, const QString& name, FwFlashState state, bool connected = false,
          std::optional<std::string> preparing = std::nullopt) {
  // The lambda holds its own copy of the state and copies it again into each notifier it makes, so
  // the provider can be built anew without emptying it.
  gallery::GallerySheet s({760, 900}, "graphite", new gallery::ShellPage, {0, 0, 0, 0},
                          {fwFlashProvider.overrideWith([state] { return std::make_unique<FixedFlash>(state); })});
  // Both providers are set before the dialog exists, so its first build already sees the
  // connection and the preparing text.
  s.container.set(connectionStateProvider, connected);
  s.container.set(fwSwitchPreparingProvider, preparing);
  auto* host = new QWidget;
  s.column->addWidget(host, 1);
  s.advance(10ms);
  ProviderContainer* c = &s.container;
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [c](ZumbDialogRoute<bool> route) {
    return new QorFwFlashDialog(*c, route);
  };
  // The lambda captures nothing and takes the builder and the widget as parameters. Parameters are
  // copied into the coroutine frame and live across the co_await, whereas captures would die with
  // the temporary lambda at the end of this statement.
  detach([](std::function<QWidget*(ZumbDialogRoute<bool>)> b, QWidget* ctx) -> QCoro::Task<void> {
    (void)co_await showZumbDialog<bool>(b, ctx, {.barrierDismissible = false});
  }(std::move(build), host));
  // Runs past the opening transition, so the picture shows the dialog at rest and not half faded
  // in.
  s.advance(DialogLayer::transition + 100ms);
  return s.save(QDir(folder).filePath("qor-fw-flash-" + name + ".png"));
}

}  // namespace
}  // namespace zumbralo

int main(int argc, char** argv) {
  return zumbralo::gallery::runSheets(argc, argv, [](const QString& folder) {
    using namespace zumbralo;
    // Undoes two choices of base(): without a pedal on the cable neither the installed firmware
    // nor the family can be known.
    FwFlashState idle = base(P::idle);
    idle.installed = FwInstalledUnknown{};
    idle.family = DeviceModel::unknown;
    bool ok = draw(folder, "idle", idle);

    FwFlashState ready = loaded(P::ready);
    ready.onCable = "On the cable: Cinder Vane, Qor 1.5";
    ready.detected = DeviceModel::cinderVane;
    // The call stands left of && so that it runs even after an earlier picture failed; ok only
    // gathers the results.
    ok = draw(folder, "loaded", ready) && ok;

    FwFlashState flashing = loaded(P::flashing);
    flashing.progress = progress(420);
    ok = draw(folder, "flashing", flashing, false) && ok;

    FwFlashState done = loaded(P::done);
    done.progress = progress(1100);
    done.message = "Done. The Cinder Vane restarts by itself; then connect again.";
    done.statsSummary = "1100 frames in 1:50 · 2 resent";
    ok = draw(folder, "done", done) && ok;

    FwFlashState failed = loaded(P::failed);
    // 530 frames are through, so the failure text names the next one, 531.
    failed.progress = progress(530);
    failed.message = "Failed: the pedal stopped answering at frame 531.";
    failed.isError = true;
    failed.driverHint = true;
    ok = draw(folder, "failed", failed) && ok;

    FwFlashState lost = loaded(P::failed);
    lost.progress = progress(250);
    lost.message = fwLinkLostText("Cinder Vane", 263, 1100);
    lost.isError = true;
    lost.statsSummary = "frames 263 in 26.3 s (10 frames/s), resends 2 (timeouts 1, NAK 1, longest NAK run 1)";
    ok = draw(folder, "link-lost", lost) && ok;

    FwFlashState unmatched = loaded(P::failed);
    // All 1100 frames were sent, yet the phase is failed: a full progress bar must be able to
    // stand beside an error.
    unmatched.progress = progress(1100);
    unmatched.message = fwUnmatchedAnswersText(2, 1099);
    unmatched.isError = true;
    unmatched.statsSummary = "frames 1100 in 110.2 s (10 frames/s), stray replies 1, mismatched replies 2";
    ok = draw(folder, "unmatched", unmatched) && ok;

    FwFlashState switching = loaded(P::ready);
    // Going from a NAM edition to the loaded Qor image is a change of edition, hence switchEdition
    // in place of the update verdict from loaded(). This is also the one picture drawn as
    // connected and with a preparing text.
    switching.installed = FwInstalledQor{"NAM0.9.6"};
    switching.check = FwVersionCheck::switchEdition;
    ok = draw(folder, "preparing", switching, true, std::string(kFwPrepConnecting)) && ok;
    return ok;
  });
}
