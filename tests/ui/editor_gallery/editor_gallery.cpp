// The module editor's looks and slot actions for a person to look at: an amp on its faceplate
// (desktop; tablet with its AMP LOOK switch; the look off on a phone), a block beside its pedal
// picture's place, the amp cards with their pairs; the IR and clone slot cells enabled and
// disabled, the .clo button, and the rename and clear dialogs over them.
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QVBoxLayout>

#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/slot_services_seam.h"
#include "zumbralo/ui/editor/editor_looks.h"
#include "zumbralo/ui/editor/editor_view_seams.h"
#include "zumbralo/ui/editor/user_slot_actions.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/kit/fonts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/knob_control.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

class Page : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), qcolor(appTheme(this).colourway.shellLo)); }
};

class Sheet {
 public:
  Sheet(QSize size, const char* colourway)
      : clock(std::make_shared<VirtualClock>()),
        container({overrideClock(clock)}),
        scope_(AppTheme::of(PedalColourway::byId(colourway), ScreenTheme::byId(0))) {
    page = new Page;
    auto* top = new QVBoxLayout(&scope_);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(new ClockScope(clock, page));
    column = new QVBoxLayout(page);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(10);
    scope_.resize(size);
    scope_.show();
  }
  ~Sheet() {
    scope_.hide();
    clock->flush();
  }

  void caption(const QString& text) { column->addWidget(new KitText(text, kitLabelFont(12, 500, 0.6))); }
  void advance(Millis by) {
    clock->advance(by);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
  bool save(const QString& path) {
    advance(400ms);
    const bool ok = scope_.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
  }

  std::shared_ptr<VirtualClock> clock;
  ProviderContainer container;
  QWidget* page;
  QVBoxLayout* column;

 private:
  AppThemeScope scope_;
};

QWidget* knobs(int count) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(8, 4, 8, 4);
  line->setSpacing(4);
  const char* names[] = {"Gain", "Bass", "Mid", "Treble", "Presence", "Master"};
  for (int i = 0; i < count; ++i) {
    line->addWidget(new KnobControl({.value = 20.0 + 13 * i, .label = names[i % 6], .size = 72}));
  }
  return row;
}

AmpCabInfoTable infos() {
  return AmpCabInfoTable::fromJson(nlohmann::ordered_json::parse(R"({
    "amps": {"301": {"skin": "tweed", "basedOn": "A small tweed combo", "year": "1957", "tags": ["clean", "edge"],
                     "about": "Breaks up early and sweetly; the tone knob is the amp's soul.",
                     "tips": [["Gain", "Past noon it growls."]], "pairs": [401, 402]}},
    "cabs": {"401": {"grille": "black", "layout": "1x12", "about": "An open-back 1x12."}}
  })"));
}

EditorLooks looksOf(std::int64_t id, bool withPic) {
  LooksInput input{.block = id < 400 ? 3 : 1, .selectedId = id, .picturesAllowed = true, .infos = infos()};
  if (withPic) input.pics = {{id, QorPedalPic{"pic", 1.4}}};
  return editorLooksOf(input);
}

bool drawLooks(const QString& folder) {
  Sheet s({1400, 1150}, "graphite");
  s.caption("DESKTOP · AMP LOOK ON: the knobs on the tweed faceplate");
  s.column->addWidget(withAmpLook(s.container, looksOf(301, false), true, EditorLayout::desktop, "Tweed Deluxe", knobs(5)),
                      0, Qt::AlignLeft);
  s.caption("TABLET · AMP LOOK ON, its switch above            PHONE · AMP LOOK OFF, its switch above");
  auto* pair = new QHBoxLayout;
  pair->addWidget(withAmpLook(s.container, looksOf(301, false), true, EditorLayout::tablet, "Tweed Deluxe", knobs(3)), 0,
                  Qt::AlignTop);
  pair->addSpacing(40);
  pair->addWidget(withAmpLook(s.container, looksOf(301, false), false, EditorLayout::phone, "Tweed Deluxe", knobs(3)), 0,
                  Qt::AlignTop);
  pair->addStretch(1);
  s.column->addLayout(pair);
  s.caption("DESKTOP · an effect beside its pedal picture's place (1360 wide, 4 knobs)");
  s.column->addWidget(withPedalPicture(looksOf(101, true), true, EditorLayout::desktop,
                                       {.width = 1360, .paramCount = 4, .maxKnob = 100}, knobs(4)),
                      0, Qt::AlignLeft);
  s.caption("THE AMP'S CARDS with its pairs");
  const EffectLibrary library({EffectDefinition{.id = 401, .name = "Open 1x12"}, EffectDefinition{.id = 402, .name = "Closed 2x12"}});
  const EditorLooks amp = looksOf(301, false);
  QWidget* cards = ampCabCardsOf(s.container, amp, pairNamesOf(*amp.info, {401, 402}, library), EditorLayout::desktop, false);
  cards->setFixedWidth(1000);
  s.column->addWidget(cards, 0, Qt::AlignLeft);
  s.column->addStretch(1);
  return s.save(QDir(folder).filePath("editor-looks.png"));
}

bool drawSlotActions(const QString& folder, const char* colourway, int dialog) {
  Sheet s({1000, 640}, colourway);
  EditorViewSeams views = EditorViewSeams::none();
  views.t3kAvailable = true;
  s.container.set(editorViewSeamsProvider, views);
  s.container.set(qorLastConvertedCloProvider, std::optional(ConvertedClo{.bytes = Bytes{1}, .name = "Plexi", .slot = 1}));
  s.caption("USER IR 3 · enabled, TONE3000 offered");
  auto* ir = new UserIrActions(s.container, {.slot = 2, .enabled = true, .name = "Big Room"});
  s.column->addWidget(ir, 0, Qt::AlignLeft);
  s.caption("USER IR 4 · disabled (a preset loads)");
  s.column->addWidget(new UserIrActions(s.container, {.slot = 3, .enabled = false, .name = "Small"}), 0, Qt::AlignLeft);
  s.caption("USER PROFILE 2 · with the .clo of its last conversion");
  auto* clone = new UserProfileActions(s.container, {.slot = 1, .enabled = true, .name = "Plexi Crunch"});
  s.column->addWidget(clone, 0, Qt::AlignLeft);
  s.column->addStretch(1);
  s.advance(10ms);
  const char* name = "slots";
  if (dialog == 1) {
    detach(ir->rename());
    name = "slots-rename";
  } else if (dialog == 2) {
    detach(clone->clear());
    name = "slots-clear";
  }
  s.advance(DialogLayer::transition);
  return s.save(QDir(folder).filePath(QString("editor-%1-%2.png").arg(name, colourway)));
}

}  // namespace
}  // namespace zumbralo

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  zumbralo::loadAppFonts(QCoreApplication::applicationDirPath() + "/assets/fonts");
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
  QDir().mkpath(folder);
  bool ok = zumbralo::drawLooks(folder);
  ok = zumbralo::drawSlotActions(folder, "graphite", 0) && ok;
  ok = zumbralo::drawSlotActions(folder, "clear-white", 0) && ok;
  ok = zumbralo::drawSlotActions(folder, "graphite", 1) && ok;
  ok = zumbralo::drawSlotActions(folder, "graphite", 2) && ok;
  return ok ? 0 : 1;
}
