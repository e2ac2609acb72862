// ZumbSegmented: a row of segments in a recessed track, one of them selected. The owner passes
// the selected value in and hears taps through onChanged (also on the selected segment); segments
// of disabledValues are dimmed and ignore taps; without onChanged the whole control is disabled.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QColor>
#include <QStringList>
#include <QWidget>

#include "zumbralo/runtime/clock.h"
#include "zumbralo/ui/kit/shadow_layer.h"
#include "zumbralo/ui/kit/tween.h"

namespace zumbralo {

class SegmentView;

class SegmentedBase : public QWidget {
  Q_OBJECT

 public:
  struct Content {
    QStringList labels{};
    std::optional<int> selected{};
    std::vector<bool> disabled{};     // by index
    std::function<void(int)> onPick{};  // none: the whole control is disabled
    double height = 34;
    bool expand = false;
    // By index, optional: the selected segment's own fill (its label then in the readable one of
    // near-black and white), with a glow of the fill; and an unselected segment's label colour.
    std::vector<std::optional<QColor>> fills{};
    std::vector<std::optional<QColor>> inks{};
    // How long a newly selected fill takes to come in; 0: at once.
    Millis transition{0};
  };

  explicit SegmentedBase(QWidget* parent = nullptr);
  ~SegmentedBase() override;
  void setContent(Content content);
  const Content& content() const { return content_; }

  double trackHeight() const;
  QList<SegmentView*> segments() const;
  // 0..1: how far the selected segment's own fill has come in.
  double fillIn() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class SegmentView;
  void layoutSegments();
  double naturalWidth(int index) const;

  Content content_;
  ShadowLayer::Handle shadow_;
  std::unique_ptr<Tween> fillIn_;
};

// One segment: its fill, its label and its tap.
class SegmentView : public QWidget {
  Q_OBJECT

 public:
  SegmentView(SegmentedBase* control, int index);

  int index() const { return index_; }
  bool selected() const;
  // Takes taps: the control is enabled and this value is not among the disabled ones.
  bool tappable() const;
  // Shown dimmed: the control is enabled and this value is among the disabled ones.
  bool dimmed() const;
  QColor labelColor() const;
  // The selected segment's own fill, if it has one.
  std::optional<QColor> ownFill() const;
  QString shownLabel() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  SegmentedBase* control_;
  int index_;
};

template <typename T>
struct Segment {
  QString label{};
  T value{};
  std::optional<QColor> fill{};
  std::optional<QColor> ink{};
};

template <typename T>
struct ZumbSegmentedParams {
  T value{};
  std::vector<Segment<T>> segments{};
  std::function<void(T)> onChanged{};  // none: disabled
  double height = 34;
  bool expand = false;
  std::set<T> disabledValues{};
  Millis transition{0};
};

template <typename T>
class ZumbSegmented : public SegmentedBase {
 public:
  explicit ZumbSegmented(ZumbSegmentedParams<T> params, QWidget* parent = nullptr) : SegmentedBase(parent) {
    set(std::move(params));
  }

  void set(ZumbSegmentedParams<T> params) {
    Content content;
    std::vector<T> values;
    for (std::size_t i = 0; i < params.segments.size(); ++i) {
      const T& v = params.segments[i].value;
      content.labels << params.segments[i].label;
      if (!content.selected && v == params.value) content.selected = static_cast<int>(i);
      content.disabled.push_back(params.disabledValues.count(v) > 0);
      values.push_back(v);
    }
    if (params.onChanged) {
      content.onPick = [values = std::move(values), onChanged = params.onChanged](int index) {
        if (index >= 0 && index < static_cast<int>(values.size())) onChanged(values[static_cast<std::size_t>(index)]);
      };
    }
    content.height = params.height;
    content.expand = params.expand;
    for (const Segment<T>& s : params.segments) {
      content.fills.push_back(s.fill);
      content.inks.push_back(s.ink);
    }
    content.transition = params.transition;
    setContent(std::move(content));
  }
};

}  // namespace zumbralo
