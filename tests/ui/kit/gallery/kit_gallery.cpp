// Draws every control of the kit in each of its states (enabled, disabled, pressed, lit,
// selected, dimmed, menu open, editing), in an opaque dark and a translucent light colourway,
// with and without TouchTargets, and writes each sheet to a PNG file; then the same sheets under
// an open dialog and a tall one that scrolls; then sheets drawn through the UI scale whose
// colourway and screen theme were switched while they were shown.
//   zumbralo_kit_gallery [folder]      (the current folder by default)
#include <cstdio>
#include <functional>
#include <memory>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include "tests/ui/kit/gallery/gallery_knobs.h"
#include "tests/ui/kit/gallery/gallery_dialogs.h"
#include "tests/ui/kit/gallery/gallery_sheet.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/kit/fonts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/lcd_panel.h"
#include "zumbralo/ui/kit/model_origin_badge.h"
#include "zumbralo/ui/kit/touch_targets.h"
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

using namespace std::chrono_literals;

// The application shell's ground: the colourway's shell colour, its text in the theme's ink.
class Ground : public QWidget {
 public:
  // The theme is not read here: applyInk() looks it up from this widget, so Sheet calls it once
  // the ground has been placed below its AppThemeScope.
  Ground() = default;
  void applyInk() { setInk(this, qcolor(appTheme(this).ink)); }

 protected:
  // setInk() is given a colour and not a theme, so the ink must be set again after each change of
  // theme. The background needs no such step, since paintEvent() looks its colour up at every
  // paint. The event goes on to QWidget in either case.
  bool event(QEvent* event) override {
    if (event->type() == themeChangeEvent()) applyInk();
    return QWidget::event(event);
  }
  void paintEvent(QPaintEvent*) override {
    // The painter is a temporary that ends with this statement, so nothing is left painting on the
    // widget afterwards.
    QPainter(this).fillRect(rect(), qcolor(BrowserBarColours::of(appTheme(this).colourway).top));
  }
};

// A footswitch face on its own, lit or not, with room for its glow.
class FacePreview : public QWidget {
 public:
  // The face is 120 by 44 and starts at (15, 15), which leaves 15 pixels for the glow on every
  // side: 15 + 120 + 15 = 150 and 15 + 44 + 15 = 74. A change of the face's size in paintEvent()
  // needs a change here too.
  FacePreview(bool lit, bool pressed) : lit_(lit), pressed_(pressed) { setFixedSize(150, 74); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const FootswitchPainter face = FootswitchPainter::fs(appTheme(this), lit_, pressed_);
    p.translate(15, 15);
    // The glow goes first so that the face is painted over its middle and only the part around the
    // face stays in view.
    face.paintGlow(p, {120, 44}, blur_);
    face.paintFace(p, {120, 44});
  }

 private:
  bool lit_, pressed_;
  // Kept with the widget and not made in paintEvent(), so that a blurred layer drawn once can be
  // used again by later paints of the same size.
  BlurCache blur_;
};

// Gives a control the colours its owner takes from the theme, and again after a change of theme,
// as a view of the application passes its controls the theme's colours when it is rebuilt.
template <typename W>
W* themed(W* control, const AppTheme& now, std::function<void(W*, const AppTheme&)> give) {
  // Overrides one virtual method and has no signals or slots, so it needs no Q_OBJECT, which a
  // class local to a function template could not have.
  class Follower : public QObject {
   public:
    // The control is the parent, so the follower is deleted along with it and no caller has to
    // keep the pointer.
    Follower(W* control, std::function<void(W*, const AppTheme&)> give) : QObject(control), give_(std::move(give)) {
      control->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
      // The filter is installed on this one control alone, which makes the cast of the watched
      // object to W valid. Here the theme is looked up from the control itself, which by now has
      // its place in the window. Returning false lets the control handle the event too.
      if (event->type() == themeChangeEvent()) give_(static_cast<W*>(watched), appTheme(static_cast<QWidget*>(watched)));
      return false;
    }

   private:
    std::function<void(W*, const AppTheme&)> give_;
  };
  // The first colours come from the theme passed in, as the control has no parent yet from which
  // one could be found. This call must stay ahead of the next line, which moves `give` away.
  give(control, now);
  new Follower(control, std::move(give));
  return control;
}

