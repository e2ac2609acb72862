/*
 * Lays out the phone and tablet page: a top bar, notices, a body area and a bottom bar, with a
 * drawer that slides over the body area only. Small pure functions choose sizes and the kind of
 * body from plain values; the widgets read the providers and apply the result. Each watched
 * provider leads to one refresh, which works out a body key, rebuilds the body when the key
 * changed and otherwise only points the module editor at the selected block. On tablets the whole
 * column sits in a zoom wrapper, and the tablet body picks one or two panes from its own size.
 */
#include "zumbralo/ui/phone/phone_layout.h"

#include <algorithm>
#include <functional>
#include <variant>

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/community_state.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_preset_order_state.h"
#include "zumbralo/ui/editor/module_editor.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/fonts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/lcd_panel.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/single_child.h"
#include "zumbralo/ui/kit/touch_targets.h"
#include "zumbralo/ui/kit/ui_scale.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_surface.h"
#include "zumbralo/ui/qor/community_page.h"
#include "zumbralo/ui/qor/community_try_views.h"
#include "zumbralo/ui/qor_idle_connect_actions.h"
#include "zumbralo/ui/qor_toolbar.h"
#include "zumbralo/ui/qor/qor_load_views.h"
#include "zumbralo/ui/qor/qor_tuner_view.h"
#include "zumbralo/ui/window_controls.h"
#include "zumbralo/ui/phone/phone_bottom_bar.h"
#include "zumbralo/ui/phone/phone_chain_grid.h"
#include "zumbralo/ui/phone/phone_overflow_menu.h"
#include "zumbralo/ui/presets/phone_preset_bar.h"
#include "zumbralo/ui/presets/preset_rail.h"

