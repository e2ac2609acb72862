// The link diagnostics panel: the live counters of the pedal link in a recessed well, redrawn
// every second and on every change of what it reads, and three buttons that copy the
// diagnostics, the link's log or a whole bug report to the clipboard.
#pragma once

#include <string>
#include <vector>

#include <QWidget>

#include "zumbralo/runtime/clock.h"

namespace zumbralo {

class KitText;
class ProviderContainer;
class ZumbButton;

class QorMidiDiagnostics : public QWidget {
  Q_OBJECT

 public:
  static constexpr Millis tickPeriod{1000};
  enum class Copied { none, diagnostics, log, all, failed };

  explicit QorMidiDiagnostics(ProviderContainer& container, QWidget* parent = nullptr);

  int ticks() const { return ticks_; }
  Copied copied() const { return copied_; }
  // The diagnostics text of the last redraw, as "Copy diagnostics" copies it.
  const std::string& diagnostics() const { return diagnostics_; }
  KitText* shownText() const { return shown_; }
  // The lines shown, joined with line feeds.
  QString shownLines() const;
  KitText* note() const { return note_; }

  void copyDiagnostics();
  void copyLog();
  void copyAll();

 private:
  void redraw();
  void copy(std::string text, Copied tag);
  void showCopied();

  ProviderContainer& container_;
  std::shared_ptr<Clock> clock_;
  Timer ticker_;
  int ticks_ = 0;
  Copied copied_ = Copied::none;
  std::string diagnostics_;
  std::vector<std::string> log_;
  KitText* shown_;
  KitText* note_;
  ZumbButton* copyDiagnostics_;
  ZumbButton* copyLog_;
  ZumbButton* copyAll_;
};

}  // namespace zumbralo
