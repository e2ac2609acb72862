// The pick of a tone for a user slot: the sign-in splash, the sign-in window or its simulation,
// the sign-in, the tone, the model picker and the download, handed back as a `T3kPick`. It
// writes nothing to the pedal; the caller loads the pick and then records the slot's credit with
// `t3kRemember`. Also the pieces the slot screens use with it: the credit's store and removal,
// the error dialog, the redirect resume of the main page and the load button.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/t3k/t3k_client.h"
#include "zumbralo/t3k/t3k_pick.h"

namespace zumbralo {

// The tone picked for slot number `slotNumber` (counted from 1) of that kind; none when the user
// stopped, the context went, or a failure was shown. Errors other than the service's own pass on.
QCoro::Task<std::optional<T3kPick>> t3kPickForSlotIn(QWidget* context, ProviderContainer& container, QorKind kind,
                                                     int slotNumber, int nameLimit);
// The same, run on the stable context of the calling view.
QCoro::Task<std::optional<T3kPick>> t3kPickForSlot(QWidget* context, ProviderContainer& container, QorKind kind,
                                                   int slotNumber, int nameLimit);

// The error dialog of a failed pick: its kind's title and its message, "OK", and with `canBrowse`
// also "Browse TONE3000". True only when the user chose to browse again.
QCoro::Task<bool> showT3kError(QWidget* context, T3kException error, bool canBrowse = false,
                               ProviderContainer* container = nullptr);
// The error dialog's title for a kind.
QString t3kErrorTitle(T3kErrorKind kind);

// Stores the pick's credit for the slot under the name that was written.
QCoro::Task<void> t3kRememberIn(ProviderContainer& container, T3kPick pick, int slotNumber, std::string slotName);
QCoro::Task<void> t3kRemember(ProviderContainer& container, T3kPick pick, int slotNumber, std::string slotName);
// Drops the slot's stored credit.
QCoro::Task<void> t3kForgetSlot(ProviderContainer& container, QorKind kind, int slotNumber);

// Whether the load entry shows: always, except in an automated test run, where only in mock mode.
bool t3kEntryVisible(ProviderContainer& container);

// Once per mount of the main page, after its first frame: a sign-in that came back by redirect
// is finished, and the user told which slot to press.
void useT3kRedirectResume(QWidget* context, ProviderContainer& container);

// "From " (with the prefix), the word mark and "…" on a plain footswitch face; disabled (45 %,
// no reaction) without an action; nothing at all while the entry is not visible.
class T3kLoadButton final : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    std::function<void()> onPressed{};
    double height = 30;
    bool prefix = true;
  };

  T3kLoadButton(Params params, ProviderContainer& container, QWidget* parent = nullptr);

  const Params& params() const { return params_; }
  bool pressed() const { return pressed_; }
  bool entryVisible() const { return visible_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void apply();
  void placeContent();

  Params params_;
  bool pressed_ = false;
  bool visible_ = false;
  QWidget* content_ = nullptr;
};

}  // namespace zumbralo