namespace zumbralo {

// ---- the rules ----

double tabletZoomFor(QSizeF size) {
  // The smaller of the two ratios wins, so neither side outgrows the window; a square window
  // counts as upright. 900 x 1280 gives min(1.098, 1.085) = 1.085, and 1600 x 1200 gives 1.356,
  // cut to 1.3. Anything smaller than the reference size stays at exactly 1.0, which
  // TabletZoom::apply compares against.
  const double w = size.width();
  const double h = size.height();
  const double fit = h >= w ? std::min(w / 820, h / 1180) : std::min(w / 1180, h / 820);
  return std::clamp(fit, 1.0, 1.3);
}

// The cap takes over at about 349 wide: 320 gives 275.2, while 360 would give 309.6 and gets 300.
double phoneDrawerWidth(double width) { return std::min(0.86 * width, 300.0); }

// Only the tablet's logo and connection width depend on `width`. The bar height must not, because
// topBar() asks for it once with a width of 0 and fixes it.
PhoneTopBarSizes phoneTopBarSizesFor(bool tablet, double width) {
  if (!tablet) return {.barHeight = 54, .logoHeight = 20, .connectionWidth = 92, .batteryTakesRoom = true};
  const bool wide = width >= 720;
  return {.barHeight = 60,
          .logoHeight = wide ? 26.0 : 22.0,
          .connectionWidth = wide ? 220.0 : 150.0,
          .batteryTakesRoom = false};
}

// The order of the tests is the priority. The community page wins even without a device, and the
// demo flag counts only while nothing is connected. A result of phone or tablet implies that a
// preset is selected, which buildBody() relies on when it dereferences the key's preset.
PhoneBody phoneBodyFor(const PhoneBodyInputs& in) {
  if (in.communityOpen) return PhoneBody::community;
  if (!in.connected) return in.demoActive ? PhoneBody::startingDemo : PhoneBody::noDevice;
  if (!in.hasPreset) return PhoneBody::noPreset;
  if (!in.hasState) return PhoneBody::empty;
  return in.tablet ? PhoneBody::tablet : PhoneBody::phone;
}

// Empty for the bodies that are not a status panel.
std::optional<std::string> phoneStatusText(PhoneBody body) {
  switch (body) {
    case PhoneBody::noDevice:
      return "No device connected";
    case PhoneBody::startingDemo:
      return "Starting the demo…";
    case PhoneBody::noPreset:
      return "No preset selected";
    default:
      return std::nullopt;
  }
}

// Two panes need a landscape shape as well as 840 of width. An unset knobSize is passed on to the
// module editor as it is; only heights below 560 ask for 96.
TabletBodyForm tabletBodyFormFor(QSizeF size) {
  TabletBodyForm form;
  form.twoPane = size.width() > size.height() && size.width() >= 840;
  // 840 wide gives 336, raised to 360; 1180 gives 472; from 1300 on it stays at 520.
  if (form.twoPane) form.sideWidth = std::clamp(0.4 * size.width(), 360.0, 520.0);
  if (size.height() < 560) form.knobSize = 96;
  return form;
}

// Clearing the selection counts as a change too. While a preset order is being applied the current
// preset can change without a choice in the rail, so the drawer then stays as it is.
bool drawerClosesOn(const std::optional<PresetRef>& previous, const std::optional<PresetRef>& next,
                    bool presetOrderApplying) {
  return !presetOrderApplying && previous != next;
}

// ---- helpers ----

namespace {

// A column of widgets inside padding, for a scroll view's content.
QWidget* paddedColumn(QMarginsF padding, std::initializer_list<std::variant<QWidget*, int>> items) {
  // Has no parent yet; whoever puts it into a view or layout takes it over. A widget item is added
  // at its natural place, an int item is a gap in pixels.
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(padding.toMargins());
  column->setSpacing(0);
  for (const auto& item : items) {
    if (const auto* widget = std::get_if<QWidget*>(&item)) {
      column->addWidget(*widget);
    } else {
      column->addSpacing(std::get<int>(item));
    }
  }
  // Takes up the spare height, so short content stays at the top instead of being spread over the
  // view.
  column->addStretch();
  return content;
}

// `key` becomes the object name, by which TabletBody::resizeEvent finds the side pane again.
KitScrollView* scrollView(const char* key, QWidget* content) {
  auto* view = new KitScrollView(content);
  view->setObjectName(key);
  return view;
}

// The black veil over the body while the drawer is open; a press on it closes the drawer.
class Scrim : public QWidget {
 public:
  Scrim(std::function<void()> onPress, QWidget* parent) : QWidget(parent), onPress_(std::move(onPress)) {
    setObjectName("phone-drawer-scrim");
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor::fromRgba(0x99000000)); }
  // The callback closes the drawer, which discards this very widget, so it has to be the last
  // thing done here.
  void mousePressEvent(QMouseEvent* event) override {
    event->accept();
    onPress_();
  }

 private:
  std::function<void()> onPress_;
};

// The drawer: the face gradient with a soft shadow, holding the preset rail.
class Drawer : public QWidget {
 public:
  // The exact width is kept as a double, because the widget's own width is cut to whole pixels and
  // layoutBodyArea() has to compare the unrounded value.
  Drawer(ProviderContainer& container, double width, QWidget* parent) : QWidget(parent), width_(width) {
    setObjectName("phone-drawer");
    holdChild(this, new PresetRail(container, {.width = width, .showMasterVolume = false}));
    // The shadow gets three sigma of room on each side, about as far as a Gaussian blur is
    // visible. The cache key carries the box size, so a drawer of another height does not ask for
    // the same picture.
    const double sigma = sigmaOfBlurRadius(18);
    shadow_.attach(this, QMarginsF(3 * sigma, 3 * sigma, 3 * sigma, 3 * sigma), [this, sigma](QPainter& p, const QRectF& box) {
      blur_.paint(p, box.adjusted(-3 * sigma, -3 * sigma, 3 * sigma, 3 * sigma), sigma,
                  QString("drawer/%1x%2").arg(box.width()).arg(box.height()),
                  [box](QPainter& q) { q.fillRect(box, QColor::fromRgba(0x66000000)); });
    });
  }
  double drawerWidth() const { return width_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), gradientIn(appTheme(this).faceGradient, rect()));
  }
  // Qt passes an ignored press on to the parent widget; accepting it ends it at the drawer.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }

 private:
  double width_;
  BlurCache blur_;
  ShadowLayer::Handle shadow_;
};

