// ZumbDropdown: a pill-shaped trigger that opens a menu of choices in a layer of the window's
// overlay host, over a transparent barrier. The owner passes the current value in and hears the
// user's pick through onChanged; the menu closes without a choice when the barrier is pressed,
// and also when the dropdown is disabled, hidden or destroyed while the menu is open, so a pick
// never lands on a control that stopped taking one (say, while a preset loads).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/image_blur.h"
#include "zumbralo/ui/kit/shadow_layer.h"
#include "zumbralo/ui/kit/tween.h"

namespace zumbralo {

// Makes a view each time one is shown (a badge or a picture shows in the trigger and in the menu).
using ViewFactory = std::function<QWidget*()>;

// Where the menu goes, from the trigger's place in the window (all in the window's units).
struct MenuPlacementInput {
  std::optional<QRectF> trigger{};  // none while the trigger is not laid out
  QSizeF window{};
  double topInset = 0;
  double bottomInset = 0;
  int items = 0;
  bool touch = false;
  bool thumbnails = false;
  double thumbnailSize = 0;
  bool preferUp = false;
  bool alignRight = false;
  std::optional<double> width{};
  double contentWidth = 0;  // the widest row's need, at least the trigger's width
};

struct MenuPlacement {
  bool upward = false;
  double rowHeight = 40;
  double maxHeight = 300;
  double gutter = 0;   // room on the right of the rows for the scroll bar
  double width = 0;
  double dx = 0;       // from the trigger's left edge
  QPointF anchor{};      // the top left corner when downward, the bottom left when upward
  // The menu's rectangle when it is `height` high.
  QRectF rect(double height) const {
    return upward ? QRectF(anchor.x(), anchor.y() - height, width, height) : QRectF(anchor, QSizeF(width, height));
  }
};

MenuPlacement placeDropdownMenu(const MenuPlacementInput& in);

class DropdownMenu;

// The dropdown without its value type: items by index.
class DropdownBase : public QWidget {
  Q_OBJECT

 public:
  using TriggerBuilder = std::function<QWidget*(bool menuOpen, std::function<void()> toggle)>;

  struct Options {
    TriggerBuilder triggerBuilder{};
    bool preferUp = false;
    bool alignRight = false;
    double thumbnailSize = 0;
    std::optional<double> width{};
    bool enabled = true;
    double badgeWidth = 0;
    double height = 40;
    bool multiline = false;
    bool compact = false;
  };

  struct Entries {
    QStringList labels{};
    std::optional<int> selected{};           // the index whose value is the current value
    std::vector<ViewFactory> thumbnails{};   // by index; empty entries show none
    std::vector<ViewFactory> badges{};       // by index
    bool hasThumbnails = false;
    std::function<void(int)> onPick{};
  };

  explicit DropdownBase(QWidget* parent = nullptr);
  ~DropdownBase() override;

  void setContent(Options options, Entries entries);
  const Options& options() const { return options_; }
  const Entries& entries() const { return entries_; }

  bool menuOpen() const { return menu_ != nullptr; }
  DropdownMenu* menu() const { return menu_; }
  // Opens the menu when it is closed and closes it when open; nothing while disabled.
  void toggle();
  // Closes the menu without a choice.
  void close();

  // The trigger's text: the current value's label, else the first item's, else empty.
  QString shownLabel() const;
  // The trigger's label as it is drawn, a line each.
  QStringList labelLines() const;
  double triggerHeight() const;
  // The arrow's turn, 0 (down) to 0.5 (up).
  double arrowTurn() const { return arrow_.value(); }
  QFont labelFont() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class DropdownMenu;
  void pick(int index);
  void rebuildTrigger();
  void watchTriggerPaint(QWidget* widget);
  void layoutTrigger();
  void menuStateChanged();
  QRectF labelBox() const;
  double arrowSize() const { return options_.compact ? 20 : 22; }
  double sidePad() const { return options_.compact ? 10 : 14; }
  int maxLines() const { return options_.multiline ? 4 : 2; }
  double naturalWidth() const;

