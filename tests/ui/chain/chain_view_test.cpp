// The chain view on the preset editor's fake pedal: its cells and cards as the app state says,
// selecting and switching blocks, and moving cells by drag and drop, with the frames the pedal
// received. Drags run through a test runner that drops where the test says, as a person would
// inside Qt's drag loop.
#include "tests/support/fixed_nam_shed.h"
#include "zumbralo/ui/chain/chain_view.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMouseEvent>

#include "tests/state/preset_editor_env.h"
#include "tests/ui/kit/kit_window.h"
#include "zumbralo/model/amp_cab_info.h"
#include "zumbralo/state/decoded_state_refresh.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/qor/qor_scenes.h"
#include "zumbralo/state/qor/qor_stomp_state.h"
#include "zumbralo/theme/amp_look.h"
#include "zumbralo/ui/nam/nam_store_views.h"
#include "zumbralo/ui/chain/module_card.h"
#include "zumbralo/ui/kit/amp_cab_miniature.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/model_origin_badge.h"
#include "zumbralo/ui/kit/zumb_pieces.h"

namespace zumbralo::state_test {
namespace {

using Names = std::vector<std::string>;
using test::KitWindow;

// DRV, AMP, IR and EQ stand next to each other here, so the view joins them into one cell and the
// nine names make six cells.
const Names kStandard{"NR", "FX1", "DRV", "AMP", "IR", "EQ", "FX2", "DLY", "RVB"};

// A scenes controller that holds what the test gives it and notes the on/off edits.
class ScriptedScenes final : public QorScenesController {
 public:
  // `edits` is not owned: the test keeps the list and reads it after the tap.
  explicit ScriptedScenes(QorScenesState state, std::vector<std::string>* edits)
      : start_(std::move(state)), edits_(edits) {}
  QorScenesState build(Ref&) override { return start_; }
  void setOnOff(int block, int scene, std::optional<bool> on) override {
    // An empty `on` is written as "base". The call just notes the edit and leaves the state alone,
    // so a tap gives a line such as "7 in scene 1: on" and no other change.
    edits_->push_back(std::to_string(block) + " in scene " + std::to_string(scene) + ": " +
                      (on ? (*on ? "on" : "off") : "base"));
  }

