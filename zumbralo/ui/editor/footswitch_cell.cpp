/*
 * Builds two composite widgets completely in their constructors, choosing one of several layouts
 * from the flags in their params. Neither has a setter, so new values mean a new widget. The
 * footswitch cell derives its current choice and its greyed-out choices from the two masks on
 * demand instead of storing them. `stompShownOf` is the separate decision whether a caller shows
 * the selector, a note or nothing, and it uses the same mask lookup as the cell.
 */
#include "zumbralo/ui/editor/footswitch_cell.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "zumbralo/theme/app_theme.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_pieces.h"
#include "zumbralo/ui/kit/zumb_segmented.h"
#include "zumbralo/ui/kit/zumb_toggle.h"

namespace zumbralo {

namespace {

QColor labelInk(const AppTheme& theme) { return qcolor(theme.labelInk); }

// One line of label; a row does not squeeze it below its text (up to `widest`).
KitText* labelText(const QString& text, double pixelSize, double spacing, Qt::Alignment align, int widest = 1 << 20) {
  auto* t = new KitText({.spans = {{text}}, .font = kitFont(pixelSize, 600, spacing), .ink = labelInk, .maxLines = 1,
                         .align = align});
  // The minimum is the text's own width, but never more than `widest`, so a long label cannot push
  // its row wider than the space reserved for it.
  t->setMinimumWidth(std::min(t->sizeHint().width(), widest));
  return t;
}

}  // namespace

BlockHeaderToggle::BlockHeaderToggle(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  // Created without a parent; the layouts below adopt it, as they do the other pieces.
  auto* toggle = new ZumbToggle({.value = params_.value, .onChanged = params_.onChanged, .height = 22});
  toggle->setObjectName(QStringLiteral("header-switch"));
  const QString upper = params_.label.toUpper();
  auto* labelRow = new QWidget;
  auto* row = new QHBoxLayout(labelRow);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  if (params_.compact) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addWidget(toggle, 0, Qt::AlignHCenter);
    if (params_.trailing) {
      // Adding it to the row makes `trailing` a child of this widget's tree, so it is destroyed
      // along with it and must not be shared with another header.
      row->addWidget(params_.trailing);
      row->addSpacing(3);
    }
    row->addWidget(labelText(upper, 10, 0.8, Qt::AlignHCenter));
    column->addWidget(labelRow, 0, Qt::AlignHCenter);
    return;
  }
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(0);
  // A fixed label column keeps the switches of stacked headers in line, whatever the length of
  // their labels.
  labelRow->setFixedWidth(74);
  row->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  if (params_.trailing) {
    row->addWidget(params_.trailing);
    row->addSpacing(5);
  }
  // The label may claim what the trailing widget and its gap leave of the 74 px: with a trailing
  // widget 16 wide that is 74 - 5 - 16 = 53.
  row->addWidget(labelText(upper, 12, 1.0, Qt::AlignRight, params_.trailing ? 74 - 5 - params_.trailing->sizeHint().width() : 74));
  line->addWidget(labelRow);
  line->addSpacing(8);
  line->addWidget(toggle);
}

FootswitchAssignment FootswitchCell::assignment() const {
  return footswitchAssignmentOf(params_.slot, params_.fs1Mask, params_.fs2Mask);
}

std::set<FootswitchAssignment> FootswitchCell::disabledChoices() const {
  // Without a limit no footswitch can be full, so the masks need no counting.
  if (params_.capacity >= kQorStompAnyCapacity) return {};
  return footswitchDisabledOptions(params_.fs1Mask, params_.fs2Mask, params_.slot, params_.capacity);
}

StompShown stompShownOf(bool stompOn, int slot, std::int64_t fs1Mask, std::int64_t fs2Mask,
                        const std::optional<std::string>& note) {
  // The order sets the precedence: the switch being off hides everything, and a real assignment
  // hides the default's note even when there is one.
  if (!stompOn) return StompShown::nothing;
  if (footswitchAssignmentOf(slot, fs1Mask, fs2Mask) != FootswitchAssignment::none) return StompShown::selector;
  return note ? StompShown::defaultNote : StompShown::nothing;
}

QString stompNoteText(const std::string& note) { return QStringLiteral("STOMP: ") + QString::fromStdString(note); }

FootswitchCell::FootswitchCell(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  ZumbSegmentedParams<FootswitchAssignment> sp;
  // This and `disabledChoices()` read `params_`, which is already filled; the `params` argument
  // has been moved from by now.
  sp.value = assignment();
  for (const FootswitchAssignment a : {FootswitchAssignment::none, FootswitchAssignment::fs1, FootswitchAssignment::fs2}) {
    sp.segments.push_back({QString::fromStdString(label(a)), a});
  }
  sp.disabledValues = disabledChoices();
  sp.height = params_.stacked ? 38 : 34;
  sp.expand = params_.stacked;
  // When disabled, the selector still shows the assignment but gets no callback to report a change
  // to.
  if (params_.enabled) sp.onChanged = params_.onChanged;
  auto* selector = new ZumbSegmented<FootswitchAssignment>(std::move(sp));
  selector->setObjectName(QStringLiteral("footswitch-selector"));
  // Makes a new label at each call, so each layout below calls it once, at the place where its
  // note belongs. It returns null without a note, and then no space is taken.
  const auto note = [&]() -> QWidget* {
    if (!params_.note) return nullptr;
    auto* t = new KitText({.spans = {{*params_.note}}, .font = kitFont(10, 400), .ink = labelInk, .maxLines = 0,
                           .align = Qt::AlignHCenter});
    t->setObjectName(QStringLiteral("footswitch-note"));
    return t;
  };
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const QString upper = params_.label.toUpper();
  if (params_.stacked) {
    column->addWidget(labelText(upper, 12, 0, Qt::AlignLeft));
    column->addSpacing(4);
    column->addWidget(selector);
    if (QWidget* n = note()) column->addWidget(n);
    return;
  }
  // Checked after `stacked`, which wins when both flags are set.
  if (params_.labelBelow) {
    column->addWidget(selector, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    column->addWidget(labelText(upper, 12, 0, Qt::AlignHCenter));
    if (QWidget* n = note()) column->addWidget(n);
    return;
  }
  auto* inner = new QWidget;
  auto* innerColumn = new QVBoxLayout(inner);
  innerColumn->setContentsMargins(0, 0, 0, 0);
  innerColumn->setSpacing(3);
  innerColumn->addWidget(selector, 0, Qt::AlignHCenter);
  if (QWidget* n = note()) innerColumn->addWidget(n);
  // The panel gets the label as it was given and draws it itself, so this form adds no label text
  // of its own.
  column->addWidget(new PanelCell(inner, {.label = params_.label, .height = 120, .sidePadding = 8}));
}

}  // namespace zumbralo
