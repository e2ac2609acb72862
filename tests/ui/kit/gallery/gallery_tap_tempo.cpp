// The tap-tempo control's sheets of the gallery: the wide row (lit on a beat, resting, asking for
// more than the delay allows, disabled) and the compact phone row (enabled, disabled), in a dark
// opaque, a light translucent and the purple colourway, each with two of the delay block's own cells beside it.
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "zumbralo/runtime/clock.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/knob_control.h"
#include "zumbralo/ui/kit/tap_tempo_control.h"
#include "zumbralo/ui/kit/zumb_pieces.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

std::vector<QWidget*> delayCells() {
  std::vector<QWidget*> cells;
  for (const char* label : {"Feedback", "Mix"}) {
    cells.push_back(
        new PanelCell(new KnobControl({.value = 40, .label = label, .size = 64}), {.height = 120, .sidePadding = 8}));
  }
  return cells;
}

QLabel* note(const QString& text) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setFont(kitLabelFont(12, 500, 0.6));
  return label;
}

// The colourway's ground, its text in the theme's ink.
class TapGround : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), qcolor(BrowserBarColours::of(appTheme(this).colourway).top));
  }
};

bool drawTapTempoSheet(const char* colourway, const QString& folder) {
  auto clock = std::make_shared<VirtualClock>();
  AppThemeScope window(AppTheme::of(PedalColourway::byId(colourway), ScreenTheme::byId(0)));
  auto* ground = new TapGround;
  setInk(ground, qcolor(appTheme(&window).ink));
  auto* top = new QVBoxLayout(&window);
  top->setContentsMargins(0, 0, 0, 0);
  top->addWidget(new ClockScope(clock, ground));
  auto* rows = new QVBoxLayout(ground);
  rows->setContentsMargins(24, 16, 24, 16);
  rows->setSpacing(6);
  rows->addWidget(note(QString("Tap tempo — %1").arg(QString::fromStdString(appTheme(&window).colourway.name))));

  const auto add = [rows](const QString& what, TapTempoControl::Params params) {
    rows->addWidget(note(what.toUpper()));
    params.onChanged = [](int) {};
    auto* control = new TapTempoControl(std::move(params));
    rows->addWidget(control);
    return control;
  };
  // 120 BPM beats every 500 ms, 80 BPM every 750: at 500 ms the first is lit, the second not.
  add("wide, 120 BPM, lit on the beat", {.valueMs = 500, .extra = delayCells()});
  add("wide, 80 BPM", {.valueMs = 750, .extra = delayCells()});
  auto* over = add("wide, a half note beyond 600 ms: held at 600, in the error colour",
                   {.maxMs = 600, .valueMs = 750, .extra = delayCells()});
  add("wide, disabled (the delay follows the pedal's tempo)", {.enabled = false, .valueMs = 0, .extra = delayCells()});
  auto* phone = new QWidget;
  phone->setFixedWidth(380);
  auto* phoneRows = new QVBoxLayout(phone);
  phoneRows->setContentsMargins(0, 0, 0, 0);
  phoneRows->setSpacing(6);
  for (bool enabled : {true, false}) {
    phoneRows->addWidget(note(enabled ? "COMPACT, 120 BPM, LIT" : "COMPACT, DISABLED"));
    phoneRows->addWidget(new TapTempoControl(
        {.enabled = enabled, .valueMs = 500, .onChanged = [](int) {}, .extra = delayCells(), .compact = true}));
  }
  rows->addWidget(phone);
  rows->addStretch(1);

  window.resize(1000, 1240);
  window.show();
  QCoreApplication::processEvents();
  over->chooseFraction(2.0);
  clock->advance(500ms);
  QCoreApplication::processEvents();
  const QString path = QDir(folder).filePath(QString("kit-gallery-tap-tempo-%1.png").arg(colourway));
  const bool ok = window.grab().save(path);
  std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
  return ok;
}

}  // namespace

// Every sheet of the tap-tempo control, written to `folder`.
bool drawTapTempoSheets(const QString& folder) {
  bool ok = true;
  // Purple too: its footswitch face shows the flash most plainly.
  for (const char* colourway : {"graphite", "clear-white", "purple"}) ok = drawTapTempoSheet(colourway, folder) && ok;
  return ok;
}

}  // namespace zumbralo