QWidget* moduleEditorSurface(ProviderContainer& container, ModuleEditorParams params) {
  return new ZumbSurface(new ModuleEditor(container, params), {.padding = {}, .radius = 13, .elevation = 1});
}

// Points the module editor below `body` at another block.
void editModule(QWidget* body, int module) {
  // Searches the descendants of `body`, so the editor may sit at any depth, and a null body is
  // fine. The other params are carried over, which keeps the knob size and the phone or tablet
  // form of the existing editor.
  auto* editor = body ? body->findChild<ModuleEditor*>() : nullptr;
  if (!editor || editor->params().module == module) return;
  ModuleEditorParams params = editor->params();
  params.module = module;
  editor->setParams(params);
}

}  // namespace

namespace {

// The layout's own ground, for the tablet form: a zoomed tree is drawn apart from the page
// below it, so it paints the page's face itself.
class FaceColumn : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), gradientIn(appTheme(this).faceGradient, rect()));
  }
};

}  // namespace

// ---- TabletZoom ----

TabletZoom::TabletZoom(QWidget* child, QWidget* parent) : QWidget(parent), child_(child) {
  // Starts out unzoomed, with the child directly below this widget; the first resize decides
  // whether a UiScale goes in between.
  child_->setParent(this);
}

TabletZoom::~TabletZoom() = default;

void TabletZoom::resizeEvent(QResizeEvent*) {
  // The layout is in units; the zoom is chosen by the window's own logical size.
  apply(tabletZoomFor(QSizeF(size()) * appUiScale));
  // apply() may just have added or removed the UiScale, so this must be tested after it. With a
  // zoom, the child's geometry is left to the UiScale.
  if (scale_) {
    scale_->setGeometry(rect());
  } else {
    child_->setGeometry(rect());
  }
}

// Moves between two arrangements: the child directly below this widget at 1.0, or inside a UiScale
// at any other zoom. The same child is moved over each time, so its state survives a change of
// zoom.
void TabletZoom::apply(double zoom) {
  if (zoom == 1.0) {
    if (!scale_) return;
    // The child has to be let go before the UiScale is deleted, since a QWidget deletes its
    // children with it.
    scale_->releaseChild();
    delete scale_;
    scale_ = nullptr;
    child_->setParent(this);
    // setParent() hides a widget, so it must be shown again after each move.
    child_->show();
  } else if (!scale_) {
    child_->setParent(nullptr);
    scale_ = new UiScale(child_, this, zoom);
    scale_->setObjectName("tablet-zoom");
    scale_->show();
    child_->show();
  } else {
    // Already zoomed: only the factor changes, and the child stays where it is.
    scale_->setFactor(zoom);
  }
  zoom_ = zoom;
}

// ---- TabletBody ----

TabletBody::TabletBody(ProviderContainer& container, PresetRef preset, int module, QWidget* parent)
    : QWidget(parent), container_(container), preset_(preset), module_(module) {
  setObjectName("tablet-body");
}

// The constructor builds nothing; the first resize finds `form_` empty and builds the content.
// Later only a change of pane count or knob size rebuilds it. Going from 1000 to 1100 wide in
// landscape merely moves the side pane from 400 to 440 and leaves the chips and the editor alone.
void TabletBody::resizeEvent(QResizeEvent*) {
  const TabletBodyForm form = tabletBodyFormFor(size());
  // Laid out by hand: the content is replaced when the form changes.
  if (!form_ || form_->twoPane != form.twoPane || form_->knobSize != form.knobSize) {
    build(form);
  } else if (form.twoPane && form.sideWidth != form_->sideWidth) {
    if (auto* side = findChild<QWidget*>("tablet-side-scroll")) side->setFixedWidth(static_cast<int>(form.sideWidth));
  }
  form_ = form;
  content_->setGeometry(rect());
}

