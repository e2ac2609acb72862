// The A/B/C keys card of a Torvane 2 with the custom firmware: whether each key steps through three
// presets or five, written through qorWriteSettingFromUi. Empty when the pedal's info does not list
// the setting.
#pragma once

#include <optional>

#include <QWidget>

namespace zumbralo {

class ProviderContainer;

class QorT2KeysSection : public QWidget {
  Q_OBJECT

 public:
  explicit QorT2KeysSection(ProviderContainer& container, QWidget* parent = nullptr);

 private:
  void refresh();
  ProviderContainer& container_;
  std::optional<int> mode_;
  bool busy_ = false;
};

}  // namespace zumbralo