  Options options_;
  Entries entries_;
  QPointer<DropdownMenu> menu_;
  QWidget* custom_ = nullptr;
  QWidget* badge_ = nullptr;
  Tween arrow_;
  BlurCache blur_;
  ShadowLayer::Handle shadow_;
  bool pressing_ = false;
  bool drawingTrigger_ = false;
  bool triggerStale_ = false;  // the custom trigger shows another menu state than the dropdown's
};

// The open menu: its layer over the window (a transparent barrier carrying the trigger's theme)
// and the plate of rows placed by placeDropdownMenu.
class DropdownMenu : public AppThemeScope {
  Q_OBJECT

 public:
  DropdownMenu(DropdownBase* dropdown, bool touch);

  // Rebuilds the rows from the dropdown's entries and places the menu again.
  void rebuild();
  // Takes the trigger's theme again (after a change of theme above the trigger).
  void followTheme();
  const MenuPlacement& placement() const { return placement_; }
  QWidget* plate() const { return plate_; }
  class KitScrollView* list() const { return list_; }
  // The rows, in menu order.
  QList<QWidget*> rows() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();
  double contentWidth(double triggerWidth) const;

  QPointer<DropdownBase> dropdown_;
  bool touch_;
  QWidget* plate_ = nullptr;
  class KitScrollView* list_ = nullptr;
  QWidget* column_ = nullptr;
  MenuPlacement placement_;
};

// One item of a dropdown.
template <typename T>
struct DropdownItem {
  QString label{};
  T value{};
};

template <typename T>
struct ZumbDropdownParams {
  std::optional<T> value{};
  std::vector<DropdownItem<T>> items{};
  std::function<void(T)> onChanged{};
  DropdownBase::TriggerBuilder triggerBuilder{};
  bool preferUp = false;
  bool alignRight = false;
  std::map<T, ViewFactory> thumbnails{};
  double thumbnailSize = 0;
  std::optional<double> width{};
  bool enabled = true;
  std::map<T, ViewFactory> badges{};
  double badgeWidth = 0;
  double height = 40;
  bool multiline = false;
  bool compact = false;
};

template <typename T>
class ZumbDropdown : public DropdownBase {
 public:
  explicit ZumbDropdown(ZumbDropdownParams<T> params, QWidget* parent = nullptr) : DropdownBase(parent) {
    set(std::move(params));
  }

  void set(ZumbDropdownParams<T> params) {
    Entries entries;
    for (std::size_t i = 0; i < params.items.size(); ++i) {
      const T& v = params.items[i].value;
      entries.labels << params.items[i].label;
      if (!entries.selected && params.value && v == *params.value) entries.selected = static_cast<int>(i);
      auto thumbnail = params.thumbnails.find(v);
      entries.thumbnails.push_back(thumbnail != params.thumbnails.end() ? thumbnail->second : ViewFactory{});
      auto badge = params.badges.find(v);
      entries.badges.push_back(badge != params.badges.end() ? badge->second : ViewFactory{});
    }
    entries.hasThumbnails = !params.thumbnails.empty();
    std::vector<T> values;
    for (const auto& item : params.items) values.push_back(item.value);
    entries.onPick = [values = std::move(values), onChanged = params.onChanged](int index) {
      if (onChanged && index >= 0 && index < static_cast<int>(values.size())) onChanged(values[static_cast<std::size_t>(index)]);
    };
    setContent({.triggerBuilder = std::move(params.triggerBuilder),
                .preferUp = params.preferUp,
                .alignRight = params.alignRight,
                .thumbnailSize = params.thumbnailSize,
                .width = params.width,
                .enabled = params.enabled,
                .badgeWidth = params.badgeWidth,
                .height = params.height,
                .multiline = params.multiline,
                .compact = params.compact},
               std::move(entries));
  }
};

}  // namespace zumbralo
