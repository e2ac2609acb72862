/*
 * Builds the main page and swaps its body between a desktop, tablet and phone layout as the width
 * or the touch setting changes. Shared state lives in the ProviderContainer: widgets bind to
 * providers, read the values afresh on a change and then update in place or rebuild the part that
 * differs. On the desktop, WorkArea makes that choice by comparing a WorkKey with the last one
 * shown. The page itself also runs the heartbeat, reacts to lost connections, passes inbound
 * messages to the hardware sync and starts one auto-connect after the first paint. The first
 * layout is made by a resize event, not by the constructor.
 */
#include "zumbralo/ui/qor/qor_scene_views.h"
#include "zumbralo/ui/preset_browser_page.h"

#include <algorithm>
#include <functional>

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/ui/qor/community_page.h"
#include "zumbralo/ui/qor/community_try_views.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/community_state.h"
#include "zumbralo/state/connection_ops.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/hardware_sync.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/fonts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/lcd_panel.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/single_child.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_surface.h"
#include "zumbralo/ui/chain/chain_view.h"
#include "zumbralo/ui/dialogs/appearance_dialog.h"
#include "zumbralo/ui/editor/module_editor.h"
#include "zumbralo/ui/dialogs/cross_pedal_import.h"
#include "zumbralo/ui/kit/save_preset.h"
#include "zumbralo/ui/main_page_parts.h"
#include "zumbralo/ui/qor_idle_connect_actions.h"
#include "zumbralo/ui/qor_toolbar.h"
#include "zumbralo/ui/qor/qor_load_views.h"
#include "zumbralo/ui/qor/qor_tuner_view.h"
#include "zumbralo/ui/qor/qor_notice_popups.h"
#include "zumbralo/ui/qor/qor_pwa_views.h"
#include "zumbralo/state/qor/qor_pwa.h"
#include "zumbralo/ui/phone/phone_layout.h"
#include "zumbralo/ui/qor/qor_settings_dialog.h"
#include "zumbralo/ui/presets/preset_chip.h"
#include "zumbralo/ui/presets/preset_rail.h"
#include "zumbralo/ui/t3k/t3k_pick_flow.h"
#include "zumbralo/ui/qor_link_loss.h"
#include "zumbralo/ui/window_controls.h"

namespace zumbralo {

// ---- the rules ----

MainPageLayout mainPageLayoutFor(double width, bool touchDevice) {
  // Touch only matters from 960 to 1600: at 1200 a touch device gets the tablet layout and any
  // other the desktop one. At 800 both get tablet, at 1601 both get desktop, and exactly 600 is
  // already tablet.
  if (width >= 600 && (width < 960 || (touchDevice && width <= 1600))) return MainPageLayout::tablet;
  if (width < 600) return MainPageLayout::phone;
  return MainPageLayout::desktop;
}

// No value means that there is nothing to excuse and the preset can be shown. A connection is
// tested first, so the demo text appears only until the demo counts as connected.
std::optional<std::string> mainPagePlaceholder(bool connected, bool demoActive, bool hasPreset) {
  if (connected) return hasPreset ? std::nullopt : std::optional<std::string>("No preset selected");
  return demoActive ? "Starting the demo…" : "No device connected";
}

MainPageActions mainPageActionsFor(const MainPageActionInputs& in) {
  // Export differs from the rest: it needs a decoded state and no select in flight, but a running
  // load does not block it. Settings and import work without a preset; save needs one.
  return {.settings = in.connected && !in.loading,
          .exportPreset = in.connected && in.stateKnown && !in.selecting,
          .importPreset = in.connected && !in.loading,
          .save = in.connected && !in.loading && in.hasPreset};
}

int communityColumnsFor(double contentWidth) { return contentWidth >= 1000 ? 3 : 2; }

namespace {

QFont spaced(QFont font, double spacing) {
  // Absolute spacing is in pixels, so 0.8 adds the same gap at any font size.
  font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
  return font;
}

// ---- the desktop layout's pieces ----

// The LCD preset screen: the slot chip, the title, the preset's bar controls and the screen
// theme's name over the chain view.
class PresetScreen : public QWidget {
 public:
  // The screen belongs to one preset for its whole life. Choosing another changes the WorkKey, and
  // WorkArea builds a new screen.
  PresetScreen(ProviderContainer& container, PresetRef preset) : container_(container), preset_(preset) {
    setObjectName("preset-screen");
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addWidget(new PresetSlotChip(QString::fromStdString(preset.label()), true, 14), 0, Qt::AlignVCenter);
    row->addSpacing(10);
    // A tried community preset shows its own name here.
    title_ = new CommunityLcdTitle(container, QString(), spaced(appFont(18, 600), 0.8),
                                   [](const AppTheme& theme) { return qcolor(theme.screen.ink); });
    title_->setObjectName("preset-title");
    row->addWidget(title_, 1, Qt::AlignVCenter);
    row->addSpacing(12);
    row->addWidget(new PresetBarControls(container, 300), 0, Qt::AlignVCenter);
    row->addSpacing(12);
    row->addWidget(new QorSceneIndicator(container), 0, Qt::AlignVCenter);
    row->addWidget(new QorTunerButton(container), 0, Qt::AlignVCenter);
    row->addSpacing(12);
    // Not cut to a line: it keeps the width of its short name.
    themeName_ = new KitText({.spans = {}, .font = spaced(appFont(12, 500), 0.6),
                              .ink = [](const AppTheme& theme) { return qcolor(theme.lcdDim); }, .maxLines = 0});
    themeName_->setObjectName("preset-screen-theme");
    row->addWidget(themeName_, 0, Qt::AlignVCenter);
    column->addLayout(row);
    column->addSpacing(12);
    column->addWidget(new ChainView(container));
    holdChild(this, new LcdPanel(content, {.padding = {14, 12, 14, 14}, .radius = 14, .bezel = 7, .glow = true}));

    // The delivered value is ignored: the title depends on both providers, so updateTitle reads
    // both whichever of them changed.
    auto retitle = [this](const auto&) { updateTitle(); };
    bindProvider(this, container, presetNamesProvider,
                 std::function<void(const std::map<PresetRef, std::string>&)>(retitle));
    bindProvider(this, container, presetModifiedProvider, std::function<void(const bool&)>(retitle));
    showThemeName();
  }

