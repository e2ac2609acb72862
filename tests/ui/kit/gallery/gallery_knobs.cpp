// Knobs in each of their states on every colourway's face: plain, disabled, with a display, with
// the scene rings and chips (either scene shown, stale), with an EXP mark (plain, pending, beside
// scenes); then the callers' sizes, typed entry and a glide caught mid-way.
#include "tests/ui/kit/gallery/gallery_knobs.h"

#include <cstdio>
#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include "zumbralo/runtime/clock.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/knob_control.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// A pedal's face in the scope's colourway, its text in the theme's ink.
class Face : public QWidget {
 protected:
  // The brush is built from the widget's current rectangle at each paint, so the gradient spans
  // the whole face whatever size the layout gives it.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), gradientIn(appTheme(this).faceGradient, QRectF(rect())));
  }
};

// The ink goes into the palette once, here, so a label keeps the colour of the theme it was made
// with. Plain text format stops Qt from reading a caption as rich text.
QLabel* caption(const QString& text, const AppTheme& theme, int size = 10) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setFont(kitLabelFont(size, 500, 0.6));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, qcolor(theme.ink));
  label->setPalette(palette);
  return label;
}

// The empty onChanged is a placeholder: owned() replaces it with one that stores the value.
KnobControl::Params knob(double value, const QString& label, double size = 72) {
  return {.value = value, .min = 0, .max = 100, .step = 1, .label = label, .onChanged = [](double) {}, .size = size};
}

// A knob whose owner keeps its value, as the application's views do.
KnobControl* owned(KnobControl::Params params) {
  // The control is built from params before they are moved into the shared copy; the other way
  // round it would get moved-from fields.
  auto* control = new KnobControl(params);
  auto kept = std::make_shared<KnobControl::Params>(std::move(params));
  // The value is stored before the whole set is handed back, so the knob is redrawn from what its
  // owner now holds.
  kept->onChanged = [control, kept](double v) {
    kept->value = v;
    control->setParams(*kept);
  };
  // The control still has the callback it was built with; this second call installs the storing
  // one.
  control->setParams(*kept);
  return control;
}

// Maps the knob's 0 to 100 onto -12 to +12 dB, and back for typed text. The treble specimen's 75
// gives 75 * 0.24 - 12 = 6, shown as "6.0 dB"; typing 6 gives 18 / 0.24 = 75. Both formulas must
// stay inverses, or a typed number would land on another value.
const KnobDisplay& decibels() {
  static const KnobDisplay display{.toDisplay = [](double v) { return v * 0.24 - 12; },
                                   .fromDisplay = [](double x) { return (x + 12) / 0.24; },
                                   .text = [](double v) {
                                     return QString("%1 dB").arg(v * 0.24 - 12, 0, 'f', 1).toStdString();
                                   },
                                   .decimals = 1};
  return display;
}

// The order of the entries is the order of the knobs from left to right in every colourway's row.
std::vector<std::pair<QString, KnobControl::Params>> states() {
  std::vector<std::pair<QString, KnobControl::Params>> out;
  out.emplace_back("plain", knob(35, "Gain"));
  KnobControl::Params disabled = knob(60, "Level");
  disabled.enabled = false;
  out.emplace_back("disabled", disabled);
  KnobControl::Params display = knob(75, "Treble");
  display.display = decibels();
  out.emplace_back("display", display);
  KnobControl::Params unit = knob(20, "Mix");
  unit.unit = "%";
  unit.reserveSceneRow = true;
  out.emplace_back("unit, scene row", unit);
  KnobControl::Params one = knob(40, "Drive");
  // The empty sc2 leaves scene 2 without a value of its own; the next specimen does the same for
  // scene 1.
  one.scenes = KnobScenes{.active = 1, .base = 40, .sc1 = 80, .sc2 = std::nullopt, .stale = false};
  out.emplace_back("scene 1 shown", one);
  KnobControl::Params two = knob(62, "Drive");
  two.scenes = KnobScenes{.active = 2, .base = 50, .sc1 = std::nullopt, .sc2 = 62, .stale = false};
  out.emplace_back("scene 2 shown", two);
  KnobControl::Params stale = knob(50, "Drive");
  stale.scenes = KnobScenes{.active = 1, .base = 50, .sc1 = 25, .sc2 = 90, .stale = true};
  out.emplace_back("scenes stale", stale);
  KnobControl::Params exp = knob(70, "Volume");
  exp.pedalMark = KnobPedalMark{.colour = Colour(0xFFFFC83D), .letter = "A", .onTap = [] {}};
  out.emplace_back("EXP A", exp);
  KnobControl::Params pending = knob(30, "Volume");
  // Unlike the other two marks, the pending one is given no onTap.
  pending.pedalMark = KnobPedalMark{.colour = Colour(0xFF4FD1FF), .letter = "B", .pending = true};
  out.emplace_back("EXP B pending", pending);
  KnobControl::Params both = knob(45, "Delay");
  both.pedalMark = KnobPedalMark{.colour = Colour(0xFFB78CFF), .letter = "C", .onTap = [] {}};
  both.scenes = KnobScenes{.active = 2, .base = 45, .sc1 = 10, .sc2 = 95, .stale = false};
  out.emplace_back("EXP C with scenes", both);
  return out;
}

