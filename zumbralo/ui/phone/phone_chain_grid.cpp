/*
 * Turns the preset, scene, footswitch and NAM state into a grid of block chips, five to a row.
 * Each followed provider leads to refresh(), which reads a full set of inputs, derives a model
 * from it without touching widgets, and stops if that model is already shown. Otherwise present()
 * makes new chips and GridBody retires the old ones and places the new. A tap writes the selected
 * module, which comes back to the grid as a followed provider; a long press switches the block.
 * Outside the NAM edition a last chip opens the chain-order dialog.
 */
#include "zumbralo/ui/qor/qor_scene_views.h"
#include "zumbralo/ui/phone/phone_chain_grid.h"

#include <cmath>

#include <QBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "zumbralo/ui/nam/nam_store_views.h"
#include "zumbralo/ui/qor/qor_block_actions.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_scene_rules.h"
#include "zumbralo/ui/chain/chain_view.h"
#include "zumbralo/ui/kit/dialog_buttons.h"
#include "zumbralo/ui/kit/dialog_scroll_column.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/kit/image_blur.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/lcd_panel.h"
#include "zumbralo/ui/kit/model_origin_badge.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/shadow_layer.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {

namespace {

constexpr int kGap = 6;
constexpr double kChipRadius = 7;
const QMarginsF kGridPadding{8, 8, 8, 6};
constexpr double kSelectedGlowBlur = 8;

// ---- the model ----

std::optional<int> selectedEditModule(const PhoneChainGridInputs& in) {
  if (in.nam) return namEditorModuleOf(in.selectedModule, in.namFeatures);
  if (!in.selectedModule) return std::nullopt;
  // Modules 3 and 9 share one chip, so either selection is turned into the one the preset uses: 3
  // selected in clone mode gives 9. in.state must be set here; phoneChainGridModelOf() checks it
  // before calling.
  if (*in.selectedModule == 3 || *in.selectedModule == 9) return in.state->isCloneMode ? 9 : 3;
  return in.selectedModule;
}

// Takes edit ids, so 3 and 9 both read NAM. No id becomes -1 and, like an unlisted one such as 1
// or 6, gives an empty label.
std::string namLabelOf(std::optional<int> editId) {
  switch (editId.value_or(-1)) {
    case 0: return "GATE";
    case 2: return "BOOST";
    case 3:
    case 9: return "NAM";
    case 4: return "IR";
    case 5: return "EQ";
    case 7: return "DLY";
    case 8: return "RVB";
    case 10: return "OUT";
    default: return "";
  }
}

// Bit 0 is the lowest: mask 5 has bits 0 and 2 set and bit 1 clear.
bool bitOf(int mask, int bit) { return ((mask >> bit) & 1) != 0; }

// Keeps two ids apart: slot is the module's own id, used for masks and switching, and edit is the
// id for editor, effect and parameters. A name the assets do not know has neither, and the steps
// for model name, badge, scene dots and toggle are then skipped.
PhoneChipModel blockChip(const PhoneChainGridInputs& in, const std::string& name, std::optional<int> selectedEdit) {
  const DecodedPresetState& state = *in.state;
  PhoneChipModel chip;
  chip.key = "phone-chip-" + name;
  std::optional<int> slot;
  if (const std::optional<std::int64_t> id = in.assets->modules.idOf(name)) slot = static_cast<int>(*id);
  std::optional<int> edit = slot;
  // In clone mode or the NAM edition slot 3 is edited as 9, while its mask bit and its toggle stay
  // those of 3.
  if (slot == 3 && (state.isCloneMode || in.nam)) edit = 9;

  bool baseOn = false;
  // A name missing from moduleStates counts as off.
  if (const bool* on = state.moduleStates.find(name)) baseOn = *on;
  const std::optional<QorScenesState>& scenes = in.scenes;
  // With a scene active the base state comes from the scenes' own mask instead of moduleStates:
  // for slot 4 a mask of 16 means on.
  if (slot && in.sceneOnOffSupported && scenes && scenes->active != 0 && scenes->baseOnMask) {
    baseOn = bitOf(*scenes->baseOnMask, *slot);
  }
  chip.on = slot ? qorSceneShownOn(baseOn, in.sceneOnOffSupported, *slot, scenes ? &*scenes : nullptr,
                                   qorSceneStompMember(*slot, state.fs1Mask, state.fs2Mask))
                 : baseOn;

  if (slot && in.showFootswitch) {
    // The footswitch view's effective masks go before the preset's own. A slot found in both masks
    // shows FS1, as a chip has room for one badge.
    const int fs1 = in.footswitchView ? in.footswitchView->effFs1() : state.fs1Mask;
    const int fs2 = in.footswitchView ? in.footswitchView->effFs2() : state.fs2Mask;
    chip.footswitch = bitOf(fs1, *slot)   ? FootswitchAssignment::fs1
                      : bitOf(fs2, *slot) ? FootswitchAssignment::fs2
                                          : FootswitchAssignment::none;
    chip.footswitchDefault =
        chip.footswitch != FootswitchAssignment::none && in.footswitchView && in.footswitchView->defaults;
  }

  // edit is set just when slot is, so *slot below needs no check of its own.
  if (scenes && edit) {
    const OrderedMap<std::int64_t, Number>* values = in.parameters.find(*edit);
    // Empty, unlike false, says that scenes hold no on/off state at all.
    const std::optional<bool> sceneBase = in.sceneOnOffSupported ? std::optional(baseOn) : std::nullopt;
    const SceneMarkers markers = qorSceneDots(*scenes, *edit, in.selectedEffects,
                                              values ? *values : OrderedMap<std::int64_t, Number>{}, *slot, sceneBase);
    chip.scene1 = markers.scene1;
    chip.scene2 = markers.scene2;
  }

  chip.label = in.nam ? namLabelOf(edit) : name;
  if (edit) {
    if (const std::int64_t* id = in.selectedEffects.find(*edit)) {
      chip.modelName = effectDisplayName(*id, in.assets->library, in.names);
    }
  }
  // The index picks the chip's theme colour; an unknown block takes that of 0.
  chip.moduleIndex = slot.value_or(0);
  // The mark needs a block that is on: with shed bits 2, block 8 gets it while on and not while
  // off. chip.on itself stays true.
  chip.forcedOff = chip.on && edit && namShedOf(in.shedBits, *edit);
  chip.selected = edit && edit == selectedEdit;
  chip.editId = edit;
  // Without a toggle slot present() sets no long-press callback, so blocks cannot be switched
  // while a preset loads.
  if (!in.loading && slot) chip.toggleSlot = slot;
  return chip;
}

// OUT is not among the chain's names and has no slot: it counts as on at all times and gets no
// toggle. A tap selects edit id 10, and the second line shows the preset volume.
PhoneChipModel outputChip(const PhoneChainGridInputs& in, std::optional<int> selectedEdit) {
  PhoneChipModel chip;
  chip.key = "phone-chip-OUT";
  chip.label = "OUT";
  chip.modelName = "Vol " + std::to_string(in.state->presetVolume);
  chip.moduleIndex = 1;
  chip.on = true;
  chip.selected = selectedEdit == 10;
  chip.editId = 10;
  return chip;
}

}  // namespace

