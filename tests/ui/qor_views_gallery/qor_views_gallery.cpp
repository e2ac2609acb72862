// The custom firmware screens' shared pieces and link notices for a person to look at: settings
// rows wide, stacked and with the explanation open, with badges, the chip and the headers; an
// error message; the risk notice and the Bluetooth upload notice; "Pedal not answering" for a USB
// and a Bluetooth link; "Bluetooth connection failed"; the link diagnostics panel.
#include <memory>

#include <QDir>

#include "tests/ui/kit/gallery/gallery_sheet.h"
#include "zumbralo/device/device_service.h"
#include "zumbralo/device/transport_factory.h"
#include "zumbralo/platform/clipboard.h"
#include "zumbralo/platform/fake_clipboard.h"
#include "zumbralo/platform/fake_midi_port_client.h"
#include "zumbralo/ui/qor/qor_midi_diagnostics.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/qor/link_log.h"
#include "zumbralo/ui/kit/qor_notices.h"
#include "zumbralo/ui/kit/qor_row.h"
#include "zumbralo/ui/kit/qor_views.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_segmented.h"
#include "zumbralo/ui/kit/zumb_surface.h"
#include "zumbralo/ui/kit/zumb_toggle.h"
#include "zumbralo/ui/qor_link_loss.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// Each draw function builds its own Sheet, so provider values and dialogs set up for one picture
// do not carry over into the next. Overrides have to be given here, because they go straight to
// the base constructor; values that change later are set through the container.
struct Sheet : gallery::GallerySheet {
  Sheet(const char* colourway, std::vector<Override> overrides = {}, QSize size = {900, 680})
      : GallerySheet(size, colourway, new gallery::ShellPage, {24, 20, 24, 20}, std::move(overrides)) {}
  // The clock first runs for one dialog transition, so that a dialog opened just before is drawn
  // at the end of its opening and not part way through it. The name gets a prefix and an ending:
  // "risk-notice" is written as qor-risk-notice.png.
  bool saveAs(const QString& folder, const QString& name) {
    advance(DialogLayer::transition);
    return save(QDir(folder).filePath("qor-" + name + ".png"));
  }
};

// The value 1 selects "Dim", since each segment pairs its label with the value it stands for. The
// callback is empty, so a press would change no state outside the control.
QWidget* segmented() {
  return new ZumbSegmented<int>({.value = 1, .segments = {{"Off", 0}, {"Dim", 1}, {"Bright", 2}}, .onChanged = [](int) {},
                                 .height = 34});
}
QWidget* toggle(bool on) { return new ZumbToggle({.value = on, .onChanged = [](bool) {}}); }

// A card of rows at `width`, on a plate as the settings cards stand.
QWidget* card(QWidget* content, int width) {
  // The padding takes 18 px from each side, so rows get 36 px less than `width`: a 360 px plate
  // leaves them 324 px, a 500 px plate 464 px.
  auto* plate = new ZumbSurface(content, {.padding = {18, 16, 18, 16}, .radius = 14, .elevation = 1});
  plate->setFixedWidth(width);
  return plate;
}