 protected:
  bool event(QEvent* event) override {
    // Built before it joins the page, the screen learns its theme once it is polished there.
    if (event->type() == themeChangeEvent() || event->type() == QEvent::ParentChange ||
        event->type() == QEvent::Polish) {
      showThemeName();
    }
    return QWidget::event(event);
  }

 private:
  void showThemeName() {
    // The text goes in first because the size hint below has to measure the new name.
    themeName_->setText(QString::fromStdString(appTheme(this).screen.name).toUpper());
    // One word that never wraps beside the tuner button: the letter spacing's last step included.
    themeName_->setMinimumWidth(themeName_->sizeHint().width() + 2);
  }

  // A preset without an entry in the names map gets an empty title, and the modified mark is still
  // added to it.
  void updateTitle() {
    const auto names = container_.read(presetNamesProvider);
    const auto found = names.find(preset_);
    QString text = found == names.end() ? QString() : QString::fromStdString(found->second);
    if (container_.read(presetModifiedProvider)) text += "  ✱";
    title_->setText(text);
  }

  ProviderContainer& container_;
  PresetRef preset_;
  CommunityLcdTitle* title_;
  KitText* themeName_;
};

// What the work area shows: a placeholder message, nothing, or the preset screen and the editor.
// Another selected block only goes to the editor.
struct WorkKey {
  // When set, the placeholder is all that is shown and preset stays empty. With neither set, the
  // work area holds an empty widget.
  std::optional<std::string> message{};
  bool idleActions = false;
  // Holds which preset is shown, not its decoded contents, so an edit to the same preset leaves
  // the key equal and the widgets in place.
  std::optional<PresetRef> preset{};  // with a decoded state
  bool operator==(const WorkKey&) const = default;
};

// Precondition: key.message is set, as it is dereferenced without a test.
QWidget* placeholderMessage(ProviderContainer& container, const WorkKey& key) {
  auto* text = new KitText(QString::fromStdString(*key.message), appFont(20, 600),
                           [](const AppTheme& theme) { return qcolor(theme.lcdDim); });
  // The alignment is not among this constructor's arguments, so it is set through a copy of the
  // params.
  KitText::Params params = text->params();
  params.align = Qt::AlignHCenter;
  text->setParams(params);
  text->setObjectName("work-placeholder-text");
  auto* panel = new LcdPanel(text, {.padding = {20, 34, 20, 34}, .radius = 14, .bezel = 7, .glow = true});
  panel->setMaximumWidth(520);
  auto* holder = new QWidget;
  holder->setObjectName("work-placeholder");
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(panel, 0, Qt::AlignHCenter);
  if (key.idleActions) column->addWidget(new QorIdleConnectActions(container), 0, Qt::AlignHCenter);
  return holder;
}

// Precondition: key.preset is set. `module` is only the editor's starting block; refreshWork hands
// it later ones through setParams.
QWidget* editorColumn(ProviderContainer& container, const WorkKey& key, int module) {
  auto* holder = new QWidget;
  holder->setObjectName("work-editor");
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new PresetScreen(container, *key.preset));
  column->addSpacing(26);
  auto* panel = new ZumbSurface(new ModuleEditor(container, {.module = module, .phone = false, .tablet = false}),
                                {.padding = {}, .radius = 13, .elevation = 1});
  panel->setObjectName("editor-panel");
  panel->setMinimumHeight(212);
  column->addWidget(panel);
  return holder;
}

// The scrolling area's content: 14 of padding, at least as tall as the visible area, the work
// content centred in it.
class WorkScrollContent : public QWidget {
 public:
  WorkScrollContent() {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(14, 14, 14, 14);
    column_->setSpacing(0);
  }
  // Replaces the previous work content. The equal stretches above and below centre work that is
  // shorter than the visible area and shrink to nothing for taller work.
  void setWork(QWidget* work) {
    clearLayout(column_);
    column_->addStretch();
    column_->addWidget(work);
    column_->addStretch();
    work->show();
  }