PhoneChainGridModel phoneChainGridModelOf(const PhoneChainGridInputs& in) {
  PhoneChainGridModel model;
  // Without a preset or the assets the model keeps its defaults, and present() hides the grid.
  if (!in.state || !in.assets) return model;
  model.shown = true;
  model.nam = in.nam;
  const std::optional<int> selectedEdit = selectedEditModule(in);
  std::vector<std::string> names;
  if (in.nam) {
    // The NAM edition's order follows from its features; otherwise it is the order stored in the
    // preset.
    for (const auto& [name, label] : namChainOf(in.namFeatures)) names.push_back(name);
  } else {
    names = in.state->chainOrder;
  }
  for (const std::string& name : names) model.chips.push_back(blockChip(in, name, selectedEdit));
  if (in.nam) model.chips.push_back(outputChip(in, selectedEdit));
  return model;
}

// Gathers all that the model depends on. A provider read here also needs a follow() in the
// constructor of PhoneChainGrid, or its changes will not reach the screen.
PhoneChainGridInputs phoneChainGridInputsOf(ProviderContainer& container) {
  PhoneChainGridInputs in;
  in.state = container.read(currentPresetStateProvider);
  in.selectedEffects = container.read(currentSelectedEffectsProvider);
  in.loading = container.read(presetLoadingProvider);
  const AsyncValue<std::shared_ptr<const DataAssets>> assets = container.read(dataAssetsProvider);
  // Until the assets are there the pointer stays empty, which keeps the grid hidden.
  if (assets.value()) in.assets = *assets.value();
  in.selectedModule = container.read(selectedModuleProvider);
  in.nam = container.read(namModeProvider);
  in.namFeatures = container.read(namFeaturesProvider);
  // Outside the NAM edition no bit is set, so no chip is marked as forced off.
  in.shedBits = in.nam ? container.read(namShedProvider) : 0;
  in.names = container.read(userNamesProvider);
  if (in.nam) {
    // Written after the user's names, so the NAM name wins where both have an id.
    for (const auto& [id, name] : container.read(namFxNamesProvider)) in.names[id] = name;
  }
  in.showFootswitch = showFootswitchUi(container);
  in.footswitchView = container.read(qorFootswitchViewProvider);
  if (container.read(qorScenesSupportedProvider)) {
    in.scenes = container.read(qorScenesProvider);
    // The parameters matter only to the scene markers.
    in.parameters = container.read(currentParametersProvider);
  }
  in.sceneOnOffSupported = container.read(qorSceneOnOffSupportedProvider);
  return in;
}

