#include "zumbralo/qor/ui/qor_settings_seams.h"

#include "zumbralo/theme/screen_theme.h"
#include "zumbralo/ui/kit/dialog_parts.h"

namespace zumbralo {

namespace {

void note(QWidget* host, const char* key, const QString& text) {
  host->setObjectName(key);
  bareColumn(host)->addWidget(keyedText((QByteArray(key) + "-text").constData(), text, kitLabelFont(13, 400), inkMutedOf));
}

}  // namespace

NamSettingsSection::NamSettingsSection(ProviderContainer&, QWidget* parent) : QWidget(parent) {
  note(this, "nam-settings-section", QStringLiteral("NAM display settings"));
}

NamUsbAudioNote::NamUsbAudioNote(QWidget* parent) : QWidget(parent) {
  note(this, "nam-usb-audio-note", QStringLiteral("The NAM edition records only over USB audio."));
}

std::vector<std::string> namThemeNamesOf(const std::optional<QorInfo>&) {
  std::vector<std::string> names;
  for (const ScreenTheme& theme : ScreenTheme::namThemes()) names.push_back(theme.name);
  return names;
}

}  // namespace zumbralo
