// The desktop form of the main page as a user's click reaches it: in the app's 0.9 scale of a
// 1280 × 800 window, on the virtual Qor pedal with a preset in the editor. Every control that shows
// the click cursor on the page, in its toolbar and in every dialog that those open (and the
// dialogs those open in turn) is clicked through the scale and must take the press, get the
// release and do something; the controls the app's users named are checked by what they are for.
#include "zumbralo/ui/preset_browser_page.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include <QDateTime>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include "tests/model/stock_pedal_fixtures.h"
#include "tests/support/clock_environment.h"
#include "tests/support/fake_client_factory.h"
#include "tests/support/task_outcome.h"
#include "tests/ui/kit/kit_window.h"
#include "tests/ui/kit/user_click.h"
#include "zumbralo/device/transport_factory.h"
#include "zumbralo/model/data_assets.h"
#include "zumbralo/platform/fake_file_windows.h"
#include "zumbralo/platform/fake_midi_port_client.h"
#include "zumbralo/platform/web_links.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/community_state.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/demo_connection.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/link_log.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_tuner_state.h"
#include "zumbralo/ui/chain/module_card.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/ui/kit/overlay_host.h"
#include "zumbralo/ui/kit/ui_scale.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_field.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// A control among those of one place (the page, or the page of the newest dialog) that show the
// click cursor: its key and its place among those of the same key, in tree order.
struct Control {
  QString key;
  std::size_t index;
};

std::string named(const Control& c) { return (c.key.isEmpty() ? "(no key)" : c.key.toStdString()) + " #" + std::to_string(c.index); }

class DesktopPageByClickTest : public ::testing::Test {
 protected:
  DesktopPageByClickTest() { fresh(); }
  ~DesktopPageByClickTest() override {
    window.reset();
    container.reset();
  }