// ---- chip ----

namespace {

// The frame and the two texts of a chip, read from the theme at each paint.
class ChipFace : public QWidget {
 public:
  explicit ChipFace(PhoneModuleChip* chip) : QWidget(chip), chip_(chip) {
    setObjectName("phone-chip-face");
    // Presses pass through to PhoneModuleChip, which tells a tap from a long press.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const PhoneModuleChip::Params& c = chip_->params();
    const AppTheme& theme = appTheme(this);
    const ScreenTheme& screen = theme.screen;
    const bool lit = chip_->lit();
    const QColor module = qcolor(theme.module(c.moduleIndex));
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(groupOpacity(this));
    const QRectF box(rect());
    const QColor fill = c.selected ? qcolor(screen.panel) : qcolorAt(screen.ink, lit ? 0.04 : 0.015);
    const PhoneChipFrame frame = chip_->frameStyle();
    if (frame == PhoneChipFrame::accent) {
      p.setPen(QPen(qcolor(screen.accent), 2));
      p.setBrush(fill);
      // A pen is centred on its outline, so the 2-wide one is inset by 1 to stay inside the
      // widget. The radius shrinks by the same 1, which leaves the outer edge at kChipRadius; the
      // 1-wide frames below are inset by 0.5.
      p.drawRoundedRect(box.adjusted(1, 1, -1, -1), kChipRadius - 1, kChipRadius - 1);
    } else if (frame == PhoneChipFrame::module) {
      QColor border = module;
      border.setAlphaF(0.75);
      p.setPen(QPen(border, 1));
      p.setBrush(fill);
      p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kChipRadius, kChipRadius);
    } else {
      p.setPen(Qt::NoPen);
      p.setBrush(fill);
      p.drawRoundedRect(box, kChipRadius, kChipRadius);
      // The dashed frame of a block that is off: a 4-pixel dash at every multiple of 7 along the
      // outline.
      QPen dashes(qcolor(screen.line), 1, Qt::CustomDashLine, Qt::FlatCap);
      // Dash lengths count in pen widths, so at width 1 they are pixels. Flat caps keep them
      // exact, where square caps would lengthen each dash at both ends.
      dashes.setDashPattern({4, 3});
      p.setPen(dashes);
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kChipRadius, kChipRadius);
    }
    paintTexts(p, theme, lit, module);
  }

 private:
  void paintTexts(QPainter& p, const AppTheme& theme, bool lit, const QColor& module) {
    const PhoneModuleChip::Params& c = chip_->params();
    const bool tall = chip_->tall();
    const QFont labelFont = kitFont(tall ? 19 : 15, QFont::Bold, 0.5);
    const QFont modelFont = kitFont(tall ? 13 : 10, QFont::Normal);
    const QRectF content = QRectF(rect()).adjusted(4, 8, -4, -6);
    const double labelHeight = QFontMetricsF(labelFont).height();
    const double modelHeight = QFontMetricsF(modelFont).height();
    // Centres both lines and the gap of 2 as one block: content 44 high with lines of 18 and 12
    // leaves 12, so the text starts 6 below the content's top.
    const double top = content.top() + (content.height() - (labelHeight + 2 + modelHeight)) / 2;
    const QColor dim = qcolor(theme.lcdDim);
    p.setPen(lit ? module : dim);
    drawFittedText(p, QRectF(content.left(), top, content.width(), labelHeight), labelFont, c.label, Qt::AlignHCenter);
    p.setPen(lit ? qcolorAt(theme.screen.ink, 0.8) : dim);
    p.setFont(modelFont);
    const QString model = c.modelName.value_or(QString::fromUtf8("—"));
    const QString shown = QFontMetricsF(modelFont).elidedText(model, Qt::ElideRight, content.width());
    p.drawText(QRectF(content.left(), top + labelHeight + 2, content.width(), modelHeight),
               Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  }

  const PhoneModuleChip* chip_;
};

}  // namespace

