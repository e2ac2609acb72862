// The phone layout's own pieces for a person to look at: the chain grid of a stock preset (a dark
// and a light colourway; footswitch badges of the firmware's default groups and of stored ones,
// a selected block), its tall form, the NAM edition's chain with a block the DSP shed, the
// chain-order dialog, and the overflow menu open on a custom-firmware pedal in demo mode and on a
// pedal that is not connected.
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QPainter>

#include "tests/support/fixed_nam_shed.h"
#include "tests/support/scripted_qor_controller.h"
#include "tests/ui/kit/gallery/gallery_sheet.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/community_state.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_stomp_state.h"
#include "zumbralo/ui/chain/chain_view.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/fonts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/phone/phone_chain_grid.h"
#include "zumbralo/ui/phone/phone_overflow_menu.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// A sheet whose container has a scripted controller behind qorControllerProvider, so that
// drawMenu() can publish the pedal state it wants to show. Other overrides go through the
// constructor, since the base class takes them all at once.
struct Sheet : gallery::GallerySheet {
  Sheet(const char* colourway, std::vector<Override> overrides = {}, QSize size = {390, 300})
      : GallerySheet(size, colourway, new gallery::ShellPage, {10, 14, 10, 14}, withController(std::move(overrides))) {}
  // A dialog or menu opened just before is still in its transition, so time is moved on by that
  // length before the picture is taken. The prefix and ending are added here: "chain-grid-nam"
  // becomes phone-chain-grid-nam.png.
  bool saveAs(const QString& folder, const QString& name) {
    advance(DialogLayer::transition);
    return save(QDir(folder).filePath("phone-" + name + ".png"));
  }
  // The unchecked cast holds because withController() puts a ScriptedQorController behind this
  // provider for each sheet.
  ScriptedQorController& controller() {
    return static_cast<ScriptedQorController&>(container.notifier(qorControllerProvider));
  }

 private:
  // Static because it runs while the base class's constructor arguments are made, before any
  // member of the sheet exists.
  static std::vector<Override> withController(std::vector<Override> overrides) {
    overrides.insert(overrides.begin(),
                     qorControllerProvider.overrideWith([] { return std::make_unique<ScriptedQorController>(); }));
    return overrides;
  }
};

const std::vector<std::string> kChain{"NR", "FX1", "DRV", "AMP", "IR", "EQ", "FX2", "DLY", "RVB"};

// Each name in kChain gets an entry, true if `on` lists it: {"NR"} gives NR on and the other eight
// off. A name that kChain lacks is dropped silently, so a misspelt block shows as off.
DecodedPresetState presetState(std::vector<std::string> on, int fs1, int fs2, bool clone = false) {
  OrderedMap<std::string, bool> states;
  for (const std::string& name : kChain) states.set(name, std::count(on.begin(), on.end(), name) > 0);
  return DecodedPresetState(clone, 82, 120, states, kChain, fs1, fs2);
}

// The ids follow block * 100 + 1, so block 3 has 301. Block 9 lies beyond the nine places of
// kChain (0 to 8); its id 901 is the one drawDefaultGroups() names.
SelectedEffects effects() {
  SelectedEffects selected;
  for (const auto& [block, id] : std::vector<std::pair<std::int64_t, std::int64_t>>{
           {0, 1}, {1, 101}, {2, 201}, {3, 301}, {4, 401}, {5, 501}, {6, 601}, {7, 701}, {8, 801}, {9, 901}}) {
    selected.set(block, id);
  }
  return selected;
}

// Called before the view is made, so that its first build already finds a connected pedal, a user
// preset and its decoded state.
void seedPreset(ProviderContainer& c, DecodedPresetState state, std::optional<int> selected) {
  c.set(connectionStateProvider, true);
  c.set(currentPresetProvider, std::optional<PresetRef>(PresetRef{PresetBank::user, 7}));
  c.set(currentPresetStateProvider, std::optional(std::move(state)));
  c.set(currentSelectedEffectsProvider, effects());
  c.set(selectedModuleProvider, selected);
}

bool drawGrid(const QString& folder, const char* colourway, bool tall, int width) {
  QorFootswitchView view;
  // The same masks, 4 and 128, go into the decoded state below, so that the footswitch view and
  // the preset agree.
  view.fs1Mask = 1 << 2;
  view.fs2Mask = 1 << 7;
  Sheet s(colourway,
          {qorStompProvider.overrideWithValue(true), qorFootswitchViewProvider.overrideWithValue(std::optional(view))},
          {width, tall ? 330 : 260});
  seedPreset(s.container, presetState({"NR", "DRV", "AMP", "IR", "DLY", "RVB"}, 1 << 2, 1 << 7), 3);
  s.column->addWidget(new PhoneChainGrid(s.container, tall));
  s.column->addStretch(1);
  // The width is not part of the name: two sheets that differ in width alone would write the same
  // file.
  return s.saveAs(folder, QString("chain-grid-%1%2").arg(colourway, tall ? "-tall" : ""));
}

