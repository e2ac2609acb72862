// The whole main page on narrow and touch screens: a top bar (the preset drawer's button, the
// logo, the connection controls and "More"), the custom firmware's toolbar kept offstage for its
// listeners, the bar of a community preset being tried, the body and, while a pedal is connected,
// the bottom bar. The body is the phone's editor column, the tablet's one- or two-pane body, the
// community page, or a status panel when there is nothing to edit. The tablet form is enlarged as
// a whole by TabletZoom and raises its hit heights under TouchTargets.
#pragma once

#include <optional>
#include <string>

#include <QSizeF>
#include <QWidget>

#include "zumbralo/model/preset_ref.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/ui/main_page_parts.h"

namespace zumbralo {

class UiScale;

// ---- the rules, as values ----

// The zoom of the tablet form for a window of `size` logical pixels: the portrait or landscape
// fit against 820 × 1180, clamped to 1.0 … 1.3.
double tabletZoomFor(QSizeF size);

// The preset drawer's width in a layout `width` wide.
double phoneDrawerWidth(double width);

struct PhoneTopBarSizes {
  double barHeight = 54;
  double logoHeight = 20;
  double connectionWidth = 92;
  bool batteryTakesRoom = true;  // the battery indicator's room comes out of that width

  bool operator==(const PhoneTopBarSizes&) const = default;
};
PhoneTopBarSizes phoneTopBarSizesFor(bool tablet, double width);

enum class PhoneBody { community, noDevice, startingDemo, noPreset, empty, tablet, phone };
struct PhoneBodyInputs {
  bool communityOpen = false;
  bool connected = false;
  bool demoActive = false;
  bool hasPreset = false;
  bool hasState = false;
  bool tablet = false;
};
PhoneBody phoneBodyFor(const PhoneBodyInputs& in);
// The status panel's text; none for a body that is no status panel.
std::optional<std::string> phoneStatusText(PhoneBody body);

struct TabletBodyForm {
  bool twoPane = false;
  double sideWidth = 0;  // of the side column in the two-pane form
  std::optional<double> knobSize{};

  bool operator==(const TabletBodyForm&) const = default;
};
TabletBodyForm tabletBodyFormFor(QSizeF size);

// Whether a change of the current preset closes the open drawer.
bool drawerClosesOn(const std::optional<PresetRef>& previous, const std::optional<PresetRef>& next,
                    bool presetOrderApplying);

// ---- the views ----

// Lays its child out `zoom` times smaller than itself and draws it scaled to fill it, anchored at
// the top left (a UiScale keyed "tablet-zoom"); at a zoom of exactly 1 it holds the child as it is.
class TabletZoom : public QWidget {
  Q_OBJECT

 public:
  explicit TabletZoom(QWidget* child, QWidget* parent = nullptr);
  ~TabletZoom() override;
  double zoom() const { return zoom_; }
  QWidget* child() const { return child_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void apply(double zoom);

  QWidget* child_;
  UiScale* scale_ = nullptr;
  double zoom_ = 1;
};

// The tablet's body: the side column (preset bar, tall chain grid, preset volume) and the module
// editor, side by side when the body is landscape and wide, else in one scrolling column.
class TabletBody : public QWidget {
  Q_OBJECT

 public:
  TabletBody(ProviderContainer& container, PresetRef preset, int module, QWidget* parent = nullptr);
  const std::optional<TabletBodyForm>& form() const { return form_; }
  // Another block for the editor; the panes stay as they are.
  void setModule(int module);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void build(TabletBodyForm form);
  QWidget* sideColumn();
  QWidget* editor(std::optional<double> knobSize);

  ProviderContainer& container_;
  PresetRef preset_;
  int module_;
  std::optional<TabletBodyForm> form_;
  QWidget* content_ = nullptr;
};

class PhoneLayout : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    LogoBuilder logo{};
    BarDecoration barDecoration{};
    bool tablet = false;
  };

  PhoneLayout(ProviderContainer& container, Params params, QWidget* parent = nullptr);

  bool tablet() const { return params_.tablet; }
  bool drawerOpen() const { return drawerOpen_; }
  void setDrawerOpen(bool open);
  PhoneBody body() const { return bodyKey_.kind; }

 private:
  // What makes the body anew; another selected block only goes to its editor.
  struct BodyKey {
    PhoneBody kind = PhoneBody::empty;
    std::optional<PresetRef> preset{};
    bool operator==(const BodyKey&) const = default;
  };

  QWidget* topBar();
  void refreshBody();
  QWidget* buildBody(const BodyKey& key, int module);
  QWidget* statusPanel(PhoneBody kind);
  QWidget* phoneEditorColumn(PresetRef preset, int module);
  void layoutBodyArea();

  ProviderContainer& container_;
  Params params_;
  bool drawerOpen_ = false;
  BodyKey bodyKey_;
  bool built_ = false;

  QWidget* column_ = nullptr;
  QWidget* menuButton_ = nullptr;
  QWidget* tryingBar_ = nullptr;
  QWidget* bodyArea_ = nullptr;
  QWidget* body_ = nullptr;
  QWidget* scrim_ = nullptr;
  QWidget* drawer_ = nullptr;
  QWidget* bottomBar_ = nullptr;
};

}  // namespace zumbralo