 private:
  QVBoxLayout* column_;
};

// The work area: the community trying bar, the DSP-load banner in a room of its own (laid over
// the work it would hide the preset's title row), then the community page or the scrolling work
// content.
class WorkArea : public QWidget {
 public:
  explicit WorkArea(ProviderContainer& container) : container_(container) {
    setObjectName("work-area");
    // Placed by resizeEvent instead of a layout on the WorkArea itself, so the size hints of the
    // content do not reach the outer layout and push the window wider.
    content_ = new QWidget(this);
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    auto* trying = new QWidget;
    holdChildPadded(trying, new CommunityTryingBar(container, {.padding = QMarginsF(14, 14, 14, 0), .compact = false}),
                    QMarginsF());
    column_->addWidget(trying);
    column_->addWidget(new QorDspLoadBanner(container, QMarginsF(14, 14, 14, 0)));

    // One handler serves all the bindings, since refreshWork reads each input again. The direct
    // call after them builds the first content, once content_ and column_ exist.
    auto refresh = [this](const auto&) { refreshWork(); };
    bindProvider(this, container, connectionStateProvider, std::function<void(const bool&)>(refresh), false);
    bindProvider(this, container, qorDemoActiveProvider, std::function<void(const bool&)>(refresh), false);
    bindProvider(this, container, currentPresetProvider, std::function<void(const std::optional<PresetRef>&)>(refresh),
                 false);
    bindProvider(this, container, currentPresetStateProvider,
                 std::function<void(const std::optional<DecodedPresetState>&)>(refresh), false);
    bindProvider(this, container, selectedModuleProvider, std::function<void(const std::optional<int>&)>(refresh),
                 false);
    bindProvider(this, container, communityPageOpenProvider, std::function<void(const bool&)>(refresh), false);
    refreshWork();
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    content_->setGeometry(rect());
    // The open community page is kept on a resize and only told its columns: 3 from a width of
    // 1000, else 2.
    if (community_) community_->setColumns(communityColumnsFor(width()));
  }

