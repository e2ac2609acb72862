// The amp looks for a person to look at: the twelve faceplates with knobs and readouts, the
// chain view's miniatures (every amp head, every grille in the speaker layouts) and the
// information cards side by side, stacked and alone.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include <QCoreApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "zumbralo/model/amp_cab_info.h"
#include "zumbralo/platform/asset_bundle.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/ui/kit/amp_cab_info_cards.h"
#include "zumbralo/ui/kit/amp_cab_miniature.h"
#include "zumbralo/ui/kit/amp_faceplate.h"
#include "zumbralo/ui/kit/knob_control.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/lcd_panel.h"

namespace zumbralo {
namespace {

// The sheet's ground and titles in the colourway's shell and ink.
class AmpGround : public QWidget {
 protected:
  // The temporary painter ends with the statement, before the children paint.
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), qcolor(appTheme(this).colourway.shellLo)); }
};

// A line of text in the ink of the theme it sits in.
class Title : public QWidget {
 public:
  // The font is set first because the height is measured from it. The cast drops the fraction of
  // the font height, and the 4 added more than make up for it.
  Title(const QString& text, double size) : text_(text) {
    setFont(kitLabelFont(size, 500, 0.6));
    setFixedHeight(static_cast<int>(QFontMetricsF(font()).height()) + 4);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(font());
    // The ink comes from above: AmpSheet sets it on the ground that holds the titles.
    p.setPen(inheritedInk(this));
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text_);
  }

 private:
  QString text_;
};

QWidget* knobRow(int count) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(8, 0, 8, 0);
  line->setSpacing(6);
  for (int i = 0; i < count; ++i) {
    // Keeps the fractional part, so the knobs stand at different values without leaving 0 to 100:
    // five of them show 10, 37, 64, 91 and 18.
    const double rotation = (i * 0.27 + 0.1) - static_cast<int>(i * 0.27 + 0.1);
    line->addWidget(new KnobControl({.value = std::round(rotation * 100), .label = QString("Knob %1").arg(i + 1), .size = 48}));
  }
  line->addStretch(1);
  return row;
}

class AmpSheet {
 public:
  AmpSheet(const char* colourway, int screen, const QString& title)
      : clock_(std::make_shared<VirtualClock>()),
        scope_(AppTheme::of(PedalColourway::byId(colourway), ScreenTheme::byId(screen))) {
    auto* ground = new AmpGround;
    auto* top = new QVBoxLayout(&scope_);
    top->setContentsMargins(0, 0, 0, 0);
    // The nesting is theme scope, clock scope, ground, then the rows, so whatever is added to
    // rows() finds both the theme and the sheet's clock above it.
    top->addWidget(new ClockScope(clock_, ground));
    rows_ = new QVBoxLayout(ground);
    rows_->setContentsMargins(24, 16, 24, 16);
    rows_->setSpacing(8);
    rows_->addWidget(new Title(title, 14));
    setInk(ground, qcolor(appTheme(&scope_).ink));
  }

  QVBoxLayout* rows() { return rows_; }

  // Call it once, after the last row has been added: each call appends another stretch, which
  // pushes the rows to the top of the sheet.
  bool save(QSize size, const QString& path) {
    rows_->addStretch(1);
    scope_.resize(size);
    scope_.show();
    QCoreApplication::processEvents();
    // The clock is moved by hand. The first round of events lets the shown widgets lay themselves
    // out, then one second passes and its effects are handled before the grab.
    clock_->advance(std::chrono::seconds(1));
    QCoreApplication::processEvents();
    // Saving does not create folders, so a missing one ends here as false.
    const bool ok = scope_.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
  }

 private:
  // Declared before scope_, so the widgets are destroyed before the sheet gives up its hold on the
  // clock.
  std::shared_ptr<VirtualClock> clock_;
  AppThemeScope scope_;
  QVBoxLayout* rows_;
};

