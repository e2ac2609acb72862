// The notice pop-ups: the notices that ask for the user's attention, shown one at a time in a
// fixed order of priority as a modal card over the whole main page. A card goes only through its
// banner's own buttons (its notice then stops holding), and the next one shows; a notice of
// higher priority that comes up takes the card's place at once.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// In order of priority.
enum class QorPopupNotice { namEditionSwitch, firmwareUpdate, nativeUpdate, appReload, install, releaseNotice };

std::string qorPopupNoticeName(QorPopupNotice notice);

// Every notice whose condition holds now, in order of priority.
extern const Provider<std::vector<QorPopupNotice>> qorNoticeQueueProvider;

class QorNoticePopups : public QWidget {
  Q_OBJECT

 public:
  explicit QorNoticePopups(ProviderContainer& container, QWidget* parent = nullptr);
  // The notice shown now.
  std::optional<QorPopupNotice> shown() const { return shown_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void follow(const std::vector<QorPopupNotice>& queue);

  ProviderContainer& container_;
  std::optional<QorPopupNotice> shown_;
  QWidget* popup_ = nullptr;
};

// The pop-up of one notice: a dark barrier that closes nothing and, centred on it, a card 560
// wide holding the notice's banner.
class QorNoticePopup : public QWidget {
  Q_OBJECT

 public:
  QorNoticePopup(ProviderContainer& container, QorPopupNotice notice, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
};

}  // namespace zumbralo