// Builds the parts once from the params; afterwards only setFrameSize() changes them, so a changed
// model means a new chip. Later children lie on top: the frame, then the scene dots, then the
// badge. Each lets the mouse through, so that the presses reach the chip itself.
PhoneModuleChip::PhoneModuleChip(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  auto* face = new ChipFace(this);
  frame_ = face;
  if (params_.forcedOff) {
    // The cross takes the face over and becomes frame_, so placeParts() sets the geometry of the
    // cross instead of the face.
    frame_ = new ForcedOffCross(face, tall() ? 12 : 9, 3, this);
    frame_->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  if (params_.scene1 || params_.scene2) {
    auto* dots = new QorSceneDots(params_.scene1, params_.scene2, this);
    dots->setAttribute(Qt::WA_TransparentForMouseEvents);
    dots->move(frameRect().topLeft() + QPoint(4, 4));
  }
  if (params_.footswitch != FootswitchAssignment::none) {
    badge_ = new PhoneFsBadge(params_.footswitch, params_.footswitchDefault, this);
    badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
    badge_->resize(badge_->sizeHint());
  }
  placeParts();
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(semanticsOf(params_));
  if (params_.selected) {
    const double sigma = sigmaOfBlurRadius(kSelectedGlowBlur);
    // Three sigmas out a Gaussian blur has all but faded, so the glow shows no cut edge.
    const double reach = 3 * sigma;
    glow_.attach(this, {reach, reach, reach, reach}, [this, sigma](QPainter& p, const QRectF& box) {
      // The visible frame starts kBadgeRise below the widget's top. Its size is read from params_
      // at each paint, so the glow follows setFrameSize().
      const QRectF frameBox(box.left(), box.top() + kBadgeRise, params_.width, params_.height);
      QColor glow = qcolor(appTheme(this).screen.accent);
      glow.setAlphaF(0.35);
      paintBlurred(p, frameBox, sigma, [&](QPainter& q) {
        q.setRenderHint(QPainter::Antialiasing);
        q.setPen(Qt::NoPen);
        q.setBrush(glow);
        q.drawRoundedRect(frameBox, kChipRadius, kChipRadius);
      });
    });
  }
}

PhoneModuleChip::~PhoneModuleChip() = default;

// Selection goes before on and off, so a selected block that is off has the accent frame and no
// dashes.
PhoneChipFrame PhoneModuleChip::frameStyle() const {
  if (params_.selected) return PhoneChipFrame::accent;
  return lit() ? PhoneChipFrame::module : PhoneChipFrame::dashed;
}

void PhoneModuleChip::setFrameSize(QSize size) {
  // frameRect() is rounded, so the comparison is with the whole-pixel size in use and a repeated
  // placing by the grid does nothing.
  if (size == frameRect().size()) return;
  params_.width = size.width();
  params_.height = size.height();
  placeParts();
}

void PhoneModuleChip::placeParts() {
  setFixedSize(sizeHint());
  frame_->setGeometry(frameRect());
  if (badge_) badge_->move(width() - badge_->width(), frameRect().top() - kBadgeRise);
}

// The widget is larger than this frame by kBadgeRise above and kBadgeOut at the right, which lets
// the footswitch badge overhang the corner without being clipped.
QRect PhoneModuleChip::frameRect() const {
  return QRect(0, kBadgeRise, static_cast<int>(std::lround(params_.width)), static_cast<int>(std::lround(params_.height)));
}

QSize PhoneModuleChip::sizeHint() const { return frameRect().size() + QSize(kBadgeOut, kBadgeRise); }

QString PhoneModuleChip::semanticsOf(const Params& params) {
  // A shed block still has on set, so forcedOff has to be asked first.
  const QString state = params.forcedOff ? "Off: CPU protection" : params.on ? "on" : "off";
  return params.label + " " + params.modelName.value_or("") + ", " + state;
}

void PhoneModuleChip::mousePressEvent(QMouseEvent* event) {
  // The strip around the frame is there for the badge; a press on it is ignored and goes on to the
  // parent.
  if (!frameRect().contains(event->position().toPoint())) {
    event->ignore();
    return;
  }
  // Drops what is left of an earlier press, so that its timer cannot fire into this one.
  cancelPress();
  if (event->button() == Qt::RightButton) {
    // A mouse has no long press of its own: the right button stands in for it.
    if (params_.onLongPress) params_.onLongPress();
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  pressOrigin_ = event->position();
  // Without a long-press action no timer runs, and a long hold still ends as a tap.
  if (!params_.onLongPress) return;
  if (!clock_) clock_ = ClockScope::of(this);
  pressTimer_ = std::make_unique<Timer>(*clock_);
  pressTimer_->start(kLongPress, [this] {
    pressTimer_.reset();
    longPressed_ = true;
    params_.onLongPress();
  });
}

void PhoneModuleChip::mouseMoveEvent(QMouseEvent* event) {
  // Small jitter of a finger is allowed; beyond kSlop both the tap and the long press are given
  // up, as the release then finds no origin.
  if (pressOrigin_ && QLineF(*pressOrigin_, event->position()).length() > kSlop) cancelPress();
}

void PhoneModuleChip::mouseReleaseEvent(QMouseEvent* event) {
  // longPressed_ keeps the release that follows a long press from counting as a tap as well.
  const bool tap = pressOrigin_ && !longPressed_ && event->button() == Qt::LeftButton &&
                   frameRect().contains(event->position().toPoint());
  // Cleared before the callback: the tap changes the selection, and the grid may retire this chip
  // during the call.
  cancelPress();
  if (tap && params_.onTap) params_.onTap();
}

// A chip retired while pressed gets no release; hiding it stops the timer, so that no block is
// switched afterwards.
void PhoneModuleChip::hideEvent(QHideEvent*) { cancelPress(); }

void PhoneModuleChip::cancelPress() {
  pressTimer_.reset();
  pressOrigin_.reset();
  longPressed_ = false;
}

// ---- footswitch badge ----

PhoneFsBadge::PhoneFsBadge(FootswitchAssignment assignment, bool isDefault, QWidget* parent)
    : QWidget(parent), assignment_(assignment), default_(isDefault) {
  setObjectName(default_ ? "fs-badge-default" : "fs-badge");
}

QString PhoneFsBadge::text() const { return assignment_ == FootswitchAssignment::fs1 ? "FS1" : "FS2"; }

QFont PhoneFsBadge::textFont() const { return kitFont(9, QFont::Bold); }

// A default assignment has the two colours of fill and text swapped, and a border in the highlight
// colour.
QColor PhoneFsBadge::fillColor() const {
  const ScreenTheme& screen = appTheme(this).screen;
  return qcolor(default_ ? screen.background : screen.highlight);
}

QColor PhoneFsBadge::textColor() const {
  const ScreenTheme& screen = appTheme(this).screen;
  return qcolor(default_ ? screen.highlight : screen.background);
}

std::optional<QColor> PhoneFsBadge::borderColor() const {
  if (!default_) return std::nullopt;
  return qcolor(appTheme(this).screen.highlight);
}

QSize PhoneFsBadge::sizeHint() const {
  const QFontMetricsF metrics(textFont());
  const double width = metrics.horizontalAdvance(text()) + 2 * 3;
  // 9 * 1.1 + 2 is 11.9, which the rounding below makes 12.
  const double height = 9 * 1.1 + 2 * 1;
  return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

void PhoneFsBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(groupOpacity(this));
  const std::optional<QColor> border = borderColor();
  p.setPen(border ? QPen(*border, 1) : QPen(Qt::NoPen));
  p.setBrush(fillColor());
  // Half of the 1-wide border would fall outside the widget without this inset.
  const double inset = border ? 0.5 : 0;
  p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 3, 3);
  p.setPen(textColor());
  p.setFont(textFont());
  p.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, text());
}

