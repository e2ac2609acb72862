// Stand-ins for what the settings dialog places of features not built yet: the NAM edition's
// display section, its note on USB recording and its screen theme names. Each stands under the
// name the dialog calls, with the least it needs: the NAM section is a keyed note, and the NAM
// theme names are the NAM screen themes' own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "zumbralo/qor/qor_info.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// The NAM edition's display settings (view key "nam-settings-section").
class NamSettingsSection : public QWidget {
  Q_OBJECT

 public:
  explicit NamSettingsSection(ProviderContainer& container, QWidget* parent = nullptr);
};

// The NAM edition records only over USB audio (view key "nam-usb-audio-note").
class NamUsbAudioNote : public QWidget {
  Q_OBJECT

 public:
  explicit NamUsbAudioNote(QWidget* parent = nullptr);
};

// The screen theme names of a NAM edition pedal, by value.
std::vector<std::string> namThemeNamesOf(const std::optional<QorInfo>& info);

}  // namespace zumbralo