void TabletBody::setModule(int module) {
  // Remembered as well as applied, because a later build() makes its editor from `module_`.
  module_ = module;
  editModule(content_, module);
}

// Makes new widgets at each call; both forms use it, in a pane of its own or above the editor.
QWidget* TabletBody::sideColumn() {
  return paddedColumn({}, {new PhonePresetBar(container_, preset_), 10,
                           new PhoneChainGrid(container_, true), 10,
                           new PhonePresetVolume(container_)});
}

QWidget* TabletBody::editor(std::optional<double> knobSize) {
  QWidget* surface =
      moduleEditorSurface(container_, {.module = module_, .phone = false, .tablet = true, .knobSize = knobSize});
  surface->setObjectName("tablet-editor");
  return surface;
}

void TabletBody::build(TabletBodyForm form) {
  // The old content goes first, and with it its preset bar, chip grid and editor; all of them are
  // made anew below.
  discardWidget(content_);
  if (form.twoPane) {
    content_ = new QWidget;
    auto* row = new QHBoxLayout(content_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The inner margins of the two panes are 7 each, so together they leave the same 14 between
    // them as at the outer edges.
    auto* side = scrollView("tablet-side-scroll", paddedColumn({14, 12, 7, 14}, {sideColumn()}));
    side->setFixedWidth(static_cast<int>(form.sideWidth));
    row->addWidget(side);
    // The stretch of 1 gives the editor pane all the width the fixed side pane leaves.
    row->addWidget(scrollView("tablet-scroll", paddedColumn({7, 12, 14, 14}, {editor(form.knobSize)})), 1);
  } else {
    content_ = scrollView("tablet-scroll", paddedColumn({14, 12, 14, 14}, {sideColumn(), 12, editor(form.knobSize)}));
  }
  content_->setParent(this);
  content_->setGeometry(rect());
  content_->show();
}

// ---- PhoneLayout ----

PhoneLayout::PhoneLayout(ProviderContainer& container, Params params, QWidget* parent)
    : QWidget(parent), container_(container), params_(std::move(params)) {
  // The column is the page itself; the tablet form needs one that paints its own ground.
  column_ = params_.tablet ? new FaceColumn : new QWidget;
  column_->setObjectName(params_.tablet ? "tablet-layout" : "phone-layout");
  auto* column = new QVBoxLayout(column_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(topBar());
  // Never shown, but alive: its listeners follow the link, the slot names and the demo.
  auto* toolbar = new QorToolbar(container, false, column_);
  toolbar->hide();
  // refreshBody() shows and hides this holder, not the bar inside it.
  auto* trying = new QWidget;
  holdChildPadded(trying, new CommunityTryingBar(container, {.padding = QMarginsF(10, 10, 10, 0), .compact = true}),
                  QMarginsF());
  tryingBar_ = trying;
  column->addWidget(tryingBar_);
  // Above the body, not over it, where it would hide the preset bar.
  column->addWidget(new QorDspLoadBanner(container, QMarginsF(10, 10, 10, 0)));
  bodyArea_ = new QWidget;
  bodyArea_->setObjectName("phone-body-area");
  onResize(bodyArea_, [this] { layoutBodyArea(); });
  column->addWidget(bodyArea_, 1);
  // The decoration is made before the bar whose theme it reads, so it gets a shared pointer that
  // is filled in right afterwards. The QPointer turns null by itself when the bar is destroyed.
  auto barTheme = std::make_shared<QPointer<QWidget>>();
  bottomBar_ = new PhoneBottomBar(container, boxDecorationOf(params_.barDecoration, barTheme));
  *barTheme = bottomBar_;
  column->addWidget(bottomBar_);

  QWidget* inner = column_;
  // The zoom goes outermost, around the touch targets, so both are scaled together.
  if (params_.tablet) inner = new TabletZoom(new TouchTargets(column_));
  holdChild(this, inner);

  // The new value is ignored: refreshBody() reads all it needs again, so one function serves each
  // of these providers whatever its type.
  auto refresh = [this](const auto&) { refreshBody(); };
  bindProvider(this, container, connectionStateProvider, std::function<void(const bool&)>(refresh), false);
  bindProvider(this, container, qorDemoActiveProvider, std::function<void(const bool&)>(refresh), false);
  bindProvider(this, container, currentPresetStateProvider,
               std::function<void(const std::optional<DecodedPresetState>&)>(refresh), false);
  bindProvider(this, container, selectedModuleProvider, std::function<void(const std::optional<int>&)>(refresh),
               false);
  bindProvider(this, container, communityPageOpenProvider, std::function<void(const bool&)>(refresh), false);
  // Choosing a preset in the drawer's rail closes the drawer once it is selected.
  new BoundSubscription(this, container.listen(currentPresetProvider, [this](const std::optional<PresetRef>* previous,
                                                                             const std::optional<PresetRef>& next) {
    // `previous` may be null; that is treated like having had no preset.
    const std::optional<PresetRef> before = previous ? *previous : std::nullopt;
    // Closing comes before the refresh, so the new body is laid out without a drawer that is about
    // to go.
    if (drawerOpen_ && drawerClosesOn(before, next, container_.read(qorPresetMovingProvider))) setDrawerOpen(false);
    refreshBody();
  }, false));
  refreshBody();
}

QWidget* PhoneLayout::topBar() {
  auto* bar = new DecoratedBar(params_.barDecoration);
  bar->setObjectName("phone-top-bar");
  // The width is not known yet, and the height does not depend on it.
  const PhoneTopBarSizes initial = phoneTopBarSizesFor(params_.tablet, 0);
  bar->setFixedHeight(static_cast<int>(initial.barHeight));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* menu = new ZumbIconButton({.icon = "menu", .onPressed = [this] { setDrawerOpen(!drawerOpen_); }, .size = 22,
                                   .padding = {8, 8, 8, 8}, .semanticLabel = "Presets"});
  menu->setObjectName("phone-menu");
  menuButton_ = menu;
  row->addWidget(menu);
  auto* logoBox = new QWidget;
  auto* logoRow = new QHBoxLayout(logoBox);
  logoRow->setContentsMargins(0, 0, 0, 0);
  row->addWidget(logoBox, 1);
  // Made again when the width it is given changes.
  auto* connectionBox = new QWidget;
  auto* connectionRow = new QHBoxLayout(connectionBox);
  connectionRow->setContentsMargins(0, 0, 0, 0);
  row->addWidget(connectionBox, 0, Qt::AlignVCenter);
  auto* more = new ZumbIconButton({.icon = "more_vert", .onPressed = [this] {
                                     detach(showPhoneOverflowMenu(column_, container_), "phone overflow menu");
                                   }, .size = 22, .padding = {8, 8, 8, 8}, .semanticLabel = "More"});
  more->setObjectName("phone-overflow");
  row->addWidget(more);

  // The logo's height and the connection controls' width follow the bar's width.
  auto logoHeight = std::make_shared<double>(0);
  // The sizes last built, shared with `fit`, which outlives this function. They start at 0, which
  // matches no real size, so the first run builds both parts.
  auto connectionWidth = std::make_shared<double>(0);
  // Runs at each resize of the bar but rebuilds only on a change of size. A tablet bar growing
  // from 700 to 730 passes the limit of 720 once and swaps 150 for 220 and 22 for 26; on the phone
  // the sizes are constant, so the first run is the only one that builds.
  auto fit = [this, bar, logoRow, connectionRow, logoHeight, connectionWidth] {
    const PhoneTopBarSizes sizes = phoneTopBarSizesFor(params_.tablet, bar->width());
    if (sizes.connectionWidth != *connectionWidth) {
      *connectionWidth = sizes.connectionWidth;
      clearLayout(connectionRow);
      auto* connection = new ConnectionControls(container_, sizes.connectionWidth, sizes.batteryTakesRoom);
      connectionRow->addWidget(new ZumbRecess(connection, {.radius = 16, .padding = {10, 4, 4, 4}}));
    }
    // Stands after the connection controls, so a layout without a logo still gets them.
    if (sizes.logoHeight == *logoHeight || !params_.logo) return;
    *logoHeight = sizes.logoHeight;
    clearLayout(logoRow);
    logoRow->addWidget(params_.logo(sizes.logoHeight), 1, Qt::AlignLeft | Qt::AlignVCenter);
  };
  onResize(bar, fit);
  // Fills the bar at once from whatever width it has before layout; a later resize corrects it.
  fit();
  return bar;
}

// The one place that opens and closes the drawer, used by the menu button, the scrim and the
// preset listener. The scrim and the drawer exist only while it is open.
void PhoneLayout::setDrawerOpen(bool open) {
  if (open == drawerOpen_) return;
  // Set before layoutBodyArea() is called below, which leaves the drawer alone while this is
  // false.
  drawerOpen_ = open;
  if (auto* menu = qobject_cast<ZumbIconButton*>(menuButton_)) {
    ZumbIconButton::Params p = menu->params();
    p.icon = open ? "close" : "menu";
    menu->setParams(p);
  }
  if (open) {
    scrim_ = new Scrim([this] { setDrawerOpen(false); }, bodyArea_);
    drawer_ = new Drawer(container_, phoneDrawerWidth(bodyArea_->width()), bodyArea_);
    scrim_->show();
    drawer_->show();
    layoutBodyArea();
  } else {
    discardWidget(scrim_);
    discardWidget(drawer_);
    // layoutBodyArea() and the next opening must not meet the discarded widgets.
    scrim_ = drawer_ = nullptr;
  }
}

// Safe to call as often as wanted: with an unchanged key it only updates visibility and the
// editor's block.
void PhoneLayout::refreshBody() {
  const bool connected = container_.read(connectionStateProvider);
  const std::optional<PresetRef> preset = container_.read(currentPresetProvider);
  const PhoneBody kind = phoneBodyFor({.communityOpen = container_.read(communityPageOpenProvider),
                                       .connected = connected,
                                       .demoActive = container_.read(qorDemoActiveProvider),
                                       .hasPreset = preset.has_value(),
                                       .hasState = container_.read(currentPresetStateProvider).has_value(),
                                       .tablet = params_.tablet});
  bottomBar_->setVisible(connected);
  tryingBar_->setVisible(kind != PhoneBody::community);
  BodyKey key{.kind = kind};
  // Only the editor bodies show a preset, so only they carry it in the key. Another preset then
  // rebuilds the editor, while a status panel or the community page stays untouched.
  if (kind == PhoneBody::tablet || kind == PhoneBody::phone) key.preset = preset;
  // With no block selected the editor shows block 0.
  const int module = container_.read(selectedModuleProvider).value_or(0);
  // `built_` covers the first call, when `bodyKey_` does not describe a body yet. For the same
  // body, a tap on another chip ends here, so the scroll view is not rebuilt under the finger.
  if (built_ && key == bodyKey_) {
    if (auto* tablet = qobject_cast<TabletBody*>(body_)) {
      tablet->setModule(module);
    } else if (kind == PhoneBody::phone) {
      editModule(body_, module);
    }
    return;
  }
  built_ = true;
  bodyKey_ = key;
  discardWidget(body_);
  body_ = buildBody(key, module);
  body_->setParent(bodyArea_);
  // A new child is stacked on top of its siblings; lowering it keeps an open scrim and drawer
  // above.
  body_->lower();
  body_->show();
  layoutBodyArea();
}

QWidget* PhoneLayout::buildBody(const BodyKey& key, int module) {
  switch (key.kind) {
    case PhoneBody::community: {
      auto* page = new CommunityPresetsPage(
          container_, {.columns = params_.tablet ? 2 : 1, .phone = true,
                       .onClose = [this] { container_.set(communityPageOpenProvider, false); }});
      return page;
    }
    case PhoneBody::tablet:
      // The key holds a preset here: refreshBody() sets it for these two kinds, and phoneBodyFor()
      // picks them only when one is selected.
      return new TabletBody(container_, *key.preset, module);
    case PhoneBody::phone:
      return phoneEditorColumn(*key.preset, module);
    case PhoneBody::empty: {
      auto* empty = new QWidget;
      empty->setObjectName("phone-empty");
      return empty;
    }
    // Reached by noDevice, startingDemo and noPreset, the three kinds that have a status text.
    default:
      return statusPanel(key.kind);
  }
}

QWidget* PhoneLayout::statusPanel(PhoneBody kind) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* text = new KitText(QString::fromStdString(phoneStatusText(kind).value_or("")), appFont(20, 600),
                           [](const AppTheme& theme) { return qcolor(theme.lcdDim); });
  KitText::Params textParams = text->params();
  textParams.align = Qt::AlignHCenter;
  text->setParams(textParams);
  text->setObjectName("phone-status-text");
  column->addWidget(text);
  // Only without a device is there something to start from here; the other two panels are text
  // alone.
  if (kind == PhoneBody::noDevice) column->addWidget(new QorIdleConnectActions(container_));
  auto* panel = new LcdPanel(content, {.padding = {16, 28, 16, 28}, .radius = 14, .bezel = 7, .glow = true});
  auto* holder = new QWidget;
  holder->setObjectName("phone-status");
  auto* centre = new QVBoxLayout(holder);
  centre->setContentsMargins(16, 16, 16, 16);
  // The equal stretches above and below keep the panel in the middle of the height.
  centre->addStretch();
  centre->addWidget(panel, 0, Qt::AlignHCenter);
  centre->addStretch();
  return holder;
}

// The tablet's side column and editor in one scroll view, with the lower chips. The preset is
// fixed for the life of the column; another one arrives through a rebuild in refreshBody().
QWidget* PhoneLayout::phoneEditorColumn(PresetRef preset, int module) {
  return scrollView("phone-scroll",
                    paddedColumn({10, 10, 10, 14},
                                 {new PhonePresetBar(container_, preset), 8,
                                  new PhoneChainGrid(container_, false), 8,
                                  new PhonePresetVolume(container_), 10,
                                  moduleEditorSurface(container_, {.module = module, .phone = true, .tablet = false})}));
}

// Called on each resize of the body area, after a new body and on opening the drawer. Nothing here
// sits in a Qt layout, because the scrim and drawer overlap the body.
void PhoneLayout::layoutBodyArea() {
  const QRect area = bodyArea_->rect();
  if (body_) body_->setGeometry(area);
  if (!drawerOpen_) return;
  scrim_->setGeometry(area);
  scrim_->raise();
  const double width = phoneDrawerWidth(area.width());
  // The drawer takes its width when it is made, so another width means a new one. Going from 320
  // to 340 changes 275.2 to 292.4 and rebuilds it; from 400 to 800 it stays at 300. The cast holds
  // because `drawer_` is only ever made as a Drawer.
  if (static_cast<Drawer*>(drawer_)->drawerWidth() != width) {
    discardWidget(drawer_);
    drawer_ = new Drawer(container_, width, bodyArea_);
    drawer_->show();
  }
  drawer_->setGeometry(0, 0, static_cast<int>(width), area.height());
  // Raised after the scrim, so the stack from the bottom is body, scrim, drawer.
  drawer_->raise();
}

}  // namespace zumbralo