// ---- grid ----

namespace {

// The last chip of a stock or custom-firmware chain: opens the chain-order dialog.
class PhoneOrderChip : public QWidget {
 public:
  PhoneOrderChip(bool tall, std::function<void()> onTap) : tall_(tall), onTap_(std::move(onTap)) {
    setObjectName("phone-chip-order");
    setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAccessibleName("Chain order");
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppTheme& theme = appTheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(groupOpacity(this));
    p.setPen(QPen(qcolor(theme.screen.line), 1));
    p.setBrush(qcolorAt(theme.screen.ink, 0.03));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kChipRadius, kChipRadius);
    const QFont title = kitFont(tall_ ? 15 : 12, QFont::Bold, 0.5);
    const QFont hint = kitFont(tall_ ? 12 : 10, QFont::Normal);
    const double titleHeight = QFontMetricsF(title).height();
    const double hintHeight = QFontMetricsF(hint).height();
    const double top = (height() - titleHeight - hintHeight) / 2;
    p.setPen(qcolor(theme.lcdDim));
    p.setFont(title);
    p.drawText(QRectF(0, top, width(), titleHeight), Qt::AlignCenter, "ORDER");
    p.setFont(hint);
    p.drawText(QRectF(0, top + titleHeight, width(), hintHeight), Qt::AlignCenter, "drag");
  }
  // Taken, so that the release comes back here: through the scaled page a press nobody takes
  // leaves the release to nobody.
  void mousePressEvent(QMouseEvent* event) override {
    if (onTap_ && event->button() == Qt::LeftButton) {
      event->accept();
    } else {
      QWidget::mousePressEvent(event);
    }
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // A release outside the chip opens nothing.
    if (onTap_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onTap_();
  }

 private:
  bool tall_;
  std::function<void()> onTap_;
};

// What the LCD panel of the grid holds: the chips placed by hand (five to a row, whatever the
// width), the NAM edition's invisible elements and the caption.
class GridBody : public QWidget {
 public:
  GridBody() { setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed); }