// The format is set to plain text because a QLabel otherwise guesses, and would render a text that
// looks like markup instead of showing it as written.
QLabel* caption(const QString& text, int size = 11) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setFont(kitLabelFont(size, 500, 0.6));
  return label;
}

// A control above the name of the state it shows.
QWidget* specimen(QWidget* control, const QString& state) {
  // The box is returned without a parent; it gets one when the caller adds it to a row. The left
  // alignment keeps the control at its own width, where it would otherwise be stretched to the
  // width of a longer caption.
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(6, 6, 6, 2);
  column->setSpacing(4);
  column->addWidget(control, 0, Qt::AlignLeft | Qt::AlignVCenter);
  column->addWidget(caption(state, 10), 0, Qt::AlignLeft);
  return box;
}

// One window of the gallery on a clock of its own that moves only in settle(). The calls have an
// order: the constructor builds the frame, row() adds lines, finish() sizes and shows the window,
// and save() settles it and writes the picture. Steps that need shown widgets, such as mouse
// presses or opening a menu, belong between finish() and save().
class Sheet {
 public:
  // `scaled`: drawn through a UiScale, as the application draws; `title` replaces the one made
  // from the colourway.
  Sheet(const char* colourway, bool touch, bool scaled = false, QString title = {})
      : clock_(std::make_shared<VirtualClock>()),
        scope_(AppTheme::of(PedalColourway::byId(colourway), ScreenTheme::byId(0))) {
    auto* ground = new Ground;
    // The two arms have unrelated pointer types, so one is cast to QWidget* to give the
    // conditional a common type. The tree is built from the inside out: ground, touch targets if
    // asked for, clock scope, UI scale if asked for, and the theme scope as the window.
    auto* inner = touch ? static_cast<QWidget*>(new TouchTargets(ground)) : ground;
    QWidget* clockScope = new ClockScope(clock_, inner);
    auto* top = new QVBoxLayout(&scope_);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(scaled ? new UiScale(clockScope) : clockScope);
    // The rows are laid out on the ground itself, not on one of the wrappers, so all controls lie
    // below the clock and theme scopes. anyContent() relies on this as well.
    rows_ = new QVBoxLayout(ground);
    rows_->setContentsMargins(24, 16, 24, 16);
    rows_->setSpacing(4);
    // Only an empty title is replaced. For a desktop sheet the result is the colourway's name, a
    // dash and "desktop".
    if (title.isEmpty()) {
      title = QString("%1 — %2").arg(QString::fromStdString(appTheme(&scope_).colourway.name),
                                     touch ? "TouchTargets" : "desktop");
    }
    rows_->addWidget(caption(title, 14));
    // Comes after the ground has been put below scope_, since the lookup of the ink starts from
    // the ground.
    ground->applyInk();
  }

  // Returns the line for the caller to fill from left to right. The callers end it with a stretch
  // so that spare width gathers there and does not spread the specimens apart. rows_ owns the
  // line.
  QHBoxLayout* row(const QString& name) {
    rows_->addSpacing(6);
    rows_->addWidget(caption(name.toUpper(), 12));
    auto* line = new QHBoxLayout;
    line->setSpacing(10);
    rows_->addLayout(line);
    return line;
  }

  // Called once, after the last row: the stretch takes up the height left over, so the rows stay
  // packed at the top. Events are processed so that the window is laid out and shown before any
  // step presses or opens something in it.
  void finish(QSize size) {
    rows_->addStretch(1);
    scope_.resize(size);
    scope_.show();
    QCoreApplication::processEvents();
  }

