// The chain view for a person to look at, on the shipped data assets: a preset's chain on a
// desktop window on two screen themes (footswitch badges, a selected amp block, one
// block off, scene markers), the same chain in a window below 520 units, the amp block with its
// miniatures while a cell is dragged over it, and the NAM edition's chain with the delay shed.
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include "tests/support/fixed_nam_shed.h"
#include "tests/ui/kit/gallery/gallery_sheet.h"
#include "zumbralo/model/amp_cab_info.h"
#include "zumbralo/model/data_assets.h"
#include "zumbralo/platform/asset_bundle.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_scenes.h"
#include "zumbralo/theme/amp_look.h"
#include "zumbralo/ui/chain/chain_view.h"
#include "zumbralo/ui/chain/module_card.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/fonts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using Names = std::vector<std::string>;

class Page : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), qcolor(appTheme(this).screen.background)); }
};

// The load must finish before detach returns, since assets is read on the next line and the
// coroutine writes to it by reference. The bundle and the target are passed as parameters, not
// captured, because a temporary lambda's captures are gone once the statement ends.
std::shared_ptr<const DataAssets> shippedAssets() {
  std::shared_ptr<const DataAssets> assets;
  detach([](std::shared_ptr<AssetBundle> bundle, std::shared_ptr<const DataAssets>& out) -> QCoro::Task<void> {
    out = co_await DataAssets::load(std::move(bundle));
  }(std::make_shared<DirectoryAssetBundle>(DirectoryAssetBundle::locateRoot()), assets));
  return assets;
}

// The ids must match the effects Sheet::preset selects: 301 for module 3 (AMP) and 401 for module
// 4 (IR).
AmpCabInfoTable descriptions() {
  return AmpCabInfoTable::fromJson(nlohmann::ordered_json::parse(R"({
    "amps": {"301": {"skin": "tweed", "pairs": [401]}},
    "cabs": {"401": {"grille": "black", "layout": "1x12"}}
  })"));
}

// Scene 1 holds delay values and switches the reverb on.
class GalleryScenes final : public QorScenesController {
 public:
  QorScenesState build(Ref&) override {
    // Bit n stands for module n in the order NR, FX1, DRV, AMP, IR, EQ, FX2, DLY, RVB. 0b10111101
    // sets bits 0, 2, 3, 4, 5 and 7, the same blocks Preset has on; bit 8 is clear, so the reverb
    // is off until scene 1 switches it on.
    QorScenesState s{.baseOnMask = 0b10111101, .active = 1};
    // Slots 7 and 8 and effects 701 and 801 repeat what Sheet::preset selects for the delay and
    // the reverb, so the scene speaks of the blocks on show.
    s.blocks.set(7, QorSceneBlock{.slot = 7, .enabled = true, .effectId = 701}.withValue(1, 0, 0.8));
    s.blocks.set(8, QorSceneBlock{.slot = 8, .enabled = true, .effectId = 801}.withOnOff(1, true));
    return s;
  }
};

// The defaults are the standard chain; a sheet names only the fields it changes. The footswitch
// values are masks by module number, so 0b100 is bit 2 (DRV) and 0b10000000 is bit 7 (DLY). A
// selected 3 is AMP.
struct Preset {
  Names order{"NR", "FX1", "DRV", "AMP", "IR", "EQ", "FX2", "DLY", "RVB"};
  std::vector<std::string> on{"NR", "DRV", "AMP", "IR", "EQ", "DLY"};
  int fs1 = 0b100;        // DRV
  int fs2 = 0b10000000;   // DLY
  std::optional<int> selected = 3;
};

class Sheet : public gallery::GallerySheet {
 public:
  Sheet(QSize size, const char* colourway, std::vector<Override> overrides, int screen = 0)
      : GallerySheet(size, colourway, new Page, {16, 16, 16, 16}, withAssets(std::move(overrides)), screen) {
    column->setSpacing(8);
  }

  // The chain lies on the LCD's screen colours, so the caption takes the screen's ink.
  void caption(const QString& text) {
    column->addWidget(
        new KitText(text, kitLabelFont(12, 500, 0.6), [](const AppTheme& t) { return qcolor(t.screen.ink); }));
  }

  // Fills the providers the chain is drawn from. The draw functions call it before chain(), so the
  // view is built on a complete preset.
  void preset(const Preset& p) {
    OrderedMap<std::string, bool> states;
    // Goes through all nine names rather than p.on, so a block that is off gets an explicit false
    // instead of being left out.
    for (const std::string& name : Names{"NR", "FX1", "DRV", "AMP", "IR", "EQ", "FX2", "DLY", "RVB"}) {
      states.set(name, std::find(p.on.begin(), p.on.end(), name) != p.on.end());
    }
    SelectedEffects effects;
    // The hundreds digit of an effect id repeats the module number: module 3 gets 301 and module 8
    // gets 801. Module 0 gets plain 1.
    for (const auto& [module, id] : std::vector<std::pair<int, int>>{
             {0, 1}, {1, 101}, {2, 201}, {3, 301}, {4, 401}, {5, 501}, {6, 601}, {7, 701}, {8, 801}}) {
      effects.set(module, id);
    }
    container.set(currentSelectedEffectsProvider, effects);
    container.set(currentPresetStateProvider,
                  std::optional<DecodedPresetState>(DecodedPresetState(false, 82, 120, states, p.order, p.fs1, p.fs2)));
    container.set(selectedModuleProvider, p.selected);
  }

  ChainView* chain() {
    auto* view = new ChainView(container);
    // The stretch of 1 gives the view all the height the caption leaves.
    column->addWidget(view, 1);
    return view;
  }