// One row of specimens on a face of `colourway`.
QWidget* colourwayRow(const PedalColourway& colourway, const std::vector<std::pair<QString, KnobControl::Params>>& specimens,
                      std::vector<KnobControl*>* made = nullptr) {
  // The scope comes first because the captions below take their ink from its theme.
  auto* scope = new AppThemeScope(AppTheme::of(colourway, ScreenTheme::byId(0)));
  auto* face = new Face;
  auto* top = new QVBoxLayout(scope);
  top->setContentsMargins(0, 0, 0, 0);
  top->addWidget(face);
  const AppTheme& theme = *scope->theme();
  auto* column = new QVBoxLayout(face);
  column->setContentsMargins(16, 8, 16, 8);
  column->addWidget(caption(QString::fromStdString(colourway.name).toUpper(), theme, 12));
  auto* row = new QHBoxLayout;
  row->setSpacing(14);
  column->addLayout(row);
  for (const auto& [name, params] : specimens) {
    auto* cell = new QVBoxLayout;
    cell->setSpacing(0);
    KnobControl* control = owned(params);
    // Knobs are appended in specimen order, row after row, which lets a caller find one by row *
    // specimens per row + column.
    if (made) made->push_back(control);
    // Bottom alignment keeps a small knob next to its caption when a larger one makes the row
    // taller.
    cell->addWidget(control, 0, Qt::AlignHCenter | Qt::AlignBottom);
    cell->addWidget(caption(name, theme), 0, Qt::AlignHCenter);
    row->addLayout(cell);
  }
  row->addStretch(1);
  return scope;
}

// A window of rows on one virtual clock, so time passes only when a caller advances it. Call add()
// for each row, then show(), then move the clock, then save().
class KnobSheet {
 public:
  KnobSheet() : clock_(std::make_shared<VirtualClock>()) {
    auto* scope = new ClockScope(clock_);
    auto* top = new QVBoxLayout(&window_);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(scope);
    rows_ = new QVBoxLayout(scope);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
  }
  void add(QWidget* row) { rows_->addWidget(row); }
  void show(QSize size) {
    // The stretch takes the spare height below the rows; a row added after this would sit beneath
    // it.
    rows_->addStretch(1);
    window_.resize(size);
    window_.show();
    QCoreApplication::processEvents();
  }
  VirtualClock& clock() { return *clock_; }
  bool save(const QString& path) {
    // processEvents() alone leaves deferred deletions waiting when no event loop runs, so they are
    // sent explicitly before the grab.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    const bool ok = window_.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
  }

 private:
  std::shared_ptr<VirtualClock> clock_;
  // This theme covers the window itself; each row brings a scope with its own colourway.
  AppThemeScope window_{AppTheme::of(PedalColourway::byId("graphite"), ScreenTheme::byId(0))};
  QVBoxLayout* rows_;
};

bool drawColourways(const QString& folder) {
  KnobSheet sheet;
  const auto specimens = states();
  for (const PedalColourway& colourway : PedalColourway::all()) sheet.add(colourwayRow(colourway, specimens));
  // The height is fixed at 7 * 196 = 1372 px and does not follow the number of rows added above.
  sheet.show({1400, 7 * 196});
  sheet.clock().advance(1s);
  return sheet.save(QDir(folder).filePath("knobs-colourways.png"));
}

// The callers' sizes, a knob in typed entry, one mid-glide and one in a taller screen theme.
bool drawSizes(const QString& folder) {
  KnobSheet sheet;
  std::vector<std::pair<QString, KnobControl::Params>> sizes;
  for (double size : {64.0, 72.0, 84.0, 120.0}) {
    // The 120 px knob stands at its maximum, 100, and the smaller ones at 55.
    KnobControl::Params p = knob(size == 120 ? 100 : 55, "Size " + QString::number(size), size);
    p.scenes = KnobScenes{.active = 1, .base = 55, .sc1 = 20, .sc2 = std::nullopt, .stale = false};
    p.pedalMark = KnobPedalMark{.colour = Colour(0xFFFF7A59), .letter = "D", .onTap = [] {}};
    sizes.emplace_back(QString("%1 px").arg(size), p);
  }
  // The four sizes take columns 0 to 3, so this knob is column 4 and the gliding one column 5. The
  // indexes below rely on that: with six per row, the second row's glide is made[1 * 6 + 5], the
  // twelfth knob.
  sizes.emplace_back("typing", knob(42, "Edit"));
  sizes.emplace_back("gliding", knob(0, "Glide"));
  std::vector<KnobControl*> made;
  for (const char* id : {"graphite", "cream"}) sheet.add(colourwayRow(PedalColourway::byId(id), sizes, &made));
  sheet.show({1000, 2 * 290});
  const std::size_t perRow = sizes.size();
  // Two values from outside 100 ms apart, caught 48 ms into the glide between them.
  for (int value : {10, 90}) {
    for (std::size_t row = 0; row < 2; ++row) {
      KnobControl* glide = made[row * perRow + 5];
      KnobControl::Params p = glide->params();
      p.value = value;
      glide->setParams(p);
    }
    // Both rows get 10 before the clock moves, and no time passes after 90 until the last advance,
    // so the two glides are caught at the same point.
    if (value == 10) sheet.clock().advance(100ms);
  }
  for (std::size_t row = 0; row < 2; ++row) made[row * perRow + 4]->startEdit();
  // save() does not move the virtual clock, so the picture shows exactly this moment.
  sheet.clock().advance(48ms);
  return sheet.save(QDir(folder).filePath("knobs-sizes.png"));
}

}  // namespace

bool drawKnobSheets(const QString& folder) {
  bool ok = drawColourways(folder);
  // Drawing stands before "&& ok" so that the second sheet is still written when the first one
  // failed.
  ok = drawSizes(folder) && ok;
  return ok;
}

}  // namespace zumbralo