bool drawFaceplates(const char* colourway, int screen, const QString& folder) {
  AmpSheet sheet(colourway, screen,
                 QString("Amp faceplates on %1, screen theme %2; the last two compact, one with a long name")
                     .arg(QString::fromStdString(PedalColourway::byId(colourway).name))
                     .arg(screen));
  auto* grid = new QGridLayout;
  grid->setSpacing(6);
  int i = 0;
  for (const AmpSkin& skin : AmpSkin::all()) {
    // Numbered, not named after the look: the look ids are keys, not names to show.
    const QString name = QString("Amp Model %1").arg(i + 1);
    // Three to a row: the fifth skin has i = 4 and lands in row 1, column 1, both counted from 0.
    grid->addWidget(new AmpFaceplate(skin, name, knobRow(5), false), i / 3, i % 3);
    ++i;
  }
  sheet.rows()->addLayout(grid);
  auto* compact = new QHBoxLayout;
  compact->addWidget(new AmpFaceplate(*AmpSkin::byId("tweed"), "Tweed Compact", knobRow(4), true));
  compact->addWidget(new AmpFaceplate(*AmpSkin::byId("bass"),
                                      "A Very Long Bass Amp Model Name That Cannot Fit On One Line Of The Faceplate, "
                                      "However Wide The Window Is",
                                      knobRow(4), true));
  sheet.rows()->addLayout(compact);
  return sheet.save({1480, 1120}, QDir(folder).filePath(QString("amp-faces-faceplates-%1.png").arg(colourway)));
}

AmpCabInfo look(bool isCab, const char* id, std::optional<std::string> layout = std::nullopt) {
  AmpCabInfo info;
  info.isCab = isCab;
  info.look = id;
  info.layout = std::move(layout);
  return info;
}

QWidget* labelled(QWidget* picture, const QString& label, int width) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  // heightForWidth() can give 0 or a negative value, which becomes a height of 0: an unknown look
  // leaves its label standing with nothing above it.
  picture->setFixedSize(width, picture->heightForWidth(width) > 0 ? picture->heightForWidth(width) : 0);
  column->addWidget(picture, 0, Qt::AlignHCenter | Qt::AlignBottom);
  auto* title = new Title(label, 10);
  // Title has no size hint of its own, so the text's width is set as the minimum, or a long label
  // would be cut. The 2 added cover the fraction lost in the cast.
  title->setMinimumWidth(std::max(width, static_cast<int>(QFontMetricsF(title->font()).horizontalAdvance(label)) + 2));
  column->addWidget(title);
  return box;
}

bool drawMiniatures(const QString& folder) {
  AmpSheet sheet("graphite", 0, "Miniatures: every amp head, every grille in each speaker layout; unknown looks draw nothing");
  auto* heads = new QHBoxLayout;
  heads->setSpacing(10);
  for (const AmpSkin& skin : AmpSkin::all()) {
    heads->addWidget(labelled(new AmpCabMiniature(look(false, skin.id.c_str())), QString::fromStdString(skin.id), 80));
  }
  heads->addStretch(1);
  sheet.rows()->addLayout(heads);
  // "3x10" and "2x12+horn" are here for the fallbacks: the first draws a 2 × 2 grid, the second a
  // single cone.
  const char* layouts[] = {"1x8", "1x10", "1x12", "2x10", "2x12", "3x10", "4x10", "4x12", "2x12+horn"};
  for (const CabGrille& grille : CabGrille::all()) {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    for (const char* layout : layouts) {
      row->addWidget(labelled(new AmpCabMiniature(look(true, grille.id.c_str(), layout)),
                              QString("%1 %2").arg(QString::fromStdString(grille.id), layout), 84));
    }
    row->addStretch(1);
    sheet.rows()->addLayout(row);
  }
  auto* unknown = new QHBoxLayout;
  unknown->addWidget(labelled(new AmpCabMiniature(look(false, "plexi")), "amp \"plexi\": nothing", 80));
  unknown->addWidget(labelled(new AmpCabMiniature(look(true, "oxblood", "2x12")), "cab \"oxblood\": nothing", 80));
  unknown->addStretch(1);
  sheet.rows()->addLayout(unknown);
  return sheet.save({1280, 1020}, QDir(folder).filePath("amp-faces-miniatures.png"));
}

// The shipped descriptions, so that the cards show texts of their real length.
AmpCabInfoTable shippedDescriptions() {
  std::optional<AmpCabInfoTable> table;
  // The bundle and the result are parameters and not captures: a coroutine keeps its parameters in
  // its frame, while captures would go with the temporary lambda. The result is a reference to the
  // local table.
  detach([](std::shared_ptr<AssetBundle> bundle, std::optional<AmpCabInfoTable>& out) -> QCoro::Task<void> {
    out = co_await AmpCabInfoTable::load(std::move(bundle));
  }(std::make_shared<DirectoryAssetBundle>(DirectoryAssetBundle::locateRoot(ZUMB_SOURCE_DIR)), table));
  // The table is read straight after the coroutine is started. If none has been stored, the caller
  // gets an empty one, and drawCards then reports that the descriptions are missing.
  return table.value_or(AmpCabInfoTable{});
}

