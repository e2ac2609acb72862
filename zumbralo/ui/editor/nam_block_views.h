// The module editor's own views on a NAM edition pedal: the note under a block's editor when the
// current preset holds something that the edition plays differently ("nam-block-notes"), and the
// editor of the OUT block, the preset volume ("nam-out-editor").
#pragma once

#include <optional>

#include <QWidget>

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

class KitText;
class KnobControl;

class NamBlockNotes : public QWidget {
  Q_OBJECT

 public:
  NamBlockNotes(ProviderContainer& container, int block, QWidget* parent = nullptr);
  // The note shown, empty while none.
  QString text() const;

 private:
  void refresh();

  ProviderContainer& container_;
  int block_;
  KitText* note_;
};

class NamOutEditor : public QWidget {
  Q_OBJECT

 public:
  // `compact`: the phone's layout; the knob is `knobSize` across, else 80 compact and 100 otherwise.
  NamOutEditor(ProviderContainer& container, bool compact, std::optional<double> knobSize, QWidget* parent = nullptr);
  // The volume knob; none before the first state dump.
  KnobControl* knob() const { return knob_; }

 private:
  void refresh();
  void build(int volume, bool enabled);

  ProviderContainer& container_;
  bool compact_;
  std::optional<double> knobSize_;
  KnobControl* knob_ = nullptr;
};

}  // namespace zumbralo