  // Becomes the parent of the given widgets and retires the earlier ones, so callers must not hold
  // on to either. caption must not be null. The hidden elements are not shown here, since they
  // work by being alive.
  void setContent(std::vector<QWidget*> chips, double chipHeight, std::vector<QWidget*> hidden, KitText* caption) {
    for (QWidget* old : chips_) retire(old);
    for (QWidget* old : hidden_) retire(old);
    if (caption_) retire(caption_);
    chips_ = std::move(chips);
    hidden_ = std::move(hidden);
    caption_ = caption;
    chipHeight_ = chipHeight;
    for (QWidget* chip : chips_) chip->setParent(this);
    for (QWidget* element : hidden_) element->setParent(this);
    caption_->setParent(this);
    // Placed before being shown, so that no chip appears at the top left first.
    place();
    for (QWidget* chip : chips_) chip->show();
    caption_->show();
    updateGeometry();
  }

  // Room for five chips of 60: 300 + 4 * 6 + 16 = 340. The height depends on the number of rows
  // and not on the width.
  QSize sizeHint() const override {
    const int width = static_cast<int>(5 * 60 + 4 * kGap + kGridPadding.left() + kGridPadding.right());
    return {width, heightOf()};
  }
  QSize minimumSizeHint() const override { return {0, heightOf()}; }

 protected:
  void resizeEvent(QResizeEvent*) override { place(); }

 private:
  // Rounds up: 5 chips make one row, 6 make two, none makes zero.
  int rows() const { return static_cast<int>((chips_.size() + 4) / 5); }
  // Two rows of 58 give 8 + 116 + 6 + 6 = 136; the last 6 is the gap between chips and caption.
  double captionTop() const {
    return kGridPadding.top() + rows() * chipHeight_ + std::max(0, rows() - 1) * kGap + kGap;
  }
  int heightOf() const {
    if (!caption_) return 0;
    return static_cast<int>(std::ceil(captionTop() + caption_->sizeHint().height() + kGridPadding.bottom()));
  }

  void place() {
    const double inner = width() - kGridPadding.left() - kGridPadding.right();
    const double chipWidth = PhoneChainGrid::chipWidthFor(inner);
    for (std::size_t i = 0; i < chips_.size(); ++i) {
      const int row = static_cast<int>(i / 5);
      const int column = static_cast<int>(i % 5);
      const double x = kGridPadding.left() + column * (chipWidth + kGap);
      const double y = kGridPadding.top() + row * (chipHeight_ + kGap);
      const int left = static_cast<int>(std::lround(x));
      // Both edges are rounded on their own and the width is their difference, so rounding errors
      // do not add up along a row. With chips of 55.2, column 1 runs from 69 to 124 and is 55
      // wide, column 2 from 130 to 186 and is 56 wide.
      const QRect frame(left, static_cast<int>(std::lround(y)), static_cast<int>(std::lround(x + chipWidth)) - left,
                        static_cast<int>(std::lround(chipHeight_)));
      if (auto* chip = dynamic_cast<PhoneModuleChip*>(chips_[i])) {
        chip->setFrameSize(frame.size());
        // Moved up by the strip above its frame, so that the frames line up with the order chip,
        // which has no such strip.
        chip->move(frame.topLeft() - QPoint(0, PhoneModuleChip::kBadgeRise));
      } else {
        chips_[i]->setGeometry(frame);
      }
    }
    if (caption_) {
      const int top = static_cast<int>(std::lround(captionTop()));
      caption_->setGeometry(static_cast<int>(kGridPadding.left()), top,
                            static_cast<int>(std::max(0.0, inner)), caption_->sizeHint().height());
    }
  }

