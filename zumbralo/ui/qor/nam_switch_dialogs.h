// The views of a switch between the normal and the NAM edition of the Cinder Vane's custom
// firmware, and the flows that show them: the replacement of P01–P50 after a forced switch with
// its progress, cancel and "Try again"; the backup before a switch or a replacement, with its
// question; the offered replacements through the restore dialog; and "Switch firmware", which
// tells what to do after coming to the NAM edition and how to go back.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include "zumbralo/state/nam/nam_bank_reset.h"
#include "zumbralo/state/nam/nam_edition_switch.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {

class KitText;
class NamProgressBar;
class ProviderContainer;
class ZumbButton;

// The replacement of P01–P50 after a forced switch (view key "nam-reset-modal"), shown so that
// only its buttons close it. It runs at once; the route's answer is none when all 50 were written,
// else why it stopped. A run belongs to its attempt: once "Try again" started another or the
// dialog went, it updates nothing.
class NamPresetResetDialog : public QWidget {
  Q_OBJECT

 public:
  NamPresetResetDialog(ProviderContainer& container, EditionSwitch which, ZumbDialogRoute<std::string> route,
                       QWidget* parent = nullptr);

  bool running() const { return running_; }
  int attempt() const { return attempt_; }
  const std::optional<NamResetResult>& result() const { return result_; }

 private:
  struct Flags {
    bool cancelRequested = false;
  };

  void start();
  void rebuild();
  void showProgress();
  void cancel();
  void close();
  void tryAgain();
  void copy();
  static QCoro::Task<void> runAttempt(QPointer<NamPresetResetDialog> self, ProviderContainer& container, EditionSwitch which,
                                      int attempt, std::shared_ptr<Flags> flags);
  static QCoro::Task<void> copyDetails(QPointer<NamPresetResetDialog> self, ProviderContainer& container, std::string text);

  ProviderContainer& container_;
  EditionSwitch which_;
  ZumbDialogRoute<std::string> route_;
  std::shared_ptr<Flags> flags_ = std::make_shared<Flags>();
  int attempt_ = 0;
  bool running_ = true;
  std::string step_ = "Starting…";
  double fraction_ = 0;
  std::optional<NamResetResult> result_;
  bool cancelling_ = false;
  bool copied_ = false;
  QWidget* body_ = nullptr;
  NamProgressBar* bar_ = nullptr;
  KitText* stepView_ = nullptr;
  KitText* percentView_ = nullptr;
};

// The backup before a switch or a forced replacement (view key "nam-switch-backup"): reads the
// pedal and asks where to save it, then says where it went or that nothing was changed. The
// route's answer is the saved file's path, empty without one.
class NamSwitchBackupDialog : public QWidget {
  Q_OBJECT

 public:
  enum class Phase { reading, saved, none };

  NamSwitchBackupDialog(ProviderContainer& container, std::string phrase, ZumbDialogRoute<std::string> route,
                        QWidget* parent = nullptr);
  Phase phase() const { return phase_; }

 private:
  void rebuild();
  static QCoro::Task<void> backUp(QPointer<NamSwitchBackupDialog> self, ProviderContainer& container);

  ProviderContainer& container_;
  std::string phrase_;
  ZumbDialogRoute<std::string> route_;
  Phase phase_ = Phase::reading;
  std::optional<std::string> path_;
  bool cancelling_ = false;
  QWidget* body_ = nullptr;
};

// "Switch firmware" (view key "nam-switch"): the edition of the connected pedal, the steps after
// a switch to the NAM edition and back, and "Close". Follows the pedal's info.
class NamSwitchDialog : public QWidget {
  Q_OBJECT

 public:
  NamSwitchDialog(ProviderContainer& container, ZumbDialogRoute<bool> route, QWidget* parent = nullptr);

 private:
  void refresh();

  ProviderContainer& container_;
  ZumbDialogRoute<bool> route_;
  KitText* edition_;
};

// Shows "Switch firmware" (560 wide) until it is closed.
QCoro::Task<void> showNamSwitchDialog(QWidget* context, ProviderContainer& container);

// "Back up the pedal first? (recommended)" ("nam-ask-backup"); closed without a choice: cancel.
QCoro::Task<NamBackupChoice> namAskBackup(QWidget* context, std::string phrase);
// The backup dialog; the saved file's path, none without one.
QCoro::Task<std::optional<std::string>> namSwitchBackup(QWidget* context, ProviderContainer& container, std::string phrase);
// The question, then the backup when asked for: whether to go on, and the path or why there is
// none. A view gone meanwhile does not go on.
QCoro::Task<NamSwitchGoOn> namOptionalSwitchBackup(QWidget* context, ProviderContainer& container, std::string phrase);

// The forced replacement from the banner: the backup first when the switch asks for one, then the
// replacement dialog. None when all 50 were written, else why not.
QCoro::Task<std::optional<std::string>> namRunForcedReset(EditionSwitch which, QWidget* context,
                                                          ProviderContainer& container, bool needsBackup);

// The offered replacements: once confirmed, the restore dialog with a backup text of 50 Empty NAM
// presets, or of the factory presets read from the pedal (nothing when one was not read).
QCoro::Task<void> namClearUserPresets(QWidget* context, ProviderContainer& container);
QCoro::Task<void> qorReinstallFactoryPresets(QWidget* context, ProviderContainer& container);

}  // namespace zumbralo
