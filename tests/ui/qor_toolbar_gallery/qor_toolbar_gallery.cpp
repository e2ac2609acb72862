// The custom firmware's toolbar for a person to look at: the row with no pedal, while probing, on
// a Qor pedal with its chips and on a NAM edition; the DSP-load chip's inks, its dialog and the
// overload banner; the battery's looks and its tooltip; the idle connect actions; the slots dialog
// with two columns, IR only, on the Ember Crate and not probed; the name dialog; the about and
// demo dialogs.
#include <QDir>
#include <QHBoxLayout>

#include "tests/support/fake_client_factory.h"
#include "tests/ui/kit/gallery/gallery_sheet.h"
#include "zumbralo/device/transport_factory.h"
#include "zumbralo/platform/fake_midi_port_client.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/ui/qor/qor_battery_views.h"
#include "zumbralo/ui/qor/qor_demo_views.h"
#include "zumbralo/ui/qor/qor_load_views.h"
#include "zumbralo/ui/qor/qor_slots_dialog.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/qor/link_log.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/state/qor/qor_feature_providers.h"
#include "zumbralo/ui/kit/qor_views.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_surface.h"
#include "zumbralo/ui/qor_about_dialog.h"
#include "zumbralo/ui/qor_idle_connect_actions.h"
#include "zumbralo/ui/qor_toolbar.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// Opens the controller's state to the gallery. A sheet publishes the state it wants to show, so no
// pedal has to be probed for it.
class StateController final : public QorController {
 public:
  void publish(QorState state) { setState(std::move(state)); }
};

// The gallery's own switches. The overrides below watch them, so setting one in a sheet's
// container changes what the views see even after the container is built.
const StateProvider<bool> namMode("gallery.namMode", false);
const StateProvider<DeviceModel> family("gallery.family", DeviceModel::cinderVane);

// Replaces what the toolbar and dialogs would learn from a real pedal. The MIDI factory is static,
// so it is shared by the sheets and outlives each container that was given it. Each feature query
// answers true, whatever the published capability bits say.
std::vector<Override> overrides() {
  static FakeClientFactory<FakeMidiPortClient, MidiPortClient> midi;
  return {qorControllerProvider.overrideWith([] { return std::make_unique<StateController>(); }),
          midiPortClientProvider.overrideWithValue(midi.factory()),
          namModeProvider.overrideWith([](Ref& ref) { return ref.watch(namMode); }),
          namIrProvider.overrideWith([](Ref& ref) { return ref.watch(namMode); }),
          qorDeviceFamilyProvider.overrideWith([](Ref& ref) { return ref.watch(family); }),
          qorFeatureProvider.overrideWith([](Ref&, const QorFeature&) { return true; })};
}

// A pedal that has been probed, with slot names for both kinds. The NAM sheet passes 0x101 for
// caps, which differs from the default 0x301 in the single bit 0x200.
QorState qorState(std::uint32_t caps = 0x301, bool probing = false) {
  QorState state;
  state.caps = QorCapabilities{true, 10, 10, QorInfo{1, "Qor1.5", caps, 30, {}, 0}};
  state.probing = probing;
  std::vector<QorSlotName> irs;
  // Slots 1 to 4 have their flag set and 5 to 10 do not. Slot 3 is set but has an empty name, so
  // the dialog also has to show that combination.
  for (int s = 1; s <= 10; ++s) irs.push_back({s, s <= 4, s == 1 ? "Mesa 4x12" : s == 2 ? "Room" : s == 3 ? "" : s == 4 ? "Blackface V30" : ""});
  state.names[QorKind::ir] = irs;
  std::vector<QorSlotName> clones;
  // Six clone slots against ten IR slots, so the two columns differ in length; only the first two
  // are flagged and named.
  for (int s = 1; s <= 6; ++s) clones.push_back({s, s <= 2, s == 1 ? "Plexi Crunch" : s == 2 ? "JCM Lead" : ""});
  state.names[QorKind::clone] = clones;
  return state;
}

// Only the flags and the percentage vary between readings. The rest is fixed, so pictures differ
// only in what the caller passes, and an empty percentage stands for a reading without a value.
QorDspLoad load(int flags, std::optional<int> percent) {
  QorDspLoad l;
  l.flags = flags;
  l.percent = percent;
  l.counter = 1834;
  l.m4 = 0.61;
  l.cop = 0.33;
  l.m4Max = 0.66;
  l.copMax = 0.35;
  return l;
}