AmpCabInfoCards::Params cardsOf(const AmpCabInfoTable& table, const AmpCabInfo& info, bool stacked) {
  // The action does nothing, but it is set, so the cards are drawn as they are with a live link.
  AmpCabInfoCards::Params params{.info = info, .onPair = [](std::int64_t) {}, .stacked = stacked};
  for (std::int64_t id : info.pairs) {
    // An id that the table does not know is skipped. The others are labelled by kind and number,
    // such as "Cab 401".
    if (auto other = table.byId(id)) params.pairs.emplace_back(id, QString("%1 %2").arg(other->isCab ? "Cab" : "Amp").arg(id));
  }
  return params;
}

template <typename Pick>
std::optional<AmpCabInfo> first(const OrderedMap<std::int64_t, AmpCabInfo>& entries, Pick pick) {
  // The map's own order decides which match is first, so the same table gives the same pictures.
  // The entry is returned as a copy.
  for (const auto& [id, info] : entries) {
    if (pick(info)) return info;
  }
  return std::nullopt;
}

bool drawCards(const char* colourway, int screen, const QString& folder) {
  const AmpCabInfoTable table = shippedDescriptions();
  AmpSheet sheet(colourway, screen,
                 QString("Information cards on %1, screen theme %2: an amp side by side, the same stacked at phone "
                         "width, a cab, an amp without tips")
                     .arg(QString::fromStdString(PedalColourway::byId(colourway).name))
                     .arg(screen));
  // Both tips and pairs are asked for, so that the tips panel shows its two kinds of content.
  const auto tipped = first(table.amps, [](const AmpCabInfo& a) { return !a.tips.empty() && !a.pairs.empty(); });
  const auto cabinet = first(table.cabs, [](const AmpCabInfo& c) { return !c.pairs.empty() && c.back; });
  AmpCabInfo bare = tipped.value_or(look(false, "tweed"));
  bare.tips.clear();
  bare.pairs.clear();
  // With the text cleared the card still has its "Based on" line, and without tips and pairs the
  // about panel stands alone.
  bare.basedOn.clear();
  if (!tipped || !cabinet) {
    std::printf("the shipped descriptions are missing: no cards drawn\n");
    return false;
  }
  auto* top = new QHBoxLayout;
  top->setSpacing(24);
  auto* wide = new AmpCabInfoCards(cardsOf(table, *tipped, false));
  // The height is worked out for the final width and then fixed, so the row's layout cannot
  // stretch the card.
  wide->setFixedSize(820, wide->heightForWidth(820));
  top->addWidget(wide, 0, Qt::AlignTop);
  auto* narrow = new AmpCabInfoCards(cardsOf(table, *tipped, true));
  narrow->setFixedSize(380, narrow->heightForWidth(380));
  top->addWidget(narrow, 0, Qt::AlignTop);
  top->addStretch(1);
  sheet.rows()->addLayout(top);
  auto* bottom = new QHBoxLayout;
  bottom->setSpacing(24);
  auto* cab = new AmpCabInfoCards(cardsOf(table, *cabinet, false));
  cab->setFixedSize(620, cab->heightForWidth(620));
  bottom->addWidget(cab, 0, Qt::AlignTop);
  auto* alone = new AmpCabInfoCards(cardsOf(table, bare, false));
  alone->setFixedSize(580, alone->heightForWidth(580));
  bottom->addWidget(alone, 0, Qt::AlignTop);
  bottom->addStretch(1);
  sheet.rows()->addLayout(bottom);
  return sheet.save({1480, 1100}, QDir(folder).filePath(QString("amp-faces-cards-%1.png").arg(colourway)));
}

}  // namespace

bool drawAmpFacesGallery(const QString& folder) {
  bool ok = drawFaceplates("graphite", 0, folder);
  // The call stands before && ok, so a sheet that fails does not keep the later ones from being
  // drawn; the result is true if all five were written.
  ok = drawFaceplates("clear-white", 3, folder) && ok;
  ok = drawMiniatures(folder) && ok;
  ok = drawCards("graphite", 0, folder) && ok;
  ok = drawCards("cream", 5, folder) && ok;
  return ok;
}

}  // namespace zumbralo