  // Taken away at once but deleted later: a chip may be in the middle of its own tap.
  static void retire(QWidget* widget) {
    widget->hide();
    widget->deleteLater();
  }

  std::vector<QWidget*> chips_;
  std::vector<QWidget*> hidden_;
  KitText* caption_ = nullptr;
  double chipHeight_ = 58;
};

}  // namespace

PhoneChainGrid::PhoneChainGrid(ProviderContainer& container, bool tall, QWidget* parent)
    : QWidget(parent), container_(container), tall_(tall) {
  setObjectName("phone-chain");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* body = new GridBody;
  panel_ = new LcdPanel(body, {.padding = {}, .radius = 14, .bezel = 7, .glow = true});
  column->addWidget(panel_);
  // Stays hidden until present() gets a model with something to show.
  panel_->hide();
  // Every provider the chips are made from; the pedal model and the STOMP feature decide whether
  // footswitch badges show.
  const auto follow = [this](const auto& provider) {
    using P = std::decay_t<decltype(provider)>;
    // The value handed over is ignored, because refresh() reads all the inputs again.
    bindProvider<P>(this, container_, provider, [this](const typename P::Value&) { refresh(); }, false);
  };
  follow(currentPresetStateProvider);
  follow(currentSelectedEffectsProvider);
  follow(currentParametersProvider);
  follow(presetLoadingProvider);
  follow(dataAssetsProvider);
  follow(selectedModuleProvider);
  follow(namModeProvider);
  follow(namFeaturesProvider);
  follow(namShedProvider);
  follow(userNamesProvider);
  follow(namFxNamesProvider);
  follow(effectiveDeviceModelProvider);
  follow(qorStompProvider);
  follow(qorFootswitchViewProvider);
  follow(qorScenesSupportedProvider);
  follow(qorScenesProvider);
  follow(qorSceneOnOffSupportedProvider);
  refresh();
}

void PhoneChainGrid::refresh() {
  PhoneChainGridModel model = phoneChainGridModelOf(phoneChainGridInputsOf(container_));
  // Leaving equal content alone also keeps a press in progress, which a rebuild would drop.
  // isVisibleTo() asks about the panel's own state, whether or not the grid is on screen.
  if (model == model_ && (model_.shown == panel_->isVisibleTo(this))) return;
  present(model);
}

QSize PhoneChainGrid::sizeHint() const { return model_.shown ? panel_->sizeHint() : QSize(0, 0); }

QSize PhoneChainGrid::minimumSizeHint() const { return model_.shown ? panel_->minimumSizeHint() : QSize(0, 0); }

void PhoneChainGrid::present(const PhoneChainGridModel& model) {
  model_ = model;
  panel_->setVisible(model_.shown);
  updateGeometry();
  // The panel is merely hidden; its old content stays in place until the next model that is shown.
  if (!model_.shown) return;
  // The chips' callbacks hold the container and not the grid, and so must not outlive the
  // container.
  ProviderContainer* ref = &container_;
  std::vector<QWidget*> chips;
  for (const PhoneChipModel& m : model_.chips) {
    PhoneModuleChip::Params params{
        .forcedOff = m.forcedOff,
        .width = 60,
        .height = chipHeight(),
        .label = QString::fromStdString(m.label),
        .modelName = m.modelName ? std::optional(QString::fromStdString(*m.modelName)) : std::nullopt,
        .moduleIndex = m.moduleIndex,
        .on = m.on,
        .selected = m.selected,
        .footswitch = m.footswitch,
        .footswitchDefault = m.footswitchDefault,
        .scene1 = m.scene1,
        .scene2 = m.scene2,
        .onTap = [ref, edit = m.editId] { ref->set(selectedModuleProvider, edit); },
    };
    // Writes the opposite of the state this chip was built with. A shed block counts as on, so its
    // long press switches it off.
    if (m.toggleSlot) {
      params.onLongPress = [ref, slot = *m.toggleSlot, on = m.on] {
        detach(qorToggleModuleFromUi(*ref, slot, !on), "switching a block");
      };
    }
    auto* chip = new PhoneModuleChip(std::move(params));
    chip->setObjectName(QString::fromStdString(m.key));
    chips.push_back(chip);
  }
  std::vector<QWidget*> hidden;
  // Made anew with each shown model, so the slot list is asked for again while it is empty. The
  // new poller attaches before the old one is deleted, so the poll has no gap during a rebuild.
  if (model_.nam) {
    hidden.push_back(new NamStoreAutoRead(container_));
    hidden.push_back(new NamShedPoller(container_, NamShedNotifier::kPeriod));
  } else {
    chips.push_back(new PhoneOrderChip(tall_, [this] { openOrderDialog(); }));
  }
  auto* caption = new KitText("tap = edit · long-press = on/off", kitFont(tall_ ? 13 : 11, QFont::Medium, 0.6),
                              [](const AppTheme& theme) { return qcolor(theme.lcdDim); });
  caption->setObjectName("phone-chain-caption");
  // setParams() takes a full set, so text, font and ink are carried over from the caption just
  // made.
  caption->setParams({.spans = {{.text = caption->text()}},
                      .font = caption->params().font,
                      .ink = caption->params().ink,
                      .maxLines = 1,
                      .align = Qt::AlignHCenter});
  // The casts rely on the constructor having made panel_ an LcdPanel around a GridBody; change one
  // place and the other must follow.
  static_cast<GridBody*>(static_cast<LcdPanel*>(panel_)->child())->setContent(std::move(chips), chipHeight(), std::move(hidden), caption);
}