struct Sheet : gallery::GallerySheet {
  explicit Sheet(QSize size, const char* colourway = "graphite")
      : GallerySheet(size, colourway, new gallery::ShellPage, {24, 20, 24, 20}, overrides()) {}
  // The cast holds only because overrides() installs a StateController for this provider. A sheet
  // built without that override must not use it.
  StateController& controller() { return static_cast<StateController&>(container.notifier(qorControllerProvider)); }
};

QWidget* plate(QWidget* content) { return new ZumbSurface(content, {.padding = {14, 10, 14, 10}, .radius = 12, .elevation = 1}); }

// Puts a caption above a view. The alignment and the trailing stretch keep the view at its natural
// width instead of pulling it across the sheet. The box is returned without a parent and gets one
// when the caller adds it to a layout.
QWidget* labelled(const QString& caption, QWidget* view) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  column->addWidget(new QorSectionHeader(caption));
  auto* row = new QHBoxLayout;
  row->addWidget(view, 0, Qt::AlignLeft);
  row->addStretch(1);
  column->addLayout(row);
  return box;
}

// Draws one sheet per state, each with a fresh container, so a switch set for one state cannot
// show up in the next.
bool drawToolbars(const QString& folder) {
  bool ok = true;
  struct State {
    const char* name;
    std::function<void(Sheet&)> set;
  };
  for (const State& state : std::vector<State>{
           {"idle", [](Sheet&) {}},
           {"probing",
            [](Sheet& s) {
              // Only the probing flag is set. The capabilities stay empty, as they are not known
              // until a probe has ended.
              QorState probing;
              probing.probing = true;
              s.controller().publish(probing);
            }},
           {"qor",
            [](Sheet& s) {
              s.container.set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::qor15));
              s.container.set(connectionStateProvider, true);
              s.controller().publish(qorState());
              s.container.set(qorDspLoadProvider, std::optional<QorDspLoad>(load(0x03, 62)));
            }},
           {"nam",
            [](Sheet& s) {
              s.container.set(namMode, true);
              s.controller().publish(qorState(0x101));
              // The load and the warning are two separate providers, and this state sets both; the
              // banner added further down goes with them.
              s.container.set(qorDspLoadProvider, std::optional<QorDspLoad>(load(0x07, 91)));
              s.container.set(qorDspWarnProvider, true);
            }}}) {
    // The name is a plain char pointer, so it is compared through std::string; == on two pointers
    // would compare addresses. The NAM sheet is 260 high instead of 120 to make room for the
    // banner.
    Sheet s({1100, state.name == std::string("nam") ? 260 : 120});
    // The state is set before the toolbar is built, so the toolbar starts out in the state to be
    // drawn.
    state.set(s);
    auto* row = new QHBoxLayout;
    row->addWidget(plate(new QorToolbar(s.container, true)), 0, Qt::AlignLeft);
    row->addStretch(1);
    s.column->addLayout(row);
    if (state.name == std::string("nam")) {
      auto* banner = new QorDspLoadBanner(s.container, QMarginsF(0, 14, 0, 0));
      s.column->addWidget(banner);
    }
    s.column->addStretch(1);
    s.advance(50ms);
    ok = s.save(QDir(folder).filePath(QString("qor-toolbar-%1.png").arg(state.name))) && ok;
  }
  return ok;
}