  void settle() {
    // A second of virtual time passes at once, without waiting, to carry running transitions
    // forward before the picture is taken.
    clock_->advance(1s);
    // Widgets given up with deleteLater() are flushed explicitly, as processEvents() by itself may
    // leave such deletions queued. They would otherwise still be there when the window is grabbed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }

  // Settles first, so a caller may change something and save straight away. A failed write is
  // printed and returned, and does not stop the run.
  bool save(const QString& path) {
    settle();
    const bool ok = scope_.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
  }

  AppThemeScope& window() { return scope_; }
  // The parent widget of a layout is the widget it is set on, here the ground. It serves as the
  // context from which a dialog is opened.
  QWidget* anyContent() { return rows_->parentWidget(); }

 private:
  std::shared_ptr<VirtualClock> clock_;
  // Held by value as the root of the tree, so the end of the sheet deletes every widget placed
  // below it. Being declared after clock_, it goes first, and the clock is still there while the
  // widgets are destroyed.
  AppThemeScope scope_;
  QVBoxLayout* rows_;
};

ZumbButton* button(const QString& label, bool enabled, bool footswitch, double height = 44, double minWidth = 104) {
  // A button is disabled by giving it no action. The std::function is spelled out because a lambda
  // and nullptr have no common type for the conditional.
  return new ZumbButton({.label = label, .onPressed = enabled ? std::function<void()>([] {}) : nullptr,
                         .height = height, .minWidth = minWidth, .footswitch = footswitch});
}

ZumbDropdownParams<int> presetSlots(int value, bool enabled) {
  ZumbDropdownParams<int> params;
  params.alignRight = true;
  // Slots count from 1 and are padded to two digits, so 7 reads P07 and 50 reads P50. The item's
  // value is the slot number itself, not its index in the list.
  for (int i = 1; i <= 50; ++i) params.items.push_back({QString("P%1").arg(i, 2, 10, QChar('0')), i});
  params.value = value;
  params.onChanged = [](int) {};
  params.width = 110;
  params.enabled = enabled;
  return params;
}

enum class Kind { usb, ble };
enum class Mode { dry, wet, reamp };

// Adds one row for each family of controls. States that cannot be set up before the window is
// shown are queued in `afterShow`, which the caller runs after finish(). The queued steps hold
// plain pointers to widgets of the sheet, so they must run while the sheet is alive.
void fill(Sheet& sheet, std::vector<std::function<void()>>& afterShow) {
  {
    auto* line = sheet.row("Buttons");
    auto* pressedPlain = button("Rescan", true, false);
    auto* pressedFs = button("Save", true, true);
    line->addWidget(specimen(button("Cancel", true, false), "plain"));
    line->addWidget(specimen(pressedPlain, "plain, pressed"));
    line->addWidget(specimen(button("Rescan", false, false), "plain, disabled"));
    line->addWidget(specimen(button("Save", true, true), "footswitch"));
    line->addWidget(specimen(pressedFs, "footswitch, pressed"));
    line->addWidget(specimen(button("Save", false, true), "footswitch, disabled"));
    line->addWidget(specimen(button("Reset to factory settings", true, false, 36, 0), "height 36, long"));
    // A label with tags and an ampersand, which Qt's text widgets can take for rich text and a
    // shortcut mark, shows whether the button draws it as typed.
    line->addWidget(specimen(button("<b>A&B</b>", true, false, 30, 0), "height 30, plain text"));
    line->addStretch(1);
    // Presses without a release, so both buttons are still held down when the sheet is saved.
    afterShow.push_back([pressedPlain, pressedFs] {
      QTest::mousePress(pressedPlain, Qt::LeftButton, {}, {10, 10});
      QTest::mousePress(pressedFs, Qt::LeftButton, {}, {10, 10});
    });
  }
  {
    auto* line = sheet.row("Footswitch faces, icon buttons, LEDs, grips, spinners");
    line->addWidget(specimen(new FacePreview(true, false), "lit"));
    line->addWidget(specimen(new FacePreview(true, true), "lit, pressed"));
    line->addWidget(specimen(new ZumbIconButton({.icon = "close", .onPressed = [] {}, .size = 22, .semanticLabel = "Close"}), "icon"));
    line->addWidget(specimen(new ZumbIconButton({.icon = "close", .onPressed = nullptr, .size = 22}), "icon, disabled"));
    // Looked up from the window because the new controls have no parent yet. The reference is used
    // only while this row is built.
    const AppTheme& now = appTheme(&sheet.window());
    // The template argument has to be written out: W cannot be deduced from a lambda passed for a
    // std::function. The button starts with empty params, and themed() fills them in before it
    // returns.
    line->addWidget(specimen(themed<ZumbIconButton>(new ZumbIconButton({}), now,
                                                    [](ZumbIconButton* b, const AppTheme& t) {
                                                      b->setParams({.icon = "minimize", .onPressed = [] {}, .size = 22,
                                                                    .color = qcolor(t.accent)});
                                                    }),
                             "icon, coloured"));
    auto led = [&now](bool on, bool enabled) {
      // `on` and `enabled` are captured by value, since the inner lambda is kept for later changes
      // of theme, long after this call has returned.
      return themed<LedButton>(new LedButton({}), now, [on, enabled](LedButton* b, const AppTheme& t) {
        b->setParams({.on = on, .onTap = enabled ? std::function<void()>([] {}) : nullptr, .color = qcolor(t.ledOn)});
      });
    };
    line->addWidget(specimen(led(true, true), "LED lit"));
    line->addWidget(specimen(led(false, true), "LED off"));
    line->addWidget(specimen(led(true, false), "lit, no action"));
    line->addWidget(specimen(led(false, false), "off, no action"));
    line->addWidget(specimen(themed<DragGrip>(new DragGrip(true, Qt::white), now,
                                              [](DragGrip* g, const AppTheme& t) { g->setLook(true, qcolor(t.inkDim)); }),
                             "grip"));
    line->addWidget(specimen(new DragGrip(false, Qt::white), "grip, hidden"));
    line->addWidget(specimen(new ZumbSpinner(16), "16"));
    line->addWidget(specimen(new ZumbSpinner(26), "26"));
    line->addStretch(1);
  }
  {
    auto* line = sheet.row("Surfaces and wells");
    for (int elevation : {0, 1, 2}) {
      auto* surface = new ZumbSurface(caption(QString("Plate, elevation %1").arg(elevation), 13),
                                      {.padding = {10, 8, 8, 8}, .radius = 13, .elevation = elevation});
      surface->setFixedSize(170, 56);
      line->addWidget(specimen(surface, QString("elevation %1").arg(elevation)));
    }
    // An empty strip colour leaves the strip out; the banner below is the same kind of well with
    // one.
    auto* well = new ZumbRecess(caption("Well", 13), {.radius = 8, .padding = {12, 8, 8, 8}, .stripColor = std::nullopt});
    well->setFixedSize(150, 48);
    line->addWidget(specimen(well, "well"));
    auto* banner = themed<ZumbRecess>(new ZumbRecess(caption("Well with a strip", 13), {}), appTheme(&sheet.window()),
                                      [](ZumbRecess* r, const AppTheme& t) {
                                        r->setParams({.radius = 10, .padding = {14, 8, 8, 8}, .stripColor = qcolor(t.selectFill)});
                                      });
    banner->setFixedSize(170, 48);
    line->addWidget(specimen(banner, "strip"));
    auto* toggleCell = new PanelCell(new ZumbToggle({.value = true, .onChanged = [](bool) {}, .height = 40}),
                                     {.label = "Reamp", .height = 60, .sidePadding = 8});
    line->addWidget(specimen(toggleCell, "panel cell"));
    line->addStretch(1);
  }
  {
    auto* line = sheet.row("Dropdowns");
    auto* open = new ZumbDropdown<int>(presetSlots(24, true));
    line->addWidget(specimen(new ZumbDropdown<int>(presetSlots(3, true)), "value"));
    line->addWidget(specimen(new ZumbDropdown<int>(presetSlots(3, false)), "disabled"));
    // Built from the usual params and then changed: clearing the width drops the fixed 110, so the
    // compact form is not held to it.
    auto compact = presetSlots(7, true);
    compact.compact = true;
    compact.width = std::nullopt;
    compact.height = 32;
    line->addWidget(specimen(new ZumbDropdown<int>(compact), "compact"));
    ZumbDropdownParams<ModelOrigin> models;
    models.items = {{"Crunch Box", ModelOrigin::cinderVane}, {"Orange Slice", ModelOrigin::emberCrate},
                    {"Teal Drive of a very long and wordy name", ModelOrigin::torvane2}, {"Qor Fuzz", ModelOrigin::qor}};
    models.value = ModelOrigin::torvane2;
    models.onChanged = [](ModelOrigin) {};
    models.multiline = true;
    models.width = 240;
    models.badgeWidth = 46;
    // Each entry is a function that makes a new badge whenever it is called, with the origin
    // captured by value. cinderVane has no entry, so the list also holds an item without a badge.
    for (auto origin : {ModelOrigin::emberCrate, ModelOrigin::torvane2, ModelOrigin::qor}) {
      models.badges[origin] = [origin] { return new ModelOriginBadge(origin); };
    }
    line->addWidget(specimen(new ZumbDropdown<ModelOrigin>(models), "multiline, badge"));
    for (bool enabled : {true, false}) {
      auto custom = presetSlots(5, enabled);
      // The builder is told whether the menu is open and is handed the action that opens or closes
      // it; the arrow follows the first, the button calls the second. The same builder serves both
      // passes, which differ only in the `enabled` param.
      custom.triggerBuilder = [](bool menuOpen, std::function<void()> toggle) -> QWidget* {
        return new ZumbButton({.label = menuOpen ? "Sounds \u25B4" : "Sounds \u25BE", .onPressed = std::move(toggle),
                               .height = 32, .minWidth = 96});
      };
      line->addWidget(specimen(new ZumbDropdown<int>(custom), enabled ? "own trigger" : "own trigger, disabled"));
    }
    for (bool enabled : {true, false}) {
      auto custom = presetSlots(5, enabled);
      custom.triggerBuilder = [](bool, std::function<void()> toggle) -> QWidget* {
        auto* box = new QWidget;
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        // The action is copied into both buttons. Moving it into the first would leave the second
        // without one.
        row->addWidget(new ZumbButton({.label = "A", .onPressed = toggle, .height = 30, .minWidth = 40}));
        row->addWidget(new ZumbButton({.label = "B", .onPressed = toggle, .height = 30, .minWidth = 40}));
        return box;
      };
      line->addWidget(specimen(new ZumbDropdown<int>(custom), enabled ? "own trigger of two" : "own trigger of two, disabled"));
    }
    // At the far right, where its menu covers nothing else.
    line->addStretch(1);
    line->addWidget(specimen(open, "menu open"));
    // Queued, because the menu is opened over a window that is already shown.
    afterShow.push_back([open] { open->toggle(); });
  }
  {
    auto* line = sheet.row("Segmented selectors and switches");
    ZumbSegmentedParams<Kind> kinds{.value = Kind::usb, .segments = {{"USB", Kind::usb}, {"BLE", Kind::ble}},
                                    .onChanged = [](Kind) {}, .height = 36};
    line->addWidget(specimen(new ZumbSegmented<Kind>(kinds), "selected"));
    ZumbSegmentedParams<Mode> modes{.value = Mode::wet,
                                    .segments = {{"Dry", Mode::dry}, {"Wet", Mode::wet}, {"Reamp", Mode::reamp}},
                                    .onChanged = [](Mode) {},
                                    .height = 34,
                                    .disabledValues = {Mode::reamp}};
    line->addWidget(specimen(new ZumbSegmented<Mode>(modes), "REAMP dimmed"));
    // Without onChanged the whole selector is disabled, while `disabledValues` in the row above it
    // dims a single segment of a selector that still works.
    modes.onChanged = nullptr;
    line->addWidget(specimen(new ZumbSegmented<Mode>(modes), "disabled"));
    // Each tuple is on, enabled and height. The caption is put together from it, so {true, false,
    // 26.0} reads "on, disabled, 26".
    for (auto [on, enabled, height] : {std::tuple{true, true, 26.0}, std::tuple{false, true, 26.0},
                                       std::tuple{true, false, 26.0}, std::tuple{false, false, 26.0},
                                       std::tuple{true, true, 18.0}, std::tuple{true, true, 40.0}}) {
      auto* toggle = new ZumbToggle({.value = on, .onChanged = enabled ? std::function<void(bool)>([](bool) {}) : nullptr,
                                     .height = height});
      line->addWidget(specimen(toggle, QString("%1%2, %3").arg(on ? "on" : "off").arg(enabled ? "" : ", disabled").arg(height)));
    }
    line->addStretch(1);
  }
  // The fields are given pointers to these and live on after this function returns, so the
  // controllers are static. All sheets share them, and setting the texts again on each call
  // changes nothing. `empty` and `search` get no text, which is what lets their fields show the
  // hint.
  static TextEditingController empty, named, search, editing;
  named.setText("Bar Roma");
  editing.setText("Lead 2");
  {
    auto* line = sheet.row("Fields");
    auto field = [](TextEditingController* c, bool recessed, const char* hint, double width) {
      // The text set above, "Bar Roma", has 8 characters and so fits the limit of 10.
      auto* f = new ZumbField({.controller = c, .maxLength = 10, .hint = QString(hint), .recessed = recessed});
      f->setFixedWidth(static_cast<int>(width));
      return f;
    };
    line->addWidget(specimen(field(&empty, false, "Name", 150), "hint"));
    line->addWidget(specimen(field(&named, false, "Name", 150), "text"));
    line->addWidget(specimen(field(&search, true, "Search presets", 180), "well, hint"));
    line->addWidget(specimen(field(&named, true, "Name", 150), "well, text"));
    line->addStretch(1);
  }
  {
    auto* line = sheet.row("LCD panels, badges and marks");
    auto text = [](const QString& t) {
      auto* label = new QLabel(t);
      label->setTextFormat(Qt::PlainText);
      return label;
    };
    line->addWidget(specimen(new LcdPanel(text("P07  Bar Roma"), {.padding = {10, 6, 10, 6}, .radius = 6, .bezel = 7, .glow = true}),
                             "bezel 7, glow"));
    line->addWidget(specimen(new LcdPanel(text("120.0 BPM"), {.padding = {12, 8, 12, 8}, .radius = 12, .bezel = 0, .glow = true}),
                             "glow"));
    line->addWidget(specimen(new LcdReadout(text("-12 dB")), "readout"));
    line->addWidget(specimen(new LcdValueField({.value = 42, .min = 0, .max = 100, .onChanged = [](int) {}}), "value"));
    auto* editingField = new LcdValueField({.value = 42, .min = 0, .max = 100, .onChanged = [](int) {}});
    editingField->setFixedWidth(60);
    line->addWidget(specimen(editingField, "editing"));
    auto* decorated = new LcdValueField({.decoration = [](QPainter& p, const QRectF& box) {
                                                  p.setPen(QColor(255, 255, 255, 60));
                                                  p.setBrush(QColor(10, 10, 12));
                                                  // The half-pixel inset puts the one-pixel outline on
                                                  // whole pixels and keeps it inside the box.
                                                  p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
                                                },
                                                .height = 30, .value = 7, .onChanged = [](int) {}, .editable = false});
    decorated->setFixedWidth(56);  // its owner gives the decorated box its width
    line->addWidget(specimen(decorated, "decorated, fixed"));
    for (auto origin : {ModelOrigin::cinderVane, ModelOrigin::emberCrate, ModelOrigin::torvane2, ModelOrigin::qor}) {
      line->addWidget(specimen(new ModelOriginBadge(origin), "compact"));
    }
    line->addWidget(specimen(new ModelOriginBadge(ModelOrigin::qor, QString("Custom implemented by Qor")), "large"));
    auto* block = new ZumbSurface(caption("DLY", 13), {.padding = {8, 8, 8, 8}, .radius = 10, .elevation = 1});
    block->setFixedSize(64, 44);
    line->addWidget(specimen(new ForcedOffCross(block, 9, 3), "forced off"));
    line->addStretch(1);
    // The editor is opened first and its text replaced afterwards; 87 in place of 42 tells this
    // field apart from the plain one next to it.
    afterShow.push_back([editingField] {
      editingField->startEdit();
      editingField->controller().setText("87");
    });
  }
  {
    auto* line = sheet.row("Dialog frame");
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    auto* title = caption("Save preset", 20);
    column->addWidget(title);
    column->addWidget(caption("The name goes to the pedal as typed.", 13));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(button("Cancel", true, false));
    buttons->addWidget(button("Save", true, true));
    column->addLayout(buttons);
    // The frame is used here as an ordinary widget, without a route or a layer behind it. Its box
    // is 560 wide, so it is the limit of 420 that decides the width of the dialog.
    auto* frame = new ZumbDialog(body, {.maxWidth = 420, .padding = {24, 22, 24, 18}});
    frame->setFixedSize(560, 210);
    line->addWidget(specimen(frame, "frame, 420 wide"));
    line->addStretch(1);
  }
}

// The route is taken and captured by value, so the button can still answer the dialog with 1 after
// this function has returned.
QWidget* tallContent(ZumbDialogRoute<int> route) {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(caption("A tall dialog", 20));
  for (int i = 1; i <= 70; ++i) column->addWidget(caption(QString("Line %1 of a dialog taller than the window").arg(i), 14));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(new ZumbButton({.label = "OK", .onPressed = [route] { route.pop(1); }, .height = 44,
                                     .minWidth = 104, .footswitch = true}));
  column->addLayout(buttons);
  return body;
}

bool drawSheet(const char* colourway, bool touch, const QString& folder) {
  Sheet sheet(colourway, touch);
  std::vector<std::function<void()>> afterShow;
  fill(sheet, afterShow);
  // The window of the touch sheet is made 80 pixels taller than the desktop one.
  sheet.finish({1480, touch ? 1180 : 1100});
  // Must follow finish(): the steps press, open and edit widgets that have to be on screen.
  for (auto& step : afterShow) step();
  // Gives for example kit-gallery-graphite-touch.png, and for the desktop sheet
  // kit-gallery-graphite.png and kit-gallery-graphite-dialog.png.
  const QString name = QString("kit-gallery-%1%2").arg(colourway, touch ? "-touch" : "");
  bool ok = sheet.save(QDir(folder).filePath(name + ".png"));
  if (touch) return ok;
  // The same sheet under a dialog that must be answered and is taller than the window: it keeps
  // within the window and scrolls.
  std::function<QWidget*(ZumbDialogRoute<int>)> tall = [](ZumbDialogRoute<int> route) {
    return new ZumbDialog(tallContent(route), {.maxWidth = 480, .padding = {24, 22, 24, 18}});
  };
  // The task is detached since nobody waits for an answer: the dialog is never closed and is still
  // open when the sheet is destroyed at the end of this function.
  detach(showZumbDialog<int>(tall, sheet.anyContent(), {.barrierDismissible = false}));
  // save() stands on the left of && so that it runs even if the first picture could not be
  // written.
  ok = sheet.save(QDir(folder).filePath(name + "-dialog.png")) && ok;
  return ok;
}

// Every control made and drawn in one theme, then switched to another while shown, through the
// UI scale: each must look as it would have been made in the new one.
bool drawSwitchedSheet(const char* from, const char* to, int screen, const QString& folder) {
  const auto target = AppTheme::of(PedalColourway::byId(to), ScreenTheme::byId(screen));
  // The title is passed in because the one made by the constructor would name only the colourway
  // the sheet starts in.
  Sheet sheet(from, false, true,
              QString("%1, switched to %2 and screen theme %3 while shown — through the UI scale")
                  .arg(QString::fromStdString(PedalColourway::byId(from).name), QString::fromStdString(target->colourway.name))
                  .arg(screen));
  std::vector<std::function<void()>> afterShow;
  fill(sheet, afterShow);
  sheet.finish({1480, 1100});
  for (auto& step : afterShow) step();
  // Settling and grabbing before the switch matters: whatever a control keeps from its first
  // drawing is then in place, and a control that fails to renew it shows the old colours in the
  // saved picture.
  sheet.settle();
  sheet.window().grab();  // drawn once in the first theme
  // Replaces the theme of the living window; no control is built again. The followers made by
  // themed() and the ground take their new colours from the change event, and save() settles the
  // window before it draws.
  sheet.window().setTheme(target);
  return sheet.save(QDir(folder).filePath(QString("kit-gallery-switched-%1-to-%2.png").arg(from, to)));
}

}  // namespace
}  // namespace zumbralo