bool drawDefaultGroups(const QString& folder) {
  QorFootswitchView view;
  view.defaults = true;
  Sheet s("graphite",
          {qorStompProvider.overrideWithValue(true), qorFootswitchViewProvider.overrideWithValue(std::optional(view))});
  seedPreset(s.container, presetState({"NR", "DRV", "AMP", "EQ"}, 0, 0, true), 9);
  // 901 is the id that effects() gives block 9, the block selected above.
  s.container.set(userNamesProvider, std::map<std::int64_t, std::string>{{901, "Tweed Bass Clone"}});
  s.column->addWidget(new PhoneChainGrid(s.container, false));
  s.column->addStretch(1);
  return s.saveAs(folder, "chain-grid-default-groups");
}

bool drawNam(const QString& folder) {
  Sheet s("graphite",
          {namModeProvider.overrideWithValue(true),
           namFeaturesProvider.overrideWithValue(NamFeatures{.fx = true, .ir = false}),
           namFxNamesProvider.overrideWithValue(std::map<std::int64_t, std::string>{{9100, "Plexi Capture"}}),
           test_support::namShedFixed(1)});
  seedPreset(s.container, presetState({"NR", "AMP", "EQ", "DLY", "RVB"}, 0, 0), 10);
  // This has to follow seedPreset(), which sets the plain effects() and would overwrite it. Block
  // 9 gets 9100, the id that the names override above calls "Plexi Capture".
  SelectedEffects selected = effects();
  selected.set(9, 9100);
  s.container.set(currentSelectedEffectsProvider, selected);
  s.column->addWidget(new PhoneChainGrid(s.container, false));
  s.column->addStretch(1);
  return s.saveAs(folder, "chain-grid-nam");
}

bool drawOrderDialog(const QString& folder) {
  Sheet s("graphite", {}, {390, 700});
  seedPreset(s.container, presetState({"NR", "DRV", "AMP", "IR", "DLY"}, 0, 0), 7);
  ProviderContainer& container = s.container;
  // The builder keeps a reference to the sheet's container, so it must not run after `s` is gone.
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [&container](ZumbDialogRoute<bool> route) {
    auto* chain = new ChainView(container);
    chain->setLongPressDrag(true);
    return phoneChainOrderDialog(chain, 700, [route] { route.pop(); });
  };
  // Detached, not awaited: nothing here closes the dialog, and the picture is to show it open.
  detach(showZumbDialog<bool>(build, s.page));
  return s.saveAs(folder, "chain-order-dialog");
}

bool drawMenu(const QString& folder, bool connected) {
  Sheet s("graphite", {}, {390, 780});
  // Without a pedal nothing is seeded, and the menu shows the container's starting state.
  if (connected) {
    // The demo's choice first: a new choice starts the controller again, without capabilities.
    s.container.set(qorDemoProvider, std::optional(QorMockVariant::qor12));
    seedPreset(s.container, presetState({"NR"}, 0, 0), 0);
    QorState qor;
    QorCapabilities caps;
    caps.longNames = true;
    qor.caps = caps;
    s.controller().publish(qor);
  }
  detach(showPhoneOverflowMenu(s.page, s.container));
  return s.saveAs(folder, connected ? "overflow-menu-demo" : "overflow-menu-no-pedal");
}

}  // namespace
}  // namespace zumbralo

int main(int argc, char** argv) {
  return zumbralo::gallery::runSheets(argc, argv, [](const QString& folder) {
    using namespace zumbralo;
    bool ok = drawGrid(folder, "graphite", false, 390);
    // The drawing stands left of && so that it still runs after an earlier sheet failed; with `ok`
    // first, one failure would skip the remaining sheets.
    ok = drawGrid(folder, "clear-white", false, 390) && ok;
    ok = drawGrid(folder, "graphite", true, 520) && ok;
    ok = drawDefaultGroups(folder) && ok;
    ok = drawNam(folder) && ok;
    ok = drawOrderDialog(folder) && ok;
    ok = drawMenu(folder, true) && ok;
    ok = drawMenu(folder, false) && ok;
    return ok;
  });
}