// Lays out the load chips in one row, the battery icons in a second and the open tooltip below,
// all in one picture.
bool drawChipsAndBattery(const QString& folder) {
  Sheet s({1000, 420});
  s.controller().publish(qorState());
  auto* row = new QHBoxLayout;
  row->setSpacing(24);
  s.column->addLayout(row);
  // One container per reading: each chip shows its own.
  static std::vector<std::unique_ptr<ProviderContainer>> keep;
  struct Ink {
    const char* caption;
    QorDspLoad reading;
  };
  // The 84 % and 85 % readings share the same flags, so they show the two sides of the step from
  // normal to hot. The last reading is higher than both but has other flags, and the first has no
  // percentage at all.
  for (const Ink& ink : std::vector<Ink>{{"Dim: not valid", load(0x00, std::nullopt)},
                                         {"Normal: 84 %", load(0x03, 84)},
                                         {"Hot: 85 %", load(0x03, 85)},
                                         {"Away from the main screen", load(0x01, 95)}}) {
    // These containers do not get the sheet's overrides(), so each needs the shared clock and a
    // StateController of its own; the cast below relies on the latter.
    keep.push_back(std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideClock(s.clock), qorControllerProvider.overrideWith([] { return std::make_unique<StateController>(); })}));
    // The reference stays good when the vector grows, because growing moves the owning pointers
    // and not the containers they point to.
    ProviderContainer& c = *keep.back();
    static_cast<StateController&>(c.notifier(qorControllerProvider)).publish(qorState());
    c.set(qorDspLoadProvider, std::optional<QorDspLoad>(ink.reading));
    row->addWidget(labelled(ink.caption, new QorLoadChip(c, {})), 0, Qt::AlignTop);
  }
  // The last chip reads the sheet's own container, which was given its state at the top, and
  // differs from the others in its height and font size.
  s.container.set(qorDspLoadProvider, std::optional<QorDspLoad>(load(0x03, 72)));
  row->addWidget(labelled("Phone bar, size 14", new QorLoadChip(s.container, {.height = 40, .fontSize = 14})), 0,
                 Qt::AlignTop);
  row->addStretch(1);

  auto* batteries = new QHBoxLayout;
  batteries->setSpacing(18);
  s.column->addSpacing(24);
  s.column->addLayout(batteries);
  struct Look {
    const char* caption;
    QorCharge charge;
    int bars;
    int flags;
  };
  // Voltage and level are the same for all six icons, so what changes in the picture comes from
  // the bars, the charge state and the flags. "Empty" is the one with flags 0x05 instead of 0x01.
  for (const Look& look : std::vector<Look>{{"Empty", QorCharge::none, 0, 0x05},
                                            {"1 bar", QorCharge::none, 1, 0x01},
                                            {"2 bars", QorCharge::none, 2, 0x01},
                                            {"4 bars", QorCharge::none, 4, 0x01},
                                            {"Charging", QorCharge::charging, 2, 0x01},
                                            {"Charged", QorCharge::full, 4, 0x01}}) {
    QorBattery b;
    b.flags = look.flags;
    b.millivolts = 3700;
    b.charge = look.charge;
    b.level = 50;
    b.levelMax = 100;
    b.bars = look.bars;
    b.emptyMillivolts = 3400;
    auto* icon = new QorBatteryIcon(s.clock, b);
    auto* well = new ZumbRecess(icon, {.radius = 6, .padding = QMarginsF(10, 8, 10, 8), .stripColor = std::nullopt});
    batteries->addWidget(labelled(look.caption, well), 0, Qt::AlignTop);
  }
  batteries->addStretch(1);

  QorBattery three;
  three.flags = 0x01;
  three.millivolts = 3810;
  three.bars = 3;
  three.level = 60;
  three.levelMax = 100;
  // Unlike the icons above, which are handed their reading, the indicator takes it from the
  // provider.
  s.container.set(qorBatteryProvider, std::optional<QorBattery>(three));
  auto* indicator = new QorBatteryIndicator(s.container);
  s.column->addSpacing(24);
  s.column->addWidget(labelled("Battery tooltip (tapped)", new ZumbRecess(indicator, {.radius = 6, .padding = QMarginsF(6, 6, 16, 6), .stripColor = std::nullopt})));
  s.column->addStretch(1);
  s.advance(50ms);
  // Opens the tooltip from code in place of a tap, after the layout has had its time to settle and
  // just before the picture is saved.
  indicator->setOpen(true);
  const bool ok = s.save(QDir(folder).filePath("qor-chips-battery.png"));
  keep.clear();
  return ok;
}

// Nothing is published or set here, so the actions show the state they have before any connection.
bool drawIdle(const QString& folder) {
  Sheet s({700, 360});
  auto* idle = new QorIdleConnectActions(s.container);
  auto* lcd = new ZumbRecess(idle, {.radius = 10, .padding = QMarginsF(20, 20, 20, 20), .stripColor = std::nullopt});
  s.column->addWidget(lcd, 0, Qt::AlignHCenter);
  s.column->addStretch(1);
  s.advance(50ms);
  return s.save(QDir(folder).filePath("qor-idle-actions.png"));
}

// A dialog frame laid into the sheet where the overlay would put it.
bool drawDialog(const QString& folder, const char* file, QSize size, const std::function<QWidget*(Sheet&)>& make,
                const std::function<void(Sheet&)>& before = {}) {
  Sheet s(size);
  // The default is an empty function, and calling one throws, hence the test. It runs before make
  // so that the dialog is built on the finished state.
  if (before) before(s);
  // Removes the sheet's usual margins, so the dialog gets the whole area.
  s.column->setContentsMargins(0, 0, 0, 0);
  // make returns a widget without a parent. Adding it to the column gives it one, so it is
  // destroyed together with the sheet.
  s.column->addWidget(make(s), 1);
  s.advance(50ms);
  return s.save(QDir(folder).filePath(file));
}

