// What the slot screens put beside a user IR or clone slot: the panel with the slot's own
// buttons, the load button and the slot's credit, and the one-line credit after a slot's name.
// Both show the stored credit only while the slot still holds the tone it was made for, and
// follow the table as it changes.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

class T3kAttributionInline;
class T3kLoadButton;

// 124 high: the row of the slot's buttons, the load button ("From " first) 2 from the top, and the
// credit (centred, 11) 2 above the bottom across the whole width.
class T3kSlotPanelControl final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int height = 124;

  struct Params {
    QorKind kind = QorKind::ir;
    int slotNumber = 1;
    std::optional<std::string> slotName{};
    std::function<void()> onLoad{};  // none: the load button is disabled
    QWidget* row = nullptr;
  };

  T3kSlotPanelControl(Params params, ProviderContainer& container, QWidget* parent = nullptr);
  const Params& params() const { return params_; }
  T3kLoadButton* loadButton() const { return load_; }
  // The credit line shown now, null when none.
  T3kAttributionInline* attribution() const { return attribution_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void relayout();
  QSize rowSize() const;

  Params params_;
  ProviderContainer* container_;
  T3kLoadButton* load_;
  T3kAttributionInline* attribution_ = nullptr;
};

// After a slot's name: the credit (left-aligned, 11), at most 72 wide and 6 from the name; nothing
// and no room without one.
class T3kSlotAttributionLine final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int maxWidth = 72;
  static constexpr int gap = 6;

  T3kSlotAttributionLine(QorKind kind, int slotNumber, std::optional<std::string> slotName, ProviderContainer& container,
                         QWidget* parent = nullptr);
  T3kAttributionInline* attribution() const { return attribution_; }
  QSize sizeHint() const override;
  // The name beside it keeps priority: the line gives way first, down to nothing.
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();

  QorKind kind_;
  int slotNumber_;
  std::optional<std::string> slotName_;
  ProviderContainer* container_;
  T3kAttributionInline* attribution_ = nullptr;
};

}  // namespace zumbralo
