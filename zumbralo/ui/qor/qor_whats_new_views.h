// The what's-new notice as the user meets it: the banner among the notice pop-ups, which marks
// its notice as seen at its first showing and offers the dialog of the whole notice, and that
// dialog. Every text of the feed shows as plain text.
#pragma once

#include <optional>
#include <string>

#include <QWidget>

#include "zumbralo/qor/qor_whats_new.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {

class ProviderContainer;

class QorNoticeBanner : public QWidget {
  Q_OBJECT

 public:
  explicit QorNoticeBanner(ProviderContainer& container, QWidget* parent = nullptr);

 private:
  void follow();

  ProviderContainer& container_;
  std::optional<std::string> shownId_;
  QWidget* body_ = nullptr;
};

// The page of the what's-new dialog; "Close" pops `route`.
class QorWhatsNewDialog : public QWidget {
  Q_OBJECT

 public:
  QorWhatsNewDialog(ProviderContainer& container, QorWhatsNew whatsNew, QorWhatsNewNotice notice, bool isEmberCrate,
                    bool isTorvane2, ZumbDialogRoute<bool> route, QWidget* parent = nullptr);
};

// Shows the dialog 560 wide; completes when it closes.
QCoro::Task<void> showQorWhatsNewDialog(QWidget* context, ProviderContainer& container, QorWhatsNew whatsNew,
                                        QorWhatsNewNotice notice, bool isEmberCrate, bool isTorvane2);

}  // namespace zumbralo