bool drawDialogs(const QString& folder) {
  bool ok = true;
  // Returns a builder for drawDialog. The inner lambda copies kinds because the outer call, and
  // its parameter with it, has ended by the time the dialog is made.
  const auto slots = [](std::vector<QorKind> kinds) {
    return [kinds](Sheet& s) -> QWidget* { return new QorSlotsDialog(s.container, kinds, [] {}); };
  };
  // The state shared by the first two slot pictures: a demo variant is chosen and a finished probe
  // is published.
  const auto probed = [](Sheet& s) {
    s.container.set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::qor15));
    s.controller().publish(qorState());
  };
  ok = drawDialog(folder, "qor-slots-two-columns.png", {1200, 760}, slots({QorKind::ir, QorKind::clone}), probed) && ok;
  ok = drawDialog(folder, "qor-slots-ir-only.png", {1200, 640}, slots({QorKind::ir}), probed) && ok;
  // Asks for the same two kinds as the first picture, but with the family switched to Ember Crate
  // and no demo chosen.
  ok = drawDialog(folder, "qor-slots-ember-crate.png", {760, 900}, slots({QorKind::ir, QorKind::clone}),
                  [](Sheet& s) {
                    s.container.set(family, DeviceModel::emberCrate);
                    s.controller().publish(qorState());
                  }) &&
       ok;
  // Passes no preparing step, so the controller keeps its starting state and the dialog has no
  // probe result to show.
  ok = drawDialog(folder, "qor-slots-not-probed.png", {800, 360}, slots({QorKind::ir, QorKind::clone})) && ok;
  ok = drawDialog(folder, "qor-name-dialog.png", {640, 420}, [](Sheet&) -> QWidget* {
         // The route is made on a null layer because the dialog is laid straight into the sheet,
         // not opened on an overlay. The initial name has 18 characters: over the 10 of the hint's
         // short case and under the limit of 30.
         return new ZumbDialog(new QorNameDialog({.title = "Name for User IR 3",
                                                  .initial = "Blackface V30 Room",
                                                  .maxLength = 30,
                                                  .hint = QString("Up to 10 characters: one stock upload. Longer: "
                                                                  "stock upload (first 15) + 11 28 long name.")},
                                                 ZumbDialogRoute<QString>(nullptr)),
                               {.maxWidth = 440, .padding = {24, 22, 24, 18}, .footer = nullptr});
       }) &&
       ok;
  ok = drawDialog(folder, "qor-load-dialog.png", {640, 560},
                  [](Sheet& s) -> QWidget* {
                    return new ZumbDialog(new QorLoadDialog(s.container, [] {}),
                                          {.maxWidth = 440, .padding = {24, 22, 24, 18}, .footer = nullptr});
                  },
                  [](Sheet& s) {
                    s.controller().publish(qorState());
                    // The current reading of 72 lies below the peak of 79.4 set next, so the two
                    // figures can be told apart in the dialog.
                    s.container.set(qorDspLoadProvider, std::optional<QorDspLoad>(load(0x03, 72)));
                    s.container.set(qorDspPeakProvider, std::optional<double>(79.4));
                  }) &&
       ok;
  ok = drawDialog(folder, "qor-about-dialog.png", {900, 1100},
                  [](Sheet& s) -> QWidget* { return new QorAboutDialog(s.container, [] {}); },
                  [](Sheet& s) {
                    s.container.set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::qor15));
                    s.controller().publish(qorState());
                    // The log lines are written by hand, since no probe runs in this sheet that
                    // could leave any.
                    s.container.notifier(linkLogProvider).add("probing Qor capabilities on the DEMO pedal (offline, Qor 1.5)…");
                    s.container.notifier(linkLogProvider).add("result: Qor 1.5 — long names (max 30), 10 User IR slots");
                  }) &&
       ok;
  ok = drawDialog(folder, "qor-demo-dialog.png", {800, 900},
                  [](Sheet& s) -> QWidget* { return new QorDemoDialog(s.container, [] {}); },
                  [](Sheet& s) {
                    // Only the choice of variant is set: no connection is made and no controller
                    // state is published.
                    s.container.set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::emberCrateQor15));
                  }) &&
       ok;
  return ok;
}

}  // namespace
}  // namespace zumbralo

int main(int argc, char** argv) {
  return zumbralo::gallery::runSheets(argc, argv, [](const QString& folder) {
    // As each draw call comes before && ok, a failed sheet does not keep the later ones from being
    // drawn, and the result is true only if all four succeed.
    bool ok = zumbralo::drawToolbars(folder);
    ok = zumbralo::drawChipsAndBattery(folder) && ok;
    ok = zumbralo::drawIdle(folder) && ok;
    ok = zumbralo::drawDialogs(folder) && ok;
    return ok;
  });
}
