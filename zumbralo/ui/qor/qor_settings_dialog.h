// The one settings dialog of the application, for stock and custom-firmware pedals alike: a column
// of folding cards (levels, A/B/C keys, Global EQ, USB, EXP/FS, boot, display, power, MIDI, I/O,
// STOMP, scenes, preset order, backup, reset and about), of which the pedal gets those its family,
// its info and its features call for. At most one card is open; the open one is kept in the
// preferences, so the dialog opens at it again. A folded card shows a one-line summary of its
// values; the cards come and go while the dialog is open, as the pedal's state changes.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include "zumbralo/runtime/clock.h"
#include "zumbralo/state/qor/qor_settings_rules.h"
#include "zumbralo/ui/kit/tween.h"

class QGraphicsOpacityEffect;

namespace zumbralo {

class DialogScrollColumn;
class KitText;
class ProviderContainer;
class ZumbButton;

// One folding card (view key "qor-card-<key>"): its header (icon, title, QOR mark, "NEW" badge,
// summary, chevron) toggles it; its body is made when it opens and goes once it has folded.
class QorSettingsCard : public QWidget {
  Q_OBJECT

 public:
  static constexpr Millis openDuration{260};
  static constexpr Millis closeDuration{200};
  static constexpr int headerHeight = 58;

  struct Params {
    QorSettingsSection section = QorSettingsSection::levels;
    std::optional<bool> qorMark{};
    QString summary{};
    bool open = false;
    bool isNew = false;
    std::function<void()> onToggle{};
    std::function<QWidget*()> makeBody{};
    ProviderContainer* container = nullptr;
  };

  explicit QorSettingsCard(Params params, QWidget* parent = nullptr);
  QorSettingsSection section() const { return params_.section; }
  bool isOpen() const { return params_.open; }
  void setOpen(bool open);
  void setSummary(const QString& summary);
  QString summary() const;
  QWidget* body() const { return body_; }
  // 0 folded .. 1 open, as it stands now.
  double openness() const { return openness_->value(); }
  bool isAnimating() const { return openness_->isAnimating(); }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 Q_SIGNALS:
  void heightChanged();
  // An opened card finished opening: the dialog brings it into view.
  void revealRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();
  void makeBody();
  void dropBody();
  void frame();
  int bodyHeightFor(int width) const;

  Params params_;
  QWidget* header_;
  KitText* summary_;
  QWidget* chevron_;
  QWidget* bodyHolder_;
  QWidget* body_ = nullptr;
  QGraphicsOpacityEffect* fade_ = nullptr;
  std::unique_ptr<Tween> openness_;
  std::unique_ptr<Tween> retired_;  // the fold replaced last: it may still be in its callback
  Tween emphasis_;  // the frame's and icon's colours, 0 folded .. 1 open
  bool revealAfterFirstFrame_ = false;
};

class QorSettingsDialog : public QWidget {
  Q_OBJECT

 public:
  static constexpr int narrowBelow = 600;
  static constexpr Millis revealDuration{220};

  // Opens at `section`; none: at the card kept in the preferences.
  QorSettingsDialog(ProviderContainer& container, std::function<void()> close,
                    std::optional<QorSettingsSection> section = std::nullopt, QWidget* parent = nullptr);

  std::optional<QorSettingsSection> openSection() const { return open_; }
  QorSettingsCard* card(QorSettingsSection section) const;
  // The cards shown, in order.
  std::vector<QorSettingsSection> cards() const;
  DialogScrollColumn* scroll() const { return scroll_; }
  void toggle(QorSettingsSection section);
  void reread();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  QString summaryOf(QorSettingsSection section) const;
  QWidget* bodyOf(QorSettingsSection section);
  void reveal(QorSettingsCard* card);

  ProviderContainer& container_;
  std::optional<QorSettingsSection> open_;
  QWidget* badges_;
  QWidget* column_;
  QWidget* hint_ = nullptr;
  DialogScrollColumn* scroll_;
  ZumbButton* reread_;
  std::map<QorSettingsSection, QorSettingsCard*> cards_;
  std::vector<QorSettingsSection> order_;
  Tween scrollTween_;
  int scrollFrom_ = 0, scrollTo_ = 0;
  QString badgeKey_;
  std::optional<bool> wide_;
};

// "Firmware update: …" and its "Firmware update…" button (view key "settings-fw-update").
class QorFwUpdateEntry : public QWidget {
  Q_OBJECT

 public:
  explicit QorFwUpdateEntry(ProviderContainer& container, QWidget* parent = nullptr);
};

// Shows the dialog (at most 480 wide) at `section`, or at the card kept in the preferences.
QCoro::Task<void> showQorSettingsDialog(QWidget* context, ProviderContainer& container,
                                        std::optional<QorSettingsSection> section = std::nullopt);

// What the main page's Settings button and the phone menu run: reads the global settings again
// and, on a custom-firmware pedal, its info and then its STOMP state (none of them waited for),
// and shows the dialog.
QCoro::Task<void> openSettingsDialog(QWidget* context, ProviderContainer& container);

}  // namespace zumbralo