namespace zumbralo {
bool drawAmpFacesGallery(const QString& folder);
// Defined in gallery_tap_tempo.cpp and declared here by hand, so a change of its parameters has to
// be made in both places or the program does not link.
bool drawTapTempoSheets(const QString& folder);
}  // namespace zumbralo

int main(int argc, char** argv) {
  // Each call stands before `&& ok`, so one failed sheet does not keep the later ones from being
  // drawn, yet the result is false if any of them failed.
  return zumbralo::gallery::runSheets(argc, argv, [](const QString& folder) {
    bool ok = true;
    for (const char* colourway : {"graphite", "clear-white"}) {
      for (bool touch : {false, true}) ok = zumbralo::drawSheet(colourway, touch, folder) && ok;
    }
    // Changes the colourway and the screen theme together, from 0, where every sheet starts, to 3.
    ok = zumbralo::drawSwitchedSheet("graphite", "cream", 3, folder) && ok;
    // Changes the colourway alone, from the translucent to the opaque one, as the screen theme
    // stays at 0.
    ok = zumbralo::drawSwitchedSheet("clear-white", "graphite", 0, folder) && ok;
    ok = zumbralo::drawAmpFacesGallery(folder) && ok;
    ok = zumbralo::drawKnobSheets(folder) && ok;
    ok = zumbralo::drawTapTempoSheets(folder) && ok;
    ok = zumbralo::drawDialogSheets(folder) && ok;
    return ok;
  });
}