  // A new virtual pedal, connected, and a new state container over it.
  void fresh() {
    window.reset();
    container.reset();
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideClock(clock), dataAssetsProvider.overrideWithValue(assets),
        fileWindowsProvider.overrideWithValue(std::shared_ptr<FileWindows>(windows)),
        qorOpenLinkProvider.overrideWithValue(
            LinkOpener([o = opened](const QUrl& uri) { o->push_back(uri.toString().toStdString()); })),
        wallClockProvider.overrideWithValue(WallClock([c = clock] {
          return QDateTime(QDate(2024, 5, 6), QTime(10, 0)).addMSecs(c->now().count());
        })),
        // Away from the demo (its exit button) the link is a USB port that never opens.
        midiPortClientProvider.overrideWithValue(midi.factory())});
    container->set(transportKindProvider, TransportKind::usb);
    container->set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::qor15));
    connect();
  }

  void connect() {
    const auto connected = test_support::start<void>(clock, connectDemo(*container));
    test_support::runUntil(*clock, [&] { return connected->done; }, 60s);
    test_support::runUntil(
        *clock,
        [&] {
          const QorState qor = container->read(qorControllerProvider);
          return qor.caps && !qor.probing && container->read(currentPresetStateProvider) &&
                 !container->read(presetLoadingProvider);
        },
        60s);
  }
  // A new page on the same start: connected, the editor on DRV, nothing over it.
  void build() {
    // The same window, as the app keeps its own: only the page and its scale are new.
    if (window) {
      for (UiScale* old : window->content->findChildren<UiScale*>(QString(), Qt::FindDirectChildrenOnly)) delete old;
    } else {
      window = std::make_unique<test::KitWindow>(QSize(1280, 800), false, "graphite", 0, clock);
    }
    page = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A click may have left the demo (the about dialog's choice) or the link (the disconnect button).
    if (container->read(qorDemoProvider) != std::optional<QorMockVariant>(QorMockVariant::qor15)) {
      container->set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::qor15));
    }
    container->set(transportKindProvider, TransportKind::usb);
    if (!container->read(connectionStateProvider)) connect();
    test_support::runUntil(*clock, [&] { return !container->read(presetLoadingProvider) && !container->read(qorControllerProvider).busy; }, 60s);
    container->set(communityPageOpenProvider, false);
    container->set(presetModifiedProvider, false);
    container->set(selectedModuleProvider, std::optional<int>(2));
    // The DSP load as the settings watcher, which is not part of the page, would have read it.
    QorDspLoad load;
    load.flags = 0x03;
    load.percent = 40;
    container->set(qorDspLoadProvider, std::optional<QorDspLoad>(load));
    page = new PresetBrowserPage(*container);
    if (QLayout* held = window->content->layout()) {
      auto* scale = new UiScale(page, window->content);
      held->addWidget(scale);
      scale->show();
    } else {
      window->addScaled(page);
    }
    settle();
  }
  // What the event loop does between a user's clicks: what is due, the fades, the posted layouts
  // and the deferred deletes.
  void settle() {
    window->settle();
    window->advance(DialogLayer::transition);
    QCoreApplication::sendPostedEvents();
    window->advance(100ms);
  }
  // The page and what the scales inside it hold, which findChild does not reach across a proxy.
  std::vector<QWidget*> roots() const {
    std::vector<QWidget*> out{page};
    for (UiScale* scale : page->findChildren<UiScale*>()) {
      if (scale->child()) out.push_back(scale->child());
    }
    return out;
  }
  // The dialogs that are open, oldest first.
  std::vector<DialogLayer*> layers() const {
    std::vector<DialogLayer*> out;
    for (QWidget* root : roots()) {
      for (DialogLayer* layer : root->findChildren<DialogLayer*>()) {
        if (!layer->closing() && layer->page() && layer->isVisible()) out.push_back(layer);
      }
    }
    return out;
  }
  // Where the user's clicks land: the newest dialog, else the page itself.
  std::vector<QWidget*> place() const {
    const std::vector<DialogLayer*> open = layers();
    if (!open.empty()) return {open.back()};
    return roots();
  }
  static bool inLayer(QWidget* w) { return DialogLayer::enclosing(w) != nullptr; }
  // Whether a click at the middle of `w` reaches it (or a widget inside it), not a view drawn over
  // or beneath it (a shadow layer takes its owner's cursor but no click).
  static bool onTop(QWidget* root, QWidget* w) {
    QWidget* top = root->childAt(w->mapTo(root, w->rect().center()));
    return top && (top == w || w->isAncestorOf(top));
  }
  std::vector<QWidget*> shown(const QString& key) const {
    std::vector<QWidget*> out;
    const std::vector<QWidget*> where = place();
    const bool dialog = !layers().empty();
    for (QWidget* root : where) {
      for (QWidget* w : root->findChildren<QWidget*>(key)) {
        if (w->objectName() != key || !w->isVisibleTo(root) || (!dialog && inLayer(w))) continue;
        out.push_back(w);
      }
    }
    return out;
  }
  // The widgets of the place that show the click cursor where a click reaches them, in tree order.
  std::vector<QWidget*> tappableWidgets() const {
    std::vector<QWidget*> out;
    const bool dialog = !layers().empty();
    for (QWidget* root : place()) {
      for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root) || !w->testAttribute(Qt::WA_SetCursor)) continue;
        if (w->cursor().shape() != Qt::PointingHandCursor || (!dialog && inLayer(w))) continue;
        if (w->testAttribute(Qt::WA_TransparentForMouseEvents) || !onTop(root, w)) continue;
        out.push_back(w);
      }
    }
    return out;
  }
  std::vector<Control> tappable() const {
    std::vector<Control> out;
    std::map<QString, std::size_t> seen;
    for (QWidget* w : tappableWidgets()) out.push_back({w->objectName(), seen[w->objectName()]++});
    return out;
  }
  QWidget* find(const Control& c) const {
    std::size_t index = 0;
    for (QWidget* w : tappableWidgets()) {
      if (w->objectName() == c.key && index++ == c.index) return w;
    }
    return nullptr;
  }
  // The first shown widget called `key`, tappable or not.
  QWidget* find(const char* key) const {
    const std::vector<QWidget*> all = shown(key);
    return all.empty() ? nullptr : all.front();
  }
  // Scrolls every scrolling area around `control` so that it is in sight.
  static void bringIntoView(QWidget* control) {
    for (QWidget* w = control->parentWidget(); w; w = w->parentWidget()) {
      if (auto* scroll = qobject_cast<KitScrollView*>(w)) {
        const QPoint at = control->mapTo(scroll->content(), QPoint(0, 0));
        scroll->centreOn(at.y(), control->height());
      }
    }
  }

  // What a click may do that a user sees or the pedal gets: the window's look, the links and file
  // windows opened, the link's log.
  struct Outside {
    QImage look;
    std::size_t links = 0;
    std::size_t files = 0;
    std::size_t logged = 0;
    std::size_t dialogs = 0;
  };
  Outside outside() {
    settle();
    return {window->grab(), opened->size(), windows->openWindows.size() + windows->saveWindows.size(),
            container->read(linkLogProvider).size(), layers().size()};
  }
  static bool changed(const Outside& a, const Outside& b) {
    return a.look != b.look || a.links != b.links || a.files != b.files || a.logged != b.logged || a.dialogs != b.dialogs;
  }

  // Clicks `control` as a user does and tells what reached it and whether anything came of it.
  struct Clicked {
    test::ClickSeen seen;
    bool gone = false;  // the control's own click replaced it
    bool acted = false;
  };
  Clicked click(QWidget* control) {
    bringIntoView(control);
    settle();
    test::userHover(control);
    const Outside before = outside();
    const QPointer<QWidget> kept = control;
    Clicked out;
    out.seen = test::userClick(control);
    const Outside after = outside();
    out.gone = !kept;
    out.acted = changed(before, after);
    return out;
  }
  // A dialog by the key of its page, or of the first view in it that has one (the kit's frame
  // around a dialog's content has none).
  static QString dialogKey(DialogLayer* layer) {
    if (!layer->page()->objectName().isEmpty()) return layer->page()->objectName();
    for (QWidget* w : layer->page()->findChildren<QWidget*>()) {
      if (!w->objectName().isEmpty()) return w->objectName();
    }
    return layer->page()->metaObject()->className();
  }
  static bool selectedBlock(QWidget* frame) {
    for (QWidget* w = frame; w; w = w->parentWidget()) {
      if (auto* card = qobject_cast<ModuleCard*>(w)) return card->params().selected;
    }
    return false;
  }
  // Opens the path of controls from a new page: each a control of the place the one before left.
  bool reach(const std::vector<Control>& path) {
    build();
    for (const Control& step : path) {
      QWidget* control = find(step);
      if (!control) return false;
      click(control);
    }
    return true;
  }

  // Clicks every tappable control of the place that `path` leads to, each from a new start, and
  // goes on into the dialogs they open (whose page keys `swept` has not seen) down to `depth`.
  void sweep(const std::vector<Control>& path, int depth, std::set<QString>& swept, int& clicked) {
    ASSERT_TRUE(reach(path));
    const std::vector<Control> controls = tappable();
    const std::size_t open = layers().size();
    for (const Control& c : controls) {
      std::string where;
      for (const Control& step : path) where += named(step) + " > ";
      SCOPED_TRACE(where + named(c));
      ASSERT_TRUE(reach(path));
      QWidget* control = find(c);
      if (!control) {
        // The clicks before changed the pedal (a block or the scenes switched off): start again
        // from a new one.
        fresh();
        ASSERT_TRUE(reach(path));
        control = find(c);
      }
      ASSERT_TRUE(control) << "the same start shows the same controls";
      // A click on the selected block selects it again; a knob turns by drag and wheel, and a
      // click alone leaves it as it is.
      const bool idleClick = (c.key == "card-frame" && selectedBlock(control)) || c.key == "knob-dial";
      Clicked result;
      try {
        result = click(control);
      } catch (const std::exception& e) {
        FAIL() << "the click threw: " << e.what();
      }
      ++clicked;
      EXPECT_TRUE(result.seen.drawn) << "in sight";
      EXPECT_TRUE(result.seen.pressed);
      if (!result.gone) {
        EXPECT_TRUE(result.seen.released) << "the press was left, so the release reached nobody";
      }
      if (!idleClick) {
        EXPECT_TRUE(result.acted) << "the click did nothing a user could see";
      }
      const std::vector<DialogLayer*> now = layers();
      if (depth > 0 && now.size() > open && !swept.count(dialogKey(now.back()))) {
        swept.insert(dialogKey(now.back()));
        std::vector<Control> deeper = path;
        deeper.push_back(c);
        sweep(deeper, depth - 1, swept, clicked);
      }
    }
  }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<const DataAssets> assets{&fixtures::shippedAssets(), [](const DataAssets*) {}};
  std::shared_ptr<FakeFileWindows> windows = std::make_shared<FakeFileWindows>();
  std::shared_ptr<std::vector<std::string>> opened = std::make_shared<std::vector<std::string>>();
  FakeClientFactory<FakeMidiPortClient, MidiPortClient> midi;
  std::unique_ptr<ProviderContainer> container;
  std::unique_ptr<test::KitWindow> window;
  PresetBrowserPage* page = nullptr;
};