// The wide card and the narrow one stand side by side in one picture. The colourway is part of the
// file name, so the two calls from main write two files and the second does not replace the first.
bool drawRows(const QString& folder, const char* colourway) {
  Sheet s(colourway, {}, {900, 760});
  auto* row = new QHBoxLayout;
  row->setSpacing(24);
  s.column->addLayout(row);

  auto* wide = new QWidget;
  auto* wideColumn = new QVBoxLayout(wide);
  wideColumn->setContentsMargins(0, 0, 0, 0);
  wideColumn->setSpacing(12);
  wideColumn->addWidget(new QorSectionHeader("Display"));
  wideColumn->addWidget(new QorRow({.label = "Brightness", .control = segmented(), .caption = "The pedal's screen",
                                    .info = "How bright the pedal's screen is; Dim saves battery.", .infoAnchor = "screen",
                                    .container = &s.container}));
  // This row and the "Preset rule" row are kept in variables because their explanations are opened
  // further down, once the sheet has run. The "Brightness" row above also has an explanation,
  // which stays closed, so the picture shows both states.
  auto* open = new QorRow({.label = "Stomp mode", .control = toggle(true),
                           .info = "The foot switches turn blocks on and off instead of changing presets.",
                           .infoAnchor = "stomp", .qorChip = true, .container = &s.container});
  wideColumn->addWidget(open);
  auto* midi = new QorRow({.label = "Preset rule", .control = toggle(false),
                           .info = "Which program change selects which preset.",
                           .infoAnchor = "midi/custom/#preset-rule", .container = &s.container});
  wideColumn->addWidget(midi);
  wideColumn->addWidget(new QorSubHeader("Badges"));
  auto* badges = new QHBoxLayout;
  badges->setSpacing(8);
  // The badges go through three ways of building one: text alone, text with a colour picked from
  // the theme, and text with a colour and a callback. The colour is a function of the theme, so
  // one call serves both colourways.
  badges->addWidget(new QorBadge("v1.0.2"));
  badges->addWidget(new QorBadge("NEW", [](const AppTheme& t) { return t.warning; }, [] {}));
  badges->addWidget(new QorBadge("USB", [](const AppTheme& t) { return t.inkMuted; }));
  badges->addWidget(new QorChip);
  badges->addStretch(1);
  wideColumn->addLayout(badges);
  // Top alignment lets each card keep its own height; without it the shorter card would be
  // stretched to the height of the taller one.
  row->addWidget(card(wide, 500), 0, Qt::AlignTop);

  auto* narrow = new QWidget;
  auto* narrowColumn = new QVBoxLayout(narrow);
  narrowColumn->setContentsMargins(0, 0, 0, 0);
  narrowColumn->setSpacing(12);
  narrowColumn->addWidget(new QorSectionHeader("Narrow (324 px)"));
  // With 324 px of room this row is under the 380 px its explanation names, and `stackNarrow` asks
  // for the stacked form. The row after it does not ask, so its long label has to wrap beside the
  // switch.
  narrowColumn->addWidget(new QorRow({.label = "Brightness", .control = segmented(), .info = "Stacks under 380 px.",
                                      .stackNarrow = true, .qorChip = true, .container = &s.container}));
  narrowColumn->addWidget(new QorRow({.label = "A label long enough to wrap beside its switch", .control = toggle(true),
                                      .caption = "Its caption under both", .container = &s.container}));
  row->addWidget(card(narrow, 360), 0, Qt::AlignTop);
  row->addStretch(1);
  s.column->addStretch(1);
  // The rows run for 50 ms before their explanations are toggled. The second advance covers the
  // whole opening of the panels and 100 ms more, so they are drawn open and not half grown.
  s.advance(50ms);
  open->toggleInfo();
  midi->toggleInfo();
  s.advance(QorInfoPanel::duration + 100ms);
  return s.save(QDir(folder).filePath(QString("qor-rows-%1.png").arg(colourway)));
}

bool drawMessage(const QString& folder) {
  Sheet s("graphite");
  // The task is detached because nobody presses a button here: the picture has to be taken while
  // the message is still open, so its end cannot be waited for.
  detach(showQorMessage(s.page, "Brightness not changed", "busy: another operation is running", true));
  return s.saveAs(folder, "message-error");
}

// An error with a line break, on the violet face where the error colour is the ink and on a light one.
bool drawMessageLines(const QString& folder, const char* colourway) {
  Sheet s(colourway);
  // The line break separates the file from the cause, so the picture shows whether the message
  // keeps the two on lines of their own.
  detach(showQorMessage(s.page, "Slot 3 not loaded", "Could not read TRUNC.WAV:\nWAV has no data chunk", true));
  return s.saveAs(folder, QString("message-error-lines-%1").arg(colourway));
}

bool drawRisk(const QString& folder) {
  Sheet s("graphite", {}, {900, 620});
  detach(ensureQorRiskAcknowledged(s.page, s.container));
  return s.saveAs(folder, "risk-notice");
}

bool drawBleUpload(const QString& folder) {
  Sheet s("clear-white", {}, {900, 520});
  // The link kind is set before the notice is asked for, so that the question is put for a
  // Bluetooth link.
  s.container.set(transportKindProvider, TransportKind::ble);
  detach(ensureBleUploadAcknowledged(s.page, s.container));
  return s.saveAs(folder, "ble-upload-notice");
}

// The kind decides three things together: the sample reason, the last field of the notice (true
// for USB, false for Bluetooth) and the file name. Change them together, or a picture will show
// one link's text under the other's name.
bool drawLinkLost(const QString& folder, TransportKind kind) {
  Sheet s("graphite", {}, {900, 720});
  detach(showQorLinkLostDialog(s.page, LinkLostNotice{kind,
                                                      kind == TransportKind::usb
                                                          ? "no reply to 3 frames in a row (12 10, 11 48, 12 30)"
                                                          : "the probe 12 30 was not answered within 1500 ms",
                                                      kind == TransportKind::usb}));
  return s.saveAs(folder, kind == TransportKind::usb ? "link-lost-usb" : "link-lost-ble");
}