 private:
  static std::vector<Override> withAssets(std::vector<Override> overrides) {
    // Each sheet gets the assets without asking for them, placed ahead of the caller's own
    // overrides.
    overrides.insert(overrides.begin(), dataAssetsProvider.overrideWithValue(shippedAssets()));
    return overrides;
  }
};

// The sheets connect no pedal, so the model, the amp descriptions and the scene support are all
// fixed here.
std::vector<Override> emberCrate() {
  std::vector<Override> o;
  o.push_back(effectiveDeviceModelProvider.overrideWithValue(DeviceModel::emberCrate));
  o.push_back(ampCabInfoProvider.overrideWithValue(descriptions()));
  o.push_back(qorScenesSupportedProvider.overrideWithValue(true));
  o.push_back(qorSceneOnOffSupportedProvider.overrideWithValue(true));
  o.push_back(qorScenesProvider.overrideWith([] { return std::make_unique<GalleryScenes>(); }));
  return o;
}

bool drawStandard(const QString& folder, const char* colourway, int screen, QSize size, const QString& file) {
  Sheet sheet(size, colourway, emberCrate(), screen);
  // Set explicitly so these sheets have no miniatures; drawAmpGroup turns the look on to show
  // them.
  sheet.container.notifier(ampLookProvider).set(false);
  sheet.caption(QString("Chain, %1 wide: AMP selected, FX1, FX2 and RVB off (scene 1 plays: RVB on, DLY values), FS1 DRV, FS2 DLY")
                    .arg(size.width()));
  sheet.preset({});
  sheet.chain();
  return sheet.save(QDir(folder).filePath(file));
}

// Presses on the card `key` and drags it a little, holding it there while `during` runs.
void dragFrom(ChainView* view, const QString& key, const std::function<void(QMimeData*)>& during) {
  // The runner takes the place of a real drag, which would block until the mouse is released. It
  // calls during in the middle of the drag instead, and holds it by reference, so it must run only
  // before dragFrom returns.
  view->setDragRunner([&during](QWidget*, QMimeData* data, const QPixmap&, QPoint) {
    // The runner owns the data and deletes it once during returns, so during must not keep the
    // pointer.
    std::unique_ptr<QMimeData> owned(data);
    during(owned.get());
  });
  QWidget* frame = view->findChild<ModuleCard*>(key)->frame();
  const QPoint at = frame->rect().center();
  QMouseEvent press(QEvent::MouseButtonPress, at, frame->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
  QCoreApplication::sendEvent(frame, &press);
  // The move of 30 pixels is past Qt's default drag distance of 10. sendEvent delivers at once, so
  // during has already run when the call returns.
  QMouseEvent move(QEvent::MouseMove, at + QPoint(30, 0), frame->mapToGlobal(at + QPoint(30, 0)), Qt::LeftButton,
                   Qt::LeftButton, {});
  QCoreApplication::sendEvent(frame, &move);
}

bool drawAmpGroup(const QString& folder) {
  Sheet sheet({1100, 420}, "graphite", emberCrate());
  sheet.container.notifier(ampLookProvider).set(true);
  sheet.caption("Amp look on: the amp block's miniatures; FX2 dragged over the amp block (FX2 left behind at 0.3)");
  sheet.preset({.selected = 4});
  ChainView* view = sheet.chain();
  sheet.advance(50ms);
  // Stays false unless the drag really starts, so a press that moves nothing counts as a failed
  // sheet.
  bool ok = false;
  dragFrom(view, "card-FX2", [&](QMimeData* data) {
    // The four blocks from DRV to EQ share one drop target, named after all of them.
    QWidget* target = view->findChild<QWidget*>("chain-DRV-AMP-IR-EQ");
    // With no real drag running, Qt sends no enter event, so it is sent by hand. The sheet is
    // saved inside the callback, while the target still shows the drag over it.
    QDragEnterEvent enter(target->rect().center(), Qt::MoveAction, data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(target, &enter);
    ok = sheet.save(QDir(folder).filePath("chain-amp-group.png"));
  });
  return ok;
}

bool drawNam(const QString& folder) {
  // Shed bit 1 is module 7, the delay. DLY stays on in the preset below, so its card shows a block
  // that was shed, not one switched off.
  std::vector<Override> o{namModeProvider.overrideWithValue(true),
                          namFeaturesProvider.overrideWithValue(NamFeatures{.fx = true, .ir = true}),
                          test_support::namShedFixed(0b1)};
  Sheet sheet({1100, 300}, "graphite", std::move(o));
  sheet.caption("NAM edition: GATE to RVB and OUT; the DSP shed the delay; OUT selected");
  // Zero masks put no block on either footswitch, and module 10 is OUT.
  sheet.preset({.on = {"NR", "DRV", "AMP", "IR", "EQ", "DLY"}, .fs1 = 0, .fs2 = 0, .selected = 10});
  sheet.chain();
  return sheet.save(QDir(folder).filePath("chain-nam.png"));
}

}  // namespace
}  // namespace zumbralo

int main(int argc, char** argv) {
  return zumbralo::gallery::runSheets(argc, argv, [](const QString& folder) {
    bool ok = zumbralo::drawStandard(folder, "graphite", 0, {1100, 420}, "chain-desktop.png");
    // The draw call stands before && ok, so later sheets are still written after one fails, while
    // the failure is kept in the result.
    ok = zumbralo::drawStandard(folder, "clear-white", 5, {1100, 420}, "chain-desktop-moss.png") && ok;
    // A width of 500 is below the 520 units at which the chain turns compact.
    ok = zumbralo::drawStandard(folder, "graphite", 0, {500, 720}, "chain-compact.png") && ok;
    ok = zumbralo::drawAmpGroup(folder) && ok;
    ok = zumbralo::drawNam(folder) && ok;
    return ok;
  });
}
