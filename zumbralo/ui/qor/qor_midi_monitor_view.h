// The live MIDI monitor panel: while shown it keeps the monitor polling (one watch, stopped when
// the panel goes away) and lists the pedal's last MIDI messages newest first, each with what the
// active map did with it, in the fixed-pitch font so that the columns line up.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QWidget>

#include "zumbralo/qor/midi/qor_midi_monitor.h"
#include "zumbralo/qor/midi/qor_midi_protocol.h"

class QVBoxLayout;

namespace zumbralo {

class KitText;
class ProviderContainer;

class QorMidiMonitorView : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* kNothingYet =
      "Nothing received yet: press a switch or move a pedal on your controller";

  explicit QorMidiMonitorView(ProviderContainer& container, QWidget* parent = nullptr);
  ~QorMidiMonitorView() override;

  // The lines shown, top first, and whether each is drawn in the normal colour.
  std::vector<QString> lines() const;
  std::vector<bool> activeLines() const;
  bool watching() const { return static_cast<bool>(stop_); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void redraw();

  ProviderContainer& container_;
  std::function<void()> stop_;
  std::vector<QorMidiMonitorEntry> entries_;
  std::optional<QorMidiTable> table_;
  bool tempoV3_ = false;
  QVBoxLayout* column_ = nullptr;
  std::vector<KitText*> shown_;
  std::vector<bool> active_;
};

}  // namespace zumbralo