bool drawBleFailed(const QString& folder) {
  Sheet s("graphite", {}, {900, 760});
  // The exception is built as a plain value and not thrown, so the failure dialog can be drawn
  // with no Bluetooth adapter and no connection attempt.
  detach(showQorBleConnectFailedDialog(
      s.page, BleConnectException(BleConnectStep::discoverServices, "device not connected", true, false)));
  return s.saveAs(folder, "ble-connect-failed");
}

bool drawDiagnostics(const QString& folder) {
  // The fake client lists one device. Its name is the same as the connected device name set below,
  // so the port list and the connection shown in the panel agree.
  const MidiPortClientFactory midi = [](std::shared_ptr<Clock> clock) -> std::unique_ptr<MidiPortClient> {
    auto client = std::make_unique<FakeMidiPortClient>(std::move(clock));
    client->addDevice("Cinder Vane MIDI 1", "cv", 1, 1);
    return client;
  };
  // The fake clipboard takes what copyLog() copies further down, so running the gallery does not
  // replace the clipboard of the person looking at it.
  Sheet s("graphite",
          {midiPortClientProvider.overrideWithValue(midi),
           clipboardProvider.overrideWithValue(std::shared_ptr<Clipboard>(std::make_shared<FakeClipboard>()))},
          {900, 560});
  s.container.set(connectionStateProvider, true);
  s.container.set(connectedDeviceNameProvider, std::optional<std::string>("Cinder Vane MIDI 1"));
  // Holding the shared pointer for the rest of the function keeps the service alive, and with it
  // the `stats` reference taken from it.
  const std::shared_ptr<DeviceService> service = s.container.read(deviceServiceProvider);
  LinkStats& stats = service->stats();
  // The figures tell one consistent story: connected 94 s ago, a failed send 61 s ago and so 33 s
  // into the link, then one loss and one recovery that worked. The last reply comes 20 ms after
  // the last frame. Times are offsets from the real clock, not from the sheet's.
  stats.framesSent = 342;
  stats.packets = 918;
  stats.messages = 340;
  stats.connectedAt = QDateTime::currentDateTime().addSecs(-94);
  stats.lastSentAt = QDateTime::currentDateTime().addMSecs(-400);
  stats.lastInboundAt = QDateTime::currentDateTime().addMSecs(-380);
  stats.sendFailures = 1;
  stats.lastFailureAt = QDateTime::currentDateTime().addSecs(-61);
  stats.lastFailure = "11 48: the port is closed";
  stats.linksLost = 1;
  stats.softRecoveries = 1;
  stats.softRecoveriesOk = 1;
  stats.lastRecovery = "OK: attempt 1 (900 ms)";
  s.container.notifier(linkLogProvider).add("link: sync: connect start (usb)");
  auto* panel = new QorMidiDiagnostics(s.container);
  s.column->addWidget(card(panel, 780), 0, Qt::AlignTop | Qt::AlignLeft);
  s.column->addStretch(1);
  s.advance(50ms);
  // The copy comes before the picture, so the panel is drawn as it looks after its log has been
  // copied.
  panel->copyLog();
  return s.saveAs(folder, "diagnostics");
}

}  // namespace
}  // namespace zumbralo

int main(int argc, char** argv) {
  return zumbralo::gallery::runSheets(argc, argv, [](const QString& folder) {
    using namespace zumbralo;
    // Each later call stands to the left of `&& ok`, so it runs even when an earlier sheet failed.
    // Written as `ok && draw...`, the first failure would skip the remaining pictures. One failure
    // still makes the result false.
    bool ok = drawRows(folder, "graphite");
    ok = drawRows(folder, "clear-white") && ok;
    ok = drawMessage(folder) && ok;
    ok = drawMessageLines(folder, "purple") && ok;
    ok = drawMessageLines(folder, "cream") && ok;
    ok = drawRisk(folder) && ok;
    ok = drawBleUpload(folder) && ok;
    ok = drawLinkLost(folder, TransportKind::usb) && ok;
    ok = drawLinkLost(folder, TransportKind::ble) && ok;
    ok = drawBleFailed(folder) && ok;
    ok = drawDiagnostics(folder) && ok;
    return ok;
  });
}