namespace {

// The chain view's LCD panel as tall as the chain's wrapped lines at the width it gets, and never
// below the chain's own minimum.
class ChainPanelBox : public QWidget {
 public:
  static constexpr int kInset = 7 + 8;  // bezel and padding

  explicit ChainPanelBox(QWidget* chainView) : chain_(chainView) {
    // Padding 8 and bezel 7 must add up to kInset, or the computed height no longer fits the
    // chain.
    auto* panel = new LcdPanel(chainView, {.padding = {8, 8, 8, 8}, .radius = 14, .bezel = 7, .glow = true});
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(panel);
  }
  bool hasHeightForWidth() const override { return true; }
  // Takes the inset off both sides, asks the chain and adds it back: a width of 360 leaves 330,
  // and a chain 100 high makes the box 130.
  int heightForWidth(int width) const override {
    const int inner = std::max(0, width - 2 * kInset);
    const int chain = chain_->hasHeightForWidth() ? chain_->heightForWidth(inner) : chain_->sizeHint().height();
    return std::max(chain, chain_->minimumSizeHint().height()) + 2 * kInset;
  }
  QSize sizeHint() const override { return {chain_->sizeHint().width() + 2 * kInset, heightForWidth(width())}; }

 private:
  QWidget* chain_;
};

}  // namespace

// Puts the title, the hint, the scrolling chain and the button into one dialog. The scroll column
// is handed 0.6 of windowHeight, 480 for a window 800 high, and close runs when the button is
// pressed.
QWidget* phoneChainOrderDialog(QWidget* chainView, double windowHeight, std::function<void()> close) {
  auto* body = new QWidget;
  body->setObjectName("phone-order-dialog");
  QVBoxLayout* column = bareColumn(body);
  column->addWidget(dialogTitle("phone-order-title", "Chain order"));
  column->addSpacing(4);
  column->addWidget(keyedText("phone-order-hint",
                              "Hold a block, then drag it where you want it (the AMP block stays together). Tap a block "
                              "to edit it.",
                              kitFont(12, QFont::Normal)));
  column->addSpacing(10);
  auto* box = new DialogScrollColumn(new ChainPanelBox(chainView), [windowHeight] { return static_cast<int>(0.6 * windowHeight); });
  box->setObjectName("phone-order-scroll");
  column->addWidget(box);
  column->addSpacing(12);
  auto* button =
      new ZumbButton({.label = "Close", .onPressed = std::move(close), .height = 36, .minWidth = 90, .footswitch = false});
  button->setObjectName("phone-order-close");
  dialogButtonRow(column, {button});
  return new ZumbDialog(body, {.maxWidth = 560, .padding = kDialogPadding});
}

void PhoneChainGrid::openOrderDialog() {
  ProviderContainer& container = container_;
  // Read once before opening, so the limit does not follow a later resize of the window.
  const double windowHeight = window()->height();
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [&container, windowHeight](ZumbDialogRoute<bool> route) {
    auto* chain = new ChainView(container);
    // Dragging starts with a long press, as the dialog's hint tells the user.
    chain->setLongPressDrag(true);
    // The route is copied into the callback, which is called long after this builder has returned.
    return phoneChainOrderDialog(chain, windowHeight, [route] { route.pop(); });
  };
  detach(showZumbDialog<bool>(build, this), "opening the chain order");
}

}  // namespace zumbralo
