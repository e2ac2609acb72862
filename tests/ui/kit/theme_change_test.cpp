// A change of colourway or screen theme while the controls are up: each must look as if it had
// been made under the new theme, also through the UI scale as in the application.
#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLabel>

#include "tests/ui/kit/kit_window.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/ui/kit/lcd_panel.h"
#include "zumbralo/ui/kit/model_origin_badge.h"
#include "zumbralo/ui/kit/ui_scale.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_dropdown.h"
#include "zumbralo/ui/kit/zumb_field.h"
#include "zumbralo/ui/kit/zumb_pieces.h"
#include "zumbralo/ui/kit/zumb_segmented.h"
#include "zumbralo/ui/kit/zumb_surface.h"
#include "zumbralo/ui/kit/zumb_toggle.h"

namespace zumbralo {
namespace {

// Both ids are looked up anew on each call and the result is shared ownership of a theme that is
// never changed through this pointer. The tests use it both to switch a window and to get the
// expected colours, so the two come from the same lookup.
std::shared_ptr<const AppTheme> themeOf(const char* colourway, int screen) {
  return AppTheme::of(PedalColourway::byId(colourway), ScreenTheme::byId(screen));
}

QLabel* text(const QString& t) {
  auto* label = new QLabel(t);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// A page of every control, in the application's place: under a UiScale.
struct Page {
  // `editing`: the LCD value field shows its field (focused, with a blinking cursor).
  Page(test::KitWindow& window, bool editing) {
    // The page is made without a parent and filled completely before the UiScale takes it in, the
    // same order as in the application. The grid is four columns wide: at / 4 is the row and at %
    // 4 the column, so the sixth control (at = 5) lands in row 1, column 1.
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    int at = 0;
    auto put = [&](QWidget* w) {
      grid->addWidget(w, at / 4, at % 4);
      ++at;
    };
    put(new ZumbButton({.label = "Cancel", .onPressed = [] {}}));
    put(new ZumbButton({.label = "Save", .onPressed = [] {}, .footswitch = true}));
    // A null action gives the disabled look, so the page shows an inactive button next to the two
    // active ones.
    put(new ZumbButton({.label = "Rescan", .onPressed = nullptr}));
    put(new ZumbIconButton({.icon = "close", .onPressed = [] {}, .size = 22}));
    put(new LedButton({.on = false, .onTap = [] {}, .color = Qt::green}));
    put(new ZumbToggle({.value = true, .onChanged = [](bool) {}, .height = 26}));
    put(new ZumbSegmented<int>({.value = 1, .segments = {{"USB", 1}, {"BLE", 2}}, .onChanged = [](int) {}}));
    ZumbDropdownParams<int> choices{.value = 2, .items = {{"P01", 1}, {"P02", 2}, {"P03", 3}}, .onChanged = [](int) {}};
    dropdown = new ZumbDropdown<int>(choices);
    put(dropdown);
    put(new ZumbField({.controller = &name, .hint = QString("Name")}));
    put(new ZumbField({.controller = &name, .recessed = true}));
    // This field uses the empty controller and so shows its hint. The hint has a colour of its
    // own, which the ink test reads from this field instead of the text colour.
    put(new ZumbField({.controller = &empty, .hint = QString("Search presets"), .recessed = true}));
    put(new ZumbSurface(new ZumbField({.controller = &name}), {.padding = {10, 8, 8, 8}, .radius = 13, .elevation = 1}));
    put(new ZumbRecess(text("Well"), {.radius = 8, .padding = {12, 8, 8, 8}}));
    put(new LcdPanel(text("P07 Bar Roma"), {.padding = {10, 6, 10, 6}, .radius = 6, .bezel = 7, .glow = true}));
    put(new LcdReadout(text("-12 dB")));
    value = new LcdValueField({.value = 42, .min = 0, .max = 100, .onChanged = [](int) {}});
    put(value);
    put(new PanelCell(new ZumbToggle({.value = false, .onChanged = [](bool) {}, .height = 40}), {.label = "Reamp", .height = 60}));
    put(new ModelOriginBadge(ModelOrigin::qor));
    // From here on the page is drawn by the scale, and the tests reach its controls through
    // scale->child(). At the scale's 0.9 the 760 × 520 view gives the page about 844 × 578 units.
    scale = window.add(new UiScale(page));
    scale->resize(760, 520);
    if (editing) value->startEdit();
    // Opening the menu comes last, when the page already stands in the window. The menu is up
    // before any theme change, and the dialog test relies on that when it expects dropdown->menu()
    // to be there.
    dropdown->toggle();
  }

  // The fields hold pointers to these two controllers, so one Page must stay in place while its
  // controls are used. Both are members and not locals of the constructor for that reason.
  TextEditingController name{"Bar Roma"};
  TextEditingController empty;
  // These three are set in the constructor's body and point into the widget tree, which owns the
  // widgets. Page has no destructor and deletes none of them.
  DropdownBase* dropdown;
  LcdValueField* value;
  UiScale* scale;
};

// Two windows are compared pixel by pixel: one switched from graphite to cream with screen 3, one
// made with that theme from the start. Editing is off in both, because a blinking cursor could be
// caught in a different phase in each picture.
TEST(ThemeChange, EveryControlThenLooksAsIfMadeUnderTheNewTheme) {
  test::KitWindow switched({800, 560}, false, "graphite", 0);
  Page before(switched, false);
  switched.settle();
  switched.grab();  // drawn once in the old theme: what they keep from it is made
  switched.window->setTheme(themeOf("cream", 3));
  switched.settle();
  const QImage afterSwitch = switched.grab();

  test::KitWindow fresh({800, 560}, false, "cream", 3);
  Page made(fresh, false);
  fresh.settle();
  const QImage madeNew = fresh.grab();

  // The sizes must agree first: the loop takes its bounds from madeNew and reads both images at
  // the same place.
  ASSERT_EQ(afterSwitch.size(), madeNew.size());
  int differing = 0;
  for (int y = 0; y < madeNew.height(); ++y) {
    // A comparison adds 1 when true, so the total is the number of differing pixels, and a failure
    // shows how much of the page is off.
    for (int x = 0; x < madeNew.width(); ++x) differing += afterSwitch.pixel(x, y) != madeNew.pixel(x, y);
  }
  EXPECT_EQ(differing, 0);
}

// The right ink depends on what a field sits on: the page, a well, a plate or the pedal's screen.
// The colours are read directly after setTheme, without a settle, so the fields must take them
// during that call.
TEST(ThemeChange, AFieldsTextTakesTheNewInkWhereverTheFieldSits) {
  test::KitWindow window({800, 560}, false, "graphite", 0);
  Page page(window, true);
  window.settle();
  window.grab();
  window.window->setTheme(themeOf("cream", 3));
  const AppTheme& cream = *themeOf("cream", 3);
  // The search starts at the scale's child and not at the window: a widget drawn by a graphics
  // view has no parent widget, so a search from the window would not reach it.
  const QList<ZumbField*> fields = page.scale->child()->findChildren<ZumbField*>();
  // Four fields are put on the page by the constructor and the fifth belongs to the LCD value
  // field, which is editing here. Their order is the order in which they were added, and the
  // indexes below depend on it.
  ASSERT_EQ(fields.size(), 5);
  auto textOf = [](const ZumbField* f) { return f->editor()->palette().color(QPalette::Text); };
  EXPECT_EQ(textOf(fields[0]), qcolor(cream.ink)) << "near-white on cream before";
  EXPECT_EQ(textOf(fields[1]), qcolor(cream.wellInk));
  EXPECT_EQ(fields[2]->hintColor(), qcolor(cream.wellInkDim));
  EXPECT_EQ(textOf(fields[3]), qcolor(cream.ink)) << "on a plate";
  EXPECT_EQ(textOf(page.value->field()), qcolor(cream.screen.ink)) << "editing on the pedal's screen";
}

TEST(ThemeChange, AnOpenMenuAndADialogFollowTheTheme) {
  test::KitWindow window({800, 600}, false, "graphite", 0);
  Page page(window, false);
  std::function<QWidget*(ZumbDialogRoute<int>)> build = [](ZumbDialogRoute<int>) {
    auto* body = new QWidget;
    body->setMinimumHeight(2000);  // taller than the window: it scrolls
    return new ZumbDialog(body, {});
  };
  // The dialog stays open to the end of the test, so its result is not waited for. page.value
  // tells where it is opened from, and the dialog is then found under the same scaled page.
  detach(showZumbDialog<int>(build, page.value));
  window.advance(Millis(200));
  auto* dialog = page.scale->child()->findChild<ZumbDialog*>();
  ASSERT_NE(dialog, nullptr);
  ASSERT_NE(page.dropdown->menu(), nullptr);

  // The menu and the dialog were both made under graphite. Their scroll views keep a look with
  // ready colours, so the switch has to replace the thumb and track colours in what is already
  // open.
  window.window->setTheme(themeOf("cream", 0));
  const AppTheme& cream = *themeOf("cream", 0);
  EXPECT_EQ(page.dropdown->menu()->theme()->colourway.id, "cream");
  EXPECT_EQ(page.dropdown->menu()->list()->look().thumb, qcolor(cream.inkDim));
  EXPECT_EQ(dialog->scrollView()->look().thumb, qcolor(cream.inkDim));
  EXPECT_EQ(dialog->scrollView()->look().track, qcolorAt(cream.colourway.divider, 0.5));
}

}  // namespace
}  // namespace zumbralo
