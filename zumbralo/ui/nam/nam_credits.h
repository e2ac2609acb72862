// The NAM edition's credits for the about dialog and the licences of outside code or models it
// uses. The converter, the NAM Qor engine's app side and the demo model are this app's own, so
// the licences list holds only what the text asset "assets/data/nam_licences.txt" names (nothing
// yet).
#pragma once

#include <string>

#include <QCoroTask>
#include <QWidget>

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

inline constexpr const char* kNamLicencesAsset = "assets/data/nam_licences.txt";

// The licences text of the asset's entries: each entry is separated from the next by a blank
// line, 40 hyphens and a blank line; a text without entries says that none applies.
std::string namLicencesText(const std::string& assetText);

// "nam-credits": the heading, the paragraph and the "Licences" button.
class NamCreditsBlock : public QWidget {
  Q_OBJECT

 public:
  explicit NamCreditsBlock(ProviderContainer& container, QWidget* parent = nullptr);
};

// "nam-licences": the title, the text in a scrolling area and "Close".
class NamLicencesDialog : public QWidget {
  Q_OBJECT

 public:
  NamLicencesDialog(const std::string& text, std::function<void()> close, QWidget* parent = nullptr);
};

// Reads the asset and shows the licences dialog.
QCoro::Task<void> showNamLicences(QWidget* context, ProviderContainer& container);

}  // namespace zumbralo