TEST_F(DesktopPageByClickTest, EveryTappableControlOfThePageAndItsToolbarTakesItsClick) {
  build();
  ASSERT_TRUE(find("desktop-layout"));
  ASSERT_TRUE(find("qor-toolbar"));
  std::set<QString> swept;
  int clicked = 0;
  sweep({}, 0, swept, clicked);
  EXPECT_GE(clicked, 20) << "the bars, the toolbar, the chain and the editor";
}

// The dialogs that the controls inside `area` open, and those that they open in turn, each swept
// as the page is.
class DesktopDialogsByClickTest : public DesktopPageByClickTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DesktopDialogsByClickTest, EveryTappableControlOfTheDialogsOpenedHereTakesItsClick) {
  build();
  QWidget* area = find(GetParam());
  ASSERT_TRUE(area);
  std::vector<Control> openers;
  // The toolbar stands in the main bar's actions; it has a sweep of its own.
  QWidget* toolbar = find("qor-toolbar");
  for (const Control& c : tappable()) {
    QWidget* control = find(c);
    if (!control || !area->isAncestorOf(control)) continue;
    if (area != toolbar && toolbar && toolbar->isAncestorOf(control)) continue;
    openers.push_back(c);
  }
  std::set<QString> swept;
  int clicked = 0;
  for (const Control& opener : openers) {
    SCOPED_TRACE(named(opener));
    if (!reach({opener})) {
      fresh();  // the openers before changed the pedal
      ASSERT_TRUE(reach({opener}));
    }
    const std::vector<DialogLayer*> open = layers();
    if (open.empty() || swept.count(dialogKey(open.back()))) continue;
    swept.insert(dialogKey(open.back()));
    sweep({opener}, 1, swept, clicked);
  }
  EXPECT_FALSE(swept.empty()) << "the area opens dialogs";
}