 private:
  // Brings the area in line with the providers in three steps: swap between community page and
  // scroll view if needed, work out the key, then either adjust the editor or rebuild the work
  // content.
  void refreshWork() {
    const bool communityOpen = container_.read(communityPageOpenProvider);
    // The test on stack_ covers the first call, when the page is closed and community_ is null:
    // the two agree, yet nothing has been built.
    if (communityOpen != (community_ != nullptr) || !stack_) showCommunity(communityOpen);
    // Changes that arrive while the community page is open are not lost: closing it resets work_,
    // and the content is then built from the current values.
    if (communityOpen) return;
    const bool connected = container_.read(connectionStateProvider);
    const bool demo = container_.read(qorDemoActiveProvider);
    const std::optional<PresetRef> preset = container_.read(currentPresetProvider);
    WorkKey key{.message = mainPagePlaceholder(connected, demo, preset.has_value())};
    // Connect actions go with the "No device connected" message only, not with "No preset
    // selected" or the starting demo.
    key.idleActions = key.message && !connected && !demo;
    // With a preset chosen but its state not decoded yet, both fields stay empty and the area is
    // blank until the state arrives.
    if (!key.message && container_.read(currentPresetStateProvider)) key.preset = preset;
    // No selected block counts as block 0.
    const int module = container_.read(selectedModuleProvider).value_or(0);
    // The block number is left out of the key on purpose: picking another block takes this branch
    // and reaches the existing editor, so the preset screen is not rebuilt and the scroll view
    // keeps its content.
    if (work_ && *work_ == key) {
      if (editor_ && editor_->params().module != module) {
        ModuleEditorParams params = editor_->params();
        params.module = module;
        editor_->setParams(params);
      }
      return;
    }
    work_ = key;
    QWidget* work = nullptr;
    if (key.message) {
      work = placeholderMessage(container_, key);
    } else if (key.preset) {
      work = editorColumn(container_, key, module);
      // The editor sits deep inside the column, so it is looked up. The QPointer clears itself
      // when the column is deleted, which keeps the test above valid after a placeholder has
      // replaced it.
      editor_ = work->findChild<ModuleEditor*>();
    } else {
      work = new QWidget;
      work->setObjectName("work-empty");
    }
    // The cast holds because showCommunity is the only place that makes scroll_, and it fills it
    // with a WorkScrollContent. scroll_ is set here, as the community case has returned above.
    static_cast<WorkScrollContent*>(scroll_->content())->setWork(work);
  }

  // Swaps the whole lower part of the area. The caller has to go on to fill the scroll view when
  // `open` is false, as refreshWork does.
  void showCommunity(bool open) {
    discardWidget(stack_);
    community_ = nullptr;
    scroll_ = nullptr;
    // The old work content went with the discarded scroll view. Without this reset an unchanged
    // key would look up to date and the new scroll view would stay empty.
    work_.reset();
    if (open) {
      community_ = new CommunityPresetsPage(container_, {.columns = communityColumnsFor(width()), .phone = false,
                                                         .onClose = [this] {
                                                           // Closing only sets the provider; its binding then
                                                           // runs refreshWork, which does the swap. The
                                                           // toolbar's community button goes the same way.
                                                           container_.set(communityPageOpenProvider, false);
                                                         }});
      stack_ = community_;
    } else {
      scroll_ = new KitScrollView(new WorkScrollContent);
      scroll_->setObjectName("work-scroll");
      auto* scroll = scroll_;
      // The minimum height follows the visible height, so short work is centred and tall work
      // scrolls. The lambda holds the local pointer because scroll_ becomes null when the
      // community page opens.
      onResize(scroll, [scroll] { scroll->content()->setMinimumHeight(scroll->height()); });
      stack_ = scroll_;
    }
    column_->addWidget(stack_, 1);
    stack_->show();
    // Sets the height the view has now, without waiting for its next resize.
    if (scroll_) scroll_->content()->setMinimumHeight(scroll_->height());
  }

  ProviderContainer& container_;
  QWidget* content_;
  QVBoxLayout* column_;
  QWidget* stack_ = nullptr;
  CommunityPresetsPage* community_ = nullptr;
  KitScrollView* scroll_ = nullptr;
  std::optional<WorkKey> work_;
  QPointer<ModuleEditor> editor_;
};

// Made without an action, which leaves the button unpressable until Actions::updateActions fills
// in its callback and colour.
ZumbIconButton* actionButton(const char* key, const char* icon, QString label) {
  auto* button = new ZumbIconButton({.icon = icon, .onPressed = {}, .size = 22, .padding = {8, 8, 8, 8},
                                     .semanticLabel = std::move(label)});
  button->setObjectName(key);
  return button;
}

// The top bar's buttons, each enabled by the page's rules.
class Actions : public QWidget {
 public:
  explicit Actions(ProviderContainer& container) : container_(container) {
    setObjectName("main-actions");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    appearance_ = actionButton("appearance-button", "palette", "Appearance");
    settings_ = actionButton("settings-button", "tune", "Settings");
    export_ = actionButton("export-button", "download", "");
    import_ = actionButton("import-button", "upload", "");
    community_ = actionButton("community-button", "group", "Community presets");
    save_ = actionButton("save-button", "save", "");
    for (QWidget* b : {appearance_, settings_, export_, import_, community_, save_}) row->addWidget(b);

    // Bound after the buttons are made, because updateActions sets all six on each call.
    auto update = [this](const auto&) { updateActions(); };
    bindProvider(this, container, connectionStateProvider, std::function<void(const bool&)>(update), false);
    bindProvider(this, container, presetLoadingProvider, std::function<void(const bool&)>(update), false);
    bindProvider(this, container, presetSelectingProvider, std::function<void(const bool&)>(update), false);
    bindProvider(this, container, currentPresetProvider, std::function<void(const std::optional<PresetRef>&)>(update),
                 false);
    bindProvider(this, container, currentPresetStateProvider,
                 std::function<void(const std::optional<DecodedPresetState>&)>(update), false);
    bindProvider(this, container, communityPageOpenProvider, std::function<void(const bool&)>(update), false);
    updateActions();
  }