 private:
  QorScenesState start_;
  std::vector<std::string>* edits_;
};

// Runs a real ChainView on the fake pedal. show() opens the app and puts the view in a window; the
// helpers then send mouse and drop events and read back the app state. The drag runner stands in
// for Qt's blocking drag loop.
class ChainViewTest : public PresetEditorTest {
 protected:
  ~ChainViewTest() override {
    // The widgets go first, and the deletions they posted run right away, while the base fixture
    // and its container are still there for them to use.
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // `refresh` false: the preset is not read (the test sets the decoded state itself).
  void show(std::vector<Override> extra = {}, QSize size = {1100, 700}, bool refresh = true, int screen = 0) {
    // The pedal's answer is set before the app opens and reads the preset. The mark comes after
    // that reading, so its frames do not count in a test's framesSinceMark().
    setStateDump(presetRecord());
    open(std::move(extra));
    if (refresh) run(refreshDecodedState(*container));
    mark();
    // Window and pedal share one clock, so advancing either moves timers on both sides.
    window = std::make_unique<KitWindow>(size, false, "graphite", screen, sharedClock);
    view = window->add(new ChainView(*container), {0, 0});
    view->setGeometry(0, 0, size.width(), size.height());
    // The runner owns the mime data and deletes it on return. It runs `whileDragging` before it
    // returns, so a whole drag, drop included, happens inside the mouse move that started it.
    view->setDragRunner([this](QWidget*, QMimeData* data, const QPixmap& image, QPoint hotSpot) {
      std::unique_ptr<QMimeData> owned(data);
      ++drags;
      dragImage = image;
      dragHotSpot = hotSpot;
      if (whileDragging) whileDragging(owned.get());
    });
    settle();
  }

  void settle() { window->settle(); }

  // Settles first, so a state change made just before has reached the widgets. Look a widget up
  // again after changing the state rather than keeping an old pointer. Null when no child has this
  // name and type.
  template <typename W = QWidget>
  W* find(const QString& key) {
    settle();
    return view->findChild<W*>(key);
  }
  ModuleCard* card(const QString& key) { return find<ModuleCard>(key); }

  // Replaces the order in the app state without sending anything, which makes it serve as a push
  // from the pedal too. There must be a decoded preset: value() throws without one.
  void setChain(const Names& names) {
    DecodedPresetState state = read(currentPresetStateProvider).value();
    state.chainOrder = names;
    set(currentPresetStateProvider, std::optional<DecodedPresetState>(state));
  }
  void editState(const std::function<void(DecodedPresetState&)>& edit) {
    DecodedPresetState state = read(currentPresetStateProvider).value();
    edit(state);
    set(currentPresetStateProvider, std::optional<DecodedPresetState>(state));
  }
  Names chain() { return read(currentPresetStateProvider)->chainOrder; }

  static void send(QWidget* to, QEvent::Type type, QPoint at) {
    QMouseEvent e(type, at, to->mapToGlobal(at), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(to, &e);
  }
  // Presses on the card `key` and moves the pointer by `by` without letting go.
  void pressAndMove(const QString& key, QPoint by) {
    // The mouse events go to the card's frame, not to the card around it.
    QWidget* frame = card(key)->frame();
    const QPoint at = frame->rect().center();
    send(frame, QEvent::MouseButtonPress, at);
    // A zero offset sends the press alone, which the hold cases need. The button stays down
    // afterwards, so a caller that goes on with the same card releases it itself.
    if (!by.isNull()) send(frame, QEvent::MouseMove, at + by);
  }
  void tap(const QString& key) {
    QWidget* frame = card(key)->frame();
    send(frame, QEvent::MouseButtonPress, frame->rect().center());
    send(frame, QEvent::MouseButtonRelease, frame->rect().center());
    settle();
  }

  struct DropSeen {
    bool entered = false;
    bool highlighted = false;
    bool dropped = false;
  };
  // Drags over and drops on the cell `key`, as Qt's drag loop would.
  DropSeen dropOn(const QString& key, QMimeData* data) {
    DropSeen seen;
    QWidget* cell = find(key);
    if (!cell) {
      // The function returns a value, so a fatal ASSERT cannot be used here. The failure is
      // recorded and the caller gets an answer with nothing accepted.
      ADD_FAILURE() << "no cell " << key.toStdString();
      return seen;
    }
    const QPoint at = cell->rect().center();
    QDragEnterEvent enter(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(cell, &enter);
    seen.entered = enter.isAccepted();
    // Read between the two events, while the drag is still over the cell.
    seen.highlighted = cell->property("highlighted").toBool();
    // The drop is sent even when the enter was refused, so the drop handler's own checks are put
    // to the test as well.
    QDropEvent drop(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(cell, &drop);
    seen.dropped = drop.isAccepted();
    return seen;
  }
  // Drags the card `from` horizontally and, inside the drag, runs `during` and then drops on the
  // cell `onto`.
  DropSeen dragOnto(const QString& from, const QString& onto, std::function<void()> during = {}) {
    DropSeen seen;
    // The callback refers to this function's locals, so it is cleared again as soon as the drag
    // has returned.
    whileDragging = [&](QMimeData* data) {
      if (during) during();
      seen = dropOn(onto, data);
    };
    // 30 px sideways starts a mouse drag. The enter and the drop have already happened when this
    // call returns.
    pressAndMove(from, {30, 0});
    whileDragging = nullptr;
    // The reorder's frame goes out through the edit coalescer and the paced link.
    advance(Millis{300});
    settle();
    return seen;
  }

  std::unique_ptr<KitWindow> window;
  // Made by show() and added to the window; null before that.
  ChainView* view = nullptr;
  int drags = 0;
  QPixmap dragImage;
  QPoint dragHotSpot;
  // Runs in the middle of a drag with the dragged data, which lives just until the callback
  // returns.
  std::function<void(QMimeData*)> whileDragging;
};

// Lists the cells in child order. Direct children alone are looked at, and the name prefix leaves
// out other widgets such as the dashed border.
QStringList keysOf(QWidget* chain) {
  QStringList keys;
  for (QWidget* w : chain->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (w->objectName().startsWith("chain-")) keys << w->objectName();
  }
  return keys;
}

TEST_F(ChainViewTest, CellsFollowTheChainAndOnlyAnAdjacentAmpBlockStaysTogether) {
  show();
  struct Case {
    const char* what;
    Names order;
    QStringList cells;
    bool dashedFrame;
  };
  for (const Case& c : {
           Case{"the standard order", kStandard,
                {"chain-NR", "chain-FX1", "chain-DRV-AMP-IR-EQ", "chain-FX2", "chain-DLY", "chain-RVB"}, true},
           Case{"DRV, AMP, IR and EQ apart",
                {"NR", "DRV", "FX1", "AMP", "IR", "EQ", "FX2", "DLY", "RVB"},
                {"chain-NR", "chain-DRV", "chain-FX1", "chain-AMP", "chain-IR", "chain-EQ", "chain-FX2", "chain-DLY",
                 "chain-RVB"},
                false},
       }) {
    SCOPED_TRACE(c.what);
    setChain(c.order);
    QWidget* chain = find("chain");
    ASSERT_TRUE(chain);
    EXPECT_EQ(keysOf(chain), c.cells);
    EXPECT_EQ(chain->findChild<AmpBlockBorder*>() != nullptr, c.dashedFrame);
    // A cell with a single card counts as draggable. The standard chain has six cells, one of them
    // the four-card amp block, which leaves 5; with the block apart there are 9.
    const QStringList draggable = [&] {
      QStringList keys;
      for (const QString& key : c.cells) {
        if (find(key)->findChildren<ModuleCard*>().size() == 1) keys << key;
      }
      return keys;
    }();
    EXPECT_EQ(draggable.size(), c.dashedFrame ? 5 : 9);
    // Every card of the standard chain draws its grip, the amp block's four too.
    for (ModuleCard* m : chain->findChildren<ModuleCard*>()) EXPECT_TRUE(m->params().draggable);
  }
}

TEST_F(ChainViewTest, DroppingACellMovesItsGroupAndWritesTheOrder) {
  show();
  struct Case {
    const char* what;
    QString from, onto;
    Names want;
  };
  for (const Case& c : {
           // In cells, NR is 0, FX1 is 1, the amp block 2, FX2 3, DLY 4 and RVB 5. With NR taken
           // out, index 3 lies just behind FX2. The amp block counts as one step, although it
           // holds four names.
           Case{"cell 0 onto cell 3", "card-NR", "chain-FX2",
                {"FX1", "DRV", "AMP", "IR", "EQ", "FX2", "NR", "DLY", "RVB"}},
           Case{"cell 3 onto cell 0", "card-FX2", "chain-NR",
                {"FX2", "NR", "FX1", "DRV", "AMP", "IR", "EQ", "DLY", "RVB"}},
           Case{"a single block onto the amp block", "card-RVB", "chain-DRV-AMP-IR-EQ",
                {"NR", "FX1", "RVB", "DRV", "AMP", "IR", "EQ", "FX2", "DLY"}},
       }) {
    SCOPED_TRACE(c.what);
    // Each case starts from the standard order again, and the mark follows so that the frames
    // compared belong to this drop alone.
    setChain(kStandard);
    mark();
    const DropSeen seen = dragOnto(c.from, c.onto);
    EXPECT_TRUE(seen.entered);
    EXPECT_TRUE(seen.highlighted);
    EXPECT_TRUE(seen.dropped);
    EXPECT_EQ(chain(), c.want);
    // The expected frame is looked up by the key of the grouped order. Comparing whole lists also
    // shows that one drop sends exactly one frame.
    const ChainGroups groups = collapseChain(c.want);
    EXPECT_EQ(framesSinceMark(),
              std::vector<std::string>{*fixtures::shippedAssets().commands.chainOrderCommand(chainKey(groups))});
  }
  EXPECT_EQ(drags, 3);
  EXPECT_FALSE(view->dragging()) << "the drag ended";
}

TEST_F(ChainViewTest, TheDraggedImageIsTheCellAndTheCellLeftBehindFades) {
  show();
  // Starts at -1, which is no opacity, so the check below fails if the drag never ran.
  double leftBehind = -1;
  whileDragging = [&](QMimeData*) { leftBehind = groupOpacity(find("chain-DLY")); };
  pressAndMove("card-DLY", {25, 0});
  whileDragging = nullptr;
  EXPECT_EQ(drags, 1);
  EXPECT_DOUBLE_EQ(leftBehind, 0.3);
  EXPECT_DOUBLE_EQ(groupOpacity(find("chain-DLY")), 1.0) << "back once the drag is over";
  // The pixmap is measured in device pixels. Dividing by its ratio gives the logical size a widget
  // reports, so the check holds on a scaled screen too.
  EXPECT_EQ(dragImage.size() / dragImage.devicePixelRatio(), card("card-DLY")->size());
  // pressAndMove presses the frame's centre, and the frame's geometry gives that point in the
  // card's own coordinates.
  EXPECT_EQ(dragHotSpot, card("card-DLY")->frame()->geometry().center()) << "where the card was grabbed";
}

TEST_F(ChainViewTest, NothingMovesOnItselfWhileLoadingOrForTheAmpBlock) {
  show();
  const Names before = chain();
  // A cell on itself takes no drag and shows no highlight.
  DropSeen self = dragOnto("card-FX1", "chain-FX1");
  EXPECT_FALSE(self.entered);
  EXPECT_FALSE(self.highlighted);
  // The amp block is never a drag source.
  drags = 0;
  // Grabs one card of the amp block. Its grip is drawn, but the move must not reach the drag
  // runner.
  pressAndMove("card-AMP", {40, 0});
  EXPECT_EQ(drags, 0);
  // While a preset loads, nothing starts and a drag from before is refused.
  std::unique_ptr<QMimeData> early;
  whileDragging = [&](QMimeData* data) {
    // The runner deletes its data when the callback returns, so the bytes are copied into a new
    // object to be dropped later.
    early = std::make_unique<QMimeData>();
    early->setData(kChainCellMime, data->data(kChainCellMime));
  };
  pressAndMove("card-RVB", {40, 0});
  whileDragging = nullptr;
  ASSERT_TRUE(early);
  set(presetLoadingProvider, true);
  drags = 0;
  pressAndMove("card-NR", {40, 0});
  EXPECT_EQ(drags, 0);
  mark();
  // The data was taken from a valid drag before loading began, so it is the loading state that
  // refuses it and not the payload.
  const DropSeen loading = dropOn("chain-NR", early.get());
  EXPECT_FALSE(loading.entered);
  EXPECT_FALSE(loading.highlighted);
  EXPECT_FALSE(loading.dropped);
  EXPECT_EQ(chain(), before);
  EXPECT_TRUE(framesSinceMark().empty());
  // While loading, the LEDs lose their tap handler, so the blocks cannot be switched either.
  for (LedButton* led : find("chain")->findChildren<LedButton*>()) EXPECT_FALSE(led->params().onTap);
}

TEST_F(ChainViewTest, APedalPushDuringTheDragDropsNothing) {
  show();
  // The pedal moves RVB to the front while the user drags NR (cell 0) onto DLY.
  const Names pushed{"RVB", "NR", "FX1", "DRV", "AMP", "IR", "EQ", "FX2", "DLY"};
  mark();
  // The drag carries index 0 and the name NR. After the push, cell 0 is RVB, so the names no
  // longer match and the pushed order stays as it is.
  dragOnto("card-NR", "chain-DLY", [&] { setChain(pushed); });
  EXPECT_EQ(chain(), pushed) << "the index the drag began with names RVB now";
  EXPECT_TRUE(framesSinceMark().empty());

  // A push that leaves the dragged block where it was still lets the drop through.
  const Names swapped{"RVB", "NR", "FX1", "DRV", "AMP", "IR", "EQ", "DLY", "FX2"};
  // NR is cell 1 both before and after this push, which just swaps FX2 and DLY further back. FX1
  // is cell 2, so NR lands behind it.
  dragOnto("card-NR", "chain-FX1", [&] { setChain(swapped); });
  EXPECT_EQ(chain(), (Names{"RVB", "FX1", "NR", "DRV", "AMP", "IR", "EQ", "DLY", "FX2"}));
}

TEST_F(ChainViewTest, ALongPressStartsTheDragAfter250Milliseconds) {
  show();
  struct Case {
    const char* what;
    // Chooses how a drag starts: by a sideways move when false, by holding still for 250 ms when
    // true.
    bool longPress;
    QPoint move;
    Millis hold;
    int drags;
  };
  for (const Case& c : {
           Case{"a mouse drag at once", false, {20, 3}, Millis{0}, 1},
           Case{"an upward move is no drag", false, {3, 20}, Millis{0}, 0},
           Case{"holding is no mouse drag", false, {}, Millis{400}, 0},
           Case{"held 249 ms", true, {}, Millis{249}, 0},
           Case{"held 250 ms", true, {}, Millis{250}, 1},
           Case{"moved away during the hold", true, {30, 0}, Millis{300}, 0},
       }) {
    SCOPED_TRACE(c.what);
    view->setLongPressDrag(c.longPress);
    drags = 0;
    pressAndMove("card-DLY", c.move);
    window->advance(c.hold);
    EXPECT_EQ(drags, c.drags);
    // Ends the press before the next case. The 500 ms that follow are longer than the hold, so a
    // timer still running cannot count a drag there.
    send(card("card-DLY")->frame(), QEvent::MouseButtonRelease, {});
    window->advance(Millis{500});
  }
}

TEST_F(ChainViewTest, InCloneModeTheAmpCardStandsForTheClone) {
  show();
  editState([](DecodedPresetState& s) { s.isCloneMode = true; });
  tap("card-AMP");
  // In clone mode a tap on the AMP card selects module 9. The reverse is checked next: a selection
  // of 3, made elsewhere, still marks this card as selected.
  EXPECT_EQ(read(selectedModuleProvider), 9);
  set(selectedModuleProvider, std::optional<int>(3));
  EXPECT_TRUE(card("card-AMP")->params().selected);
  EXPECT_FALSE(card("card-DRV")->params().selected);
  tap("card-DLY");
  EXPECT_EQ(read(selectedModuleProvider), 7);
  EXPECT_TRUE(card("card-DLY")->params().selected);
  EXPECT_FALSE(card("card-AMP")->params().selected);
}

// The preset says DLY is on and the active scene says off, and the scene must win: for the card's
// light, its label colour and what the LED's next tap does.
TEST_F(ChainViewTest, ABlockOffInTheActiveSceneIsDrawnUnlit) {
  QorScenesState scenes{.baseOnMask = 0b10001101, .active = 1, .blocksRead = true};
  QorSceneBlock dly{.slot = 7, .enabled = true, .effectId = 701};
  scenes.blocks.set(7, dly.withOnOff(1, false));
  std::vector<std::string> edits;
  // The factory runs later, inside the container, so it holds its own copy of the scenes but a
  // reference to the list the test reads.
  show({qorScenesSupportedProvider.overrideWithValue(true), qorSceneOnOffSupportedProvider.overrideWithValue(true),
        qorScenesProvider.overrideWith([scenes, &edits] { return std::make_unique<ScriptedScenes>(scenes, &edits); })});
  editState([](DecodedPresetState& s) {
    s.moduleStates.set("DLY", true);
    s.fs2Mask = 0;  // no STOMP member, so the scene decides
  });
  ModuleCard* delay = card("card-DLY");
  EXPECT_FALSE(delay->params().on);
  EXPECT_FALSE(delay->lit());
  EXPECT_TRUE(delay->params().scene1) << "scene 1 switches it";
  EXPECT_EQ(delay->findChild<KitText*>("card-label")->color(), qcolor(appTheme(delay).lcdDim));
  EXPECT_TRUE(card("card-NR")->params().on) << "NR is on in the base mask and not switched by the scene";
  // Its LED switches it on in the playing scene, not in the preset.
  LedButton* led = delay->findChild<LedButton*>("card-led");
  EXPECT_FALSE(led->params().on);
  ASSERT_TRUE(led->params().onTap);
  mark();
  led->params().onTap();
  // An edit to the preset would go out after a short delay. Waiting 300 ms gives such a frame time
  // to appear, so the empty list below means that none was sent.
  advance(Millis{300});
  EXPECT_EQ(edits, std::vector<std::string>{"7 in scene 1: on"});
  EXPECT_TRUE(framesSinceMark().empty());
}

TEST_F(ChainViewTest, BelowA520WideWindowTheCardsAreCompact) {
  show();
  struct Case {
    int width;
    int card;
    int picture;
  };
  // 520 is the first width with full cards and 519 the last compact one. The third row widens the
  // same window again, so the change back is covered as well.
  for (const Case& c : {Case{520, 96, 46}, Case{519, 76, 34}, Case{1100, 96, 46}}) {
    SCOPED_TRACE(c.width);
    // The window alone is resized here. The view keeps the geometry show() gave it, so it is the
    // window's width that decides.
    window->resize({c.width, 700});
    ModuleCard* nr = card("card-NR");
    EXPECT_EQ(view->compact(), c.width < 520);
    EXPECT_EQ(nr->frame()->width(), c.card);
    EXPECT_EQ(nr->findChild<QWidget*>("card-picture")->height(), c.picture);
  }
}

TEST_F(ChainViewTest, FootswitchBadgesAndTheAmpMiniatureFollowTheirProviders) {
  // A table with just amp 301, whose id comes back in the miniature's object name.
  const AmpCabInfoTable infos = AmpCabInfoTable::fromJson(nlohmann::ordered_json::parse(R"({
    "amps": {"301": {"skin": "tweed", "pairs": [401]}}, "cabs": {}})"));
  show({effectiveDeviceModelProvider.overrideWithValue(DeviceModel::emberCrate),
        ampCabInfoProvider.overrideWithValue(infos)});
  // The fixture puts NR and DRV on FS1 and DLY on FS2.
  QWidget* badge = find("card-NR")->findChild<QWidget*>("fs-badge");
  ASSERT_TRUE(badge);
  EXPECT_EQ(badge->y(), 20);
  // QRect::right() is left + width - 1, hence the + 1. With the 96 px frame of a wide window the
  // badge must end at 100.
  EXPECT_EQ(badge->geometry().right() + 1, card("card-NR")->frame()->width() + 4) << "4 past the card's right edge";
  EXPECT_EQ(card("card-DLY")->params().footswitch, FootswitchAssignment::fs2);
  EXPECT_EQ(card("card-FX1")->params().footswitch, FootswitchAssignment::none);
  EXPECT_FALSE(find("card-FX1")->findChild<QWidget*>("fs-badge"));
  // The picture follows this switch at run time: the miniature is there while it is on and gone
  // after it is turned off.
  container->notifier(ampLookProvider).set(true);
  auto* mini = find<AmpCabMiniature>("chain-mini-301");
  ASSERT_TRUE(mini) << "the AMP card shows the amp's head";
  EXPECT_TRUE(card("card-AMP")->isAncestorOf(mini));
  container->notifier(ampLookProvider).set(false);
  EXPECT_FALSE(find("chain-mini-301"));
}

// The override shows the firmware's groups instead of the preset's masks. The badge then has
// another object name, and the card carries the footswitchDefault flag.
TEST_F(ChainViewTest, TheFirmwaresDefaultGroupsGiveOutlinedBadges) {
  show({qorStompProvider.overrideWithValue(true),
        qorFootswitchViewProvider.overrideWithValue(QorFootswitchView{.defaults = true})});
  // The defaults put DRV on FS1 and DLY on FS2, whatever the preset's own masks say.
  EXPECT_EQ(card("card-DRV")->params().footswitch, FootswitchAssignment::fs1);
  EXPECT_TRUE(find("card-DRV")->findChild<QWidget*>("fs-badge-default"));
  EXPECT_EQ(card("card-DLY")->params().footswitch, FootswitchAssignment::fs2);
  EXPECT_TRUE(card("card-DLY")->params().footswitchDefault);
  // The preset puts NR on FS1, so a card without a badge shows that the preset's masks were left
  // out of it.
  EXPECT_EQ(card("card-NR")->params().footswitch, FootswitchAssignment::none);
}

TEST_F(ChainViewTest, WithoutAssetsACardShowsItsNameAndCannotBeSwitched) {
  // The assets task finishes at once with a null pointer. show() is told not to read the preset,
  // and the decoded state is set by hand below.
  show({dataAssetsProvider.overrideWith([](Ref&) -> QCoro::Task<std::shared_ptr<const DataAssets>> {
         co_return std::shared_ptr<const DataAssets>();
       })},
       {1100, 700}, false);
  set(currentPresetStateProvider,
      std::optional<DecodedPresetState>(DecodedPresetState(false, 75, 120, {}, kStandard, 0b101, 0)));
  set(selectedModuleProvider, std::optional<int>(7));
  ModuleCard* delay = card("card-DLY");
  ASSERT_TRUE(delay);
  // Without assets no module number is known for the name, and 0 stands for that. The card falls
  // back to the name from the chain and a dash for the model.
  EXPECT_EQ(delay->params().moduleIndex, 0);
  EXPECT_EQ(delay->params().name, "DLY");
  EXPECT_EQ(delay->findChild<KitText*>("card-model")->text(), "\u2014");
  EXPECT_FALSE(delay->findChild<LedButton*>("card-led")->params().onTap);
  // Module 7 was selected above. A tap on a card without a module number leaves no module
  // selected.
  tap("card-DLY");
  EXPECT_EQ(read(selectedModuleProvider), std::nullopt);
}

// Bit 1 of the shed mask belongs to DLY, so that card must be crossed while RVB stays normal.
TEST_F(ChainViewTest, TheNamEditionShowsItsFixedChainWithShedBlocksCrossed) {
  show({namModeProvider.overrideWithValue(true),
        namFeaturesProvider.overrideWithValue(NamFeatures{.fx = true, .ir = false}), test_support::namShedFixed(0b1)});
  // DLY is switched on in the preset, so the dim colours below come from shedding and not from a
  // block that is simply off.
  editState([](DecodedPresetState& s) { s.moduleStates.set("DLY", true); });
  QWidget* nam = find("nam-chain");
  ASSERT_TRUE(nam);
  EXPECT_FALSE(find("chain"));
  QStringList keys;
  for (ModuleCard* m : nam->findChildren<ModuleCard*>()) keys << m->objectName();
  // `fx` is on and `ir` off, so DLY and RVB are there and IR is missing. The OUT card is added by
  // the view behind the blocks of the chain.
  EXPECT_EQ(keys, (QStringList{"nam-chain-GATE", "nam-chain-BOOST", "nam-chain-NAM", "nam-chain-EQ", "nam-chain-DLY",
                               "nam-chain-RVB", "nam-chain-OUT"}));
  ModuleCard* delay = card("nam-chain-DLY");
  EXPECT_TRUE(delay->params().forcedOff);
  EXPECT_TRUE(delay->findChild<ForcedOffCross*>());
  EXPECT_EQ(delay->findChild<LedButton*>("card-led")->params().color, qcolor(appTheme(delay).lcdDim));
  EXPECT_EQ(delay->findChild<KitText*>("card-model")->color(), qcolor(appTheme(delay).lcdDim));
  EXPECT_FALSE(card("nam-chain-RVB")->params().forcedOff) << "the reverb's bit is clear";
  for (ModuleCard* m : nam->findChildren<ModuleCard*>()) EXPECT_FALSE(m->params().draggable);
  ModuleCard* out = card("nam-chain-OUT");
  EXPECT_EQ(out->params().modelText.value_or(""), "Vol 75");
  EXPECT_TRUE(out->findChild<QWidget*>("card-speaker"));
  // OUT has an LED but no tap handler, because there is nothing to switch. It can still be
  // selected, as module 10.
  EXPECT_FALSE(out->findChild<LedButton*>()->params().onTap);
  tap("nam-chain-OUT");
  EXPECT_EQ(read(selectedModuleProvider), 10);
  tap("nam-chain-NAM");
  EXPECT_EQ(read(selectedModuleProvider), 9);
  EXPECT_TRUE(card("nam-chain-NAM")->params().selected);
  auto* poller = find<NamShedPoller>("nam-shed-poller");
  ASSERT_TRUE(poller);
  EXPECT_EQ(poller->period(), Millis{1000});
  EXPECT_TRUE(find("nam-store-auto-read"));
  drags = 0;
  // The same move that drags a cell in the normal chain must start nothing here, as the order is
  // fixed.
  pressAndMove("nam-chain-DLY", {40, 0});
  EXPECT_EQ(drags, 0);
}

// Opens the window on screen 5, so the cards must take their colours from the theme around them
// and not from the fallback theme.
TEST_F(ChainViewTest, TheCardsTakeTheColoursOfTheirScreenTheme) {
  show({}, {1100, 700}, true, 5);
  ModuleCard* drive = card("card-DRV");
  const AppTheme& theme = appTheme(drive);
  // Without this difference the checks below would also pass for a card that ignored its screen's
  // theme.
  ASSERT_NE(theme.module(2), AppTheme::fallback()->module(2)) << "a screen whose module colours differ";
  EXPECT_EQ(drive->findChild<LedButton*>("card-led")->params().color, qcolor(theme.module(2)));
  EXPECT_EQ(drive->findChild<KitText*>("card-model")->color(), qcolor(theme.module(2)));
}

// Clearing the preset after the chain was shown covers the way back: the cells go away and the
// view asks for no height.
TEST_F(ChainViewTest, WithoutADecodedPresetTheViewIsEmpty) {
  show();
  set(currentPresetStateProvider, std::optional<DecodedPresetState>());
  EXPECT_FALSE(find("chain"));
  EXPECT_EQ(view->sizeHint().height(), 0);
}

}  // namespace
}  // namespace zumbralo::state_test