// The toolbar's dialogs, the settings and appearance dialogs of the main bar, and the editor's.
INSTANTIATE_TEST_SUITE_P(Areas, DesktopDialogsByClickTest, ::testing::Values("qor-toolbar", "main-actions", "work-area"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name;
                           for (const char* c = info.param; *c; ++c) {
                             if (*c != '-') name += *c;
                           }
                           return name;
                         });

TEST_F(DesktopPageByClickTest, AClickOnTheViewDoesWhatTheControlIsFor) {
  struct Case {
    const char* key;
    const char* what;
    std::function<bool()> done;
  };
  const auto dialog = [this](const char* key) {
    return [this, key] {
      for (DialogLayer* layer : layers()) {
        if (layer->page()->objectName() == key || layer->page()->findChild<QWidget*>(key)) return true;
      }
      return false;
    };
  };
  const Case cases[] = {
      {"desktop-tuner-button", "opens the tuner and the pedal's tuner",
       [this, open = dialog("qor-tuner")] {
         return open() && container->read(qorTunerOnProvider) == std::optional<bool>(true);
       }},
      {"qor-tempo-field", "selects the digits for a new tempo",
       [this] {
         auto* field = qobject_cast<ZumbField*>(find("qor-tempo-field"));
         return field && field->editor()->hasFocus() && !field->editor()->text().isEmpty() &&
                field->editor()->selectedText() == field->editor()->text();
       }},
      {"qor-load-chip", "opens the DSP load", dialog("qor-load-dialog")},
      {"qor-slots", "opens the slots", dialog("qor-slots-dialog")},
      {"settings-button", "opens the settings", dialog("qor-settings-dialog")},
      {"qor-about", "opens the about dialog", dialog("qor-about-dialog")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    build();
    QWidget* control = find(c.key);
    ASSERT_TRUE(control);
    if (auto* field = qobject_cast<ZumbField*>(control)) control = field->editor();
    const Clicked result = click(control);
    EXPECT_TRUE(result.seen.released);
    test_support::runUntil(*clock, c.done, 5s);
    settle();
    EXPECT_TRUE(c.done()) << "a click " << c.what;
  }
}

// While the pedal is overloaded the banner lies in a room of its own: the preset screen's top
// row stays where a user can click it.
TEST_F(DesktopPageByClickTest, TheDspLoadBannerHidesNoControl) {
  container->set(qorDspWarnProvider, true);
  build();
  QWidget* banner = find("qor-dsp-load-banner");
  ASSERT_TRUE(banner);
  ASSERT_TRUE(banner->isVisible());
  const QRect covered(banner->mapTo(page, QPoint(0, 0)), banner->size());
  for (const Control& c : tappable()) {
    QWidget* control = find(c);
    if (!control || control == banner || banner->isAncestorOf(control)) continue;
    SCOPED_TRACE(named(c) + " " + control->metaObject()->className() + " parent " + (control->parentWidget() ? control->parentWidget()->objectName().toStdString() : ""));
    EXPECT_FALSE(covered.intersects(QRect(control->mapTo(page, QPoint(0, 0)), control->size()))) << covered.x() << "," << covered.y() << " " << covered.width() << "x" << covered.height() << " vs " << control->mapTo(page, QPoint(0, 0)).x() << "," << control->mapTo(page, QPoint(0, 0)).y() << " " << control->width() << "x" << control->height();
  }
  QWidget* tuner = find("desktop-tuner-button");
  ASSERT_TRUE(tuner);
  EXPECT_TRUE(test::userClick(tuner).released);
}

}  // namespace
}  // namespace zumbralo