 protected:
  // The community button's accent is the theme's of the moment.
  bool event(QEvent* event) override {
    if (event->type() == themeChangeEvent() || event->type() == QEvent::ParentChange) updateActions();
    return QWidget::event(event);
  }

 private:
  // An empty callback is how a button is disabled. The other params are carried over from the
  // button, while the colour is replaced each time, so a call without one removes an earlier
  // accent.
  void set(ZumbIconButton* button, bool enabled, std::function<void()> action, std::optional<QColor> colour = {}) {
    ZumbIconButton::Params params = button->params();
    params.onPressed = enabled ? std::move(action) : std::function<void()>();
    params.color = colour;
    button->setParams(params);
  }

  // Recomputes all the buttons from the providers on any change. Appearance and community pass
  // true because they need no device.
  void updateActions() {
    ProviderContainer& c = container_;
    const MainPageActions enabled = mainPageActionsFor({.connected = c.read(connectionStateProvider),
                                                        .loading = c.read(presetLoadingProvider),
                                                        .selecting = c.read(presetSelectingProvider),
                                                        .stateKnown = c.read(currentPresetStateProvider).has_value(),
                                                        .hasPreset = c.read(currentPresetProvider).has_value()});
    set(appearance_, true, [this] { detach(showAppearanceDialog(this, container_), "appearance dialog"); });
    set(settings_, enabled.settings, [this] { detach(openSettingsDialog(this, container_), "settings dialog"); });
    set(export_, enabled.exportPreset, [this] { detach(exportPreset(container_), "preset export"); });
    set(import_, enabled.importPreset, [this] { detach(importPresetFromFile(this, container_), "preset import"); });
    // Used for the accent colour only. The click handler reads the provider again, so it flips the
    // state at the time of the click and not the one seen here.
    const bool communityOpen = c.read(communityPageOpenProvider);
    set(community_, true, [this] { container_.set(communityPageOpenProvider, !container_.read(communityPageOpenProvider)); },
        communityOpen ? std::optional<QColor>(qcolor(appTheme(this).accent)) : std::nullopt);
    set(save_, enabled.save, [this] { detach(showSavePresetDialog(this, container_), "save dialog"); });
  }

  ProviderContainer& container_;
  ZumbIconButton* appearance_;
  ZumbIconButton* settings_;
  ZumbIconButton* export_;
  ZumbIconButton* import_;
  ZumbIconButton* community_;
  ZumbIconButton* save_;
};

// The top bar's right side: the custom firmware's toolbar, the page's buttons, the connection
// and the window controls, in one line where they all fit at their widths. In a narrower window
// the toolbar takes a second line under the others, at the right, so that nothing is squeezed
// or laid over its neighbour.
class TopBarRight : public QWidget {
 public:
  static constexpr int line = 60;
  static constexpr int secondLine = 40;
  static constexpr int side = 16;

