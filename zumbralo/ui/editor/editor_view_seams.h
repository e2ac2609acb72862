// Stand-ins for the views of later features that the editor's slot actions and looks call: the
// TONE3000 pick and slot panel. Each stands under the name the editor calls. The pick forwards
// to `editorViewSeamsProvider`, whose stock value picks nothing; tests put scripted ones in its
// place.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QCoroTask>
#include <QWidget>

#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/slot_services_seam.h"

namespace zumbralo {

struct EditorViewSeams {
  std::function<QCoro::Task<std::optional<T3kPick>>(QWidget* context, QorKind kind, int slotNumber, int nameLength)>
      t3kPickForSlot;
  // Whether the TONE3000 load button is offered.
  bool t3kAvailable = false;

  static EditorViewSeams none();
};

extern const StateProvider<EditorViewSeams> editorViewSeamsProvider;

// The tone picked for slot number `slotNumber`; none when the user stopped or the pick failed.
QCoro::Task<std::optional<T3kPick>> t3kPickForSlot(QWidget* context, ProviderContainer& container, QorKind kind,
                                                   int slotNumber, int nameLength);

// A slot's row of buttons under the TONE3000 load button (key "t3k-load", only while TONE3000 is
// offered), 124 high. The stored attribution line comes with TONE3000.
class T3kSlotPanelControl : public QWidget {
  Q_OBJECT

 public:
  static constexpr int height = 124;

  struct Params {
    QorKind kind = QorKind::ir;
    int slotNumber = 1;
    QString slotName{};
    std::function<void()> onLoad{};  // none: the load button is disabled
    QWidget* row = nullptr;
    bool t3kAvailable = false;
  };

  explicit T3kSlotPanelControl(Params params, QWidget* parent = nullptr);
  const Params& params() const { return params_; }

 private:
  Params params_;
};

}  // namespace zumbralo