  // Takes over the four widgets as children; place() sets their geometry by hand, with no layout
  // involved.
  TopBarRight(QWidget* toolbar, QWidget* actions, QWidget* connection, QWidget* window)
      : toolbar_(toolbar), actions_(actions), connection_(connection), window_(window) {
    setObjectName("top-bar-right");
    for (QWidget* w : {toolbar_, actions_, connection_, window_}) w->setParent(this);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without this flag the enclosing layout would not ask heightForWidth, and the bar would keep
    // the one-line height of its size hint with the second line cut off.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  // With a toolbar of 300 and the rest at 500, one line needs 300 + 500 + 32 = 832. At 831 the
  // toolbar moves down and the height goes from 60 to 100.
  bool twoLines(int width) const { return width < toolbarWidth() + restWidth() + 2 * side; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return twoLines(width) ? line + secondLine : line; }
  QSize sizeHint() const override { return {toolbarWidth() + restWidth() + 2 * side, line}; }
  // The narrowest usable width is that of the wider of the two lines: with 300 and 500 it is 532,
  // where the height is 100.
  QSize minimumSizeHint() const override {
    const int width = std::max(toolbarWidth(), restWidth()) + 2 * side;
    return {width, heightForWidth(width)};
  }

 protected:
  bool event(QEvent* event) override {
    // A child that changed its size (the toolbar shows other items) asks for a new layout.
    if (event->type() == QEvent::LayoutRequest) {
      // Both steps are needed: updateGeometry tells the outer layout that the height may change,
      // and place() moves the children even if no resize follows.
      updateGeometry();
      place();
    }
    return QWidget::event(event);
  }
  void resizeEvent(QResizeEvent*) override { place(); }

 private:
  int toolbarWidth() const { return toolbar_->sizeHint().width(); }
  int restWidth() const {
    // The gaps of 12 and 8 are the ones place() leaves between these widgets; change them
    // together, or the choice between one and two lines will no longer match what is drawn.
    return actions_->sizeHint().width() + 12 + connection_->sizeHint().width() + 8 + window_->sizeHint().width();
  }
  // Puts `w` with its right edge at `right`, centred in the band from `top`, `height` high.
  static int putLeftOf(QWidget* w, int right, int top, int height) {
    // Returns the left edge of `w`, from which the next widget to the left is placed. In a band of
    // 60, a widget 36 high gets 12 above it.
    const QSize size = w->sizeHint();
    w->setGeometry(right - size.width(), top + (height - size.height()) / 2, size.width(), size.height());
    return right - size.width();
  }
  // Works from the right edge inwards: window controls, connection, actions, then the toolbar on
  // the same line or below.
  void place() {
    const bool two = twoLines(width());
    int x = width() - side;
    x = putLeftOf(window_, x, 0, line) - 8;
    x = putLeftOf(connection_, x, 0, line) - 12;
    x = putLeftOf(actions_, x, 0, line);
    if (two) {
      // The second band starts 8 inside the first, so it spans 52 to 92 of the 100 high bar. The
      // toolbar sits closer to the buttons above and has some room below it.
      putLeftOf(toolbar_, width() - side, line - 8, secondLine);
    } else {
      // Here x is the left edge of the actions, so the toolbar joins them without a gap.
      putLeftOf(toolbar_, x, 0, line);
    }
  }

  QWidget* toolbar_;
  QWidget* actions_;
  QWidget* connection_;
  QWidget* window_;
};

QWidget* wideTopBar(ProviderContainer& container, const LogoBuilder& logo) {
  auto* bar = new DecoratedBar(mainBarDecoration());
  bar->setObjectName("main-top-bar");
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* logoBlock = new QWidget;
  // As tall as the bar's first line, so that the logo is centred on the same height as the
  // buttons.
  logoBlock->setFixedSize(244, TopBarRight::line);
  auto* logoRow = new QHBoxLayout(logoBlock);
  logoRow->setContentsMargins(16, 0, 16, 0);
  logoRow->addWidget(logo(40), 1, Qt::AlignLeft | Qt::AlignVCenter);
  // Aligned to the top so that the logo stays beside the first line when the right side grows to
  // two.
  row->addWidget(logoBlock, 0, Qt::AlignTop);
  row->addWidget(new TopBarRight(new QorToolbar(container, true), new Actions(container),
                                 new ZumbRecess(new ConnectionControls(container, 220, false),
                                                {.radius = 18, .padding = {12, 5, 5, 5}}),
                                 new WindowControls(container)),
                 1, Qt::AlignTop);
  // The drag area is given the bar and is what the caller must add to its layout, not the bar.
  auto* drag = new TopBarDragArea(container, bar);
  return drag;
}

class DesktopLayout : public QWidget {
 public:
  DesktopLayout(ProviderContainer& container, const LogoBuilder& logo) {
    setObjectName("desktop-layout");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(wideTopBar(container, logo));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The rail has no stretch, so the work area beside it takes up the width that is left.
    row->addWidget(new PresetRail(container, {.width = std::nullopt, .showMasterVolume = true}));
    row->addWidget(new WorkArea(container), 1);
    column->addLayout(row, 1);
  }
};

}  // namespace

// ---- the page ----

PresetBrowserPage::PresetBrowserPage(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container), clock_(container.read(clockProvider)), heartbeat_(*clock_),
      afterFrame_(*clock_) {
  setObjectName("preset-browser-page");
  useQorPwaStartup(this, container);
  useT3kRedirectResume(this, container);
  // heartbeat_ and afterFrame_ are constructed from *clock_. Members are initialised in the order
  // of their declaration, so clock_ has to stay declared ahead of both.
  heartbeat_.startPeriodic(heartbeatPeriod, [this] { detach(deviceHeartbeat(container_), "heartbeat"); });
  // What listen returns is kept in listeners_ with the page, since the callbacks capture `this`.
  listeners_.push_back(container.read(connectionEventsProvider)->listen([this](const bool& up) {
    onConnectionEvent(up);
  }));
  listeners_.push_back(container.read(inboundProvider)->listen([this](const InboundMessagePtr& message) {
    // The message is a pointer that may be null, so it is tested before it is dereferenced.
    if (message) handleHardwareSync(container_, *message);
  }));
  listeners_.push_back(qorWatchLink(this, container));
  listeners_.push_back(qorWatchTuner(this, container));
  // Has to exist before the first resize event, because chooseLayout places and raises it without
  // a null test.
  notices_ = new QorNoticePopups(container, this);
  // The touch setting may become known after the first layout: at a width of 1200 the desktop
  // layout then gives way to the tablet one. Before the first layout there is nothing to correct,
  // and the resize will read the value itself.
  bindProvider(this, container, qorTouchDeviceProvider, [this](const std::optional<bool>&) {
    if (layout_) chooseLayout();
  }, false);
}

PresetBrowserPage::~PresetBrowserPage() = default;

// Only losses are handled here. The transport kind is read when the event comes, and a lost USB
// port takes a different path from other dropped connections.
void PresetBrowserPage::onConnectionEvent(bool up) {
  if (up) return;
  if (container_.read(transportKindProvider) == TransportKind::usb) {
    detach(qorHandleUsbPortLost(container_), "lost USB port");
  } else {
    detach(handleConnectionDrop(container_), "connection drop");
  }
}

void PresetBrowserPage::chooseLayout() {
  // A touch setting that is still unknown counts as no touch.
  const MainPageLayout kind = mainPageLayoutFor(width(), container_.read(qorTouchDeviceProvider).value_or(false));
  // A resize within one kind only changes geometry. A change of kind throws the old body away with
  // its widgets, so anything that must outlast the switch has to be kept in a provider.
  if (layout_ != kind) {
    layout_ = kind;
    discardWidget(body_);
    if (kind == MainPageLayout::desktop) {
      body_ = new DesktopLayout(container_, mainPageLogoBuilder());
    } else {
      body_ = new PhoneLayout(container_, {.logo = mainPageLogoBuilder(), .barDecoration = mainBarDecoration(),
                                           .tablet = kind == MainPageLayout::tablet});
    }
    body_->setParent(this);
    // setParent leaves a widget hidden, so the new body has to be shown explicitly.
    body_->show();
  }
  body_->setGeometry(rect());
  notices_->setGeometry(rect());
  // A newly parented body is stacked above its siblings and would cover the notices without this.
  notices_->raise();
}

void PresetBrowserPage::resizeEvent(QResizeEvent*) { chooseLayout(); }

void PresetBrowserPage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), gradientIn(appTheme(this).faceGradient, rect()));
  // Asked for from painting, so the auto-connect cannot begin before the page has been drawn once.
  requestFirstFrameCallback();
}

// The start-up auto-connect runs once for the page, after its first frame; rebuilds and repaints
// before then ask for the same callback.
void PresetBrowserPage::requestFirstFrameCallback() {
  // Later paints find either the timer running or started_ set, so the callback is queued at most
  // once.
  if (started_ || afterFrame_.isActive()) return;
  afterFrame_.start(Millis(0), [this] {
    if (started_) return;
    // Set before the connect begins, so a repaint that it causes cannot start a second one.
    started_ = true;
    detach(autoConnectOnStartup(container_), "auto-connect");
  });
}

}  // namespace zumbralo
