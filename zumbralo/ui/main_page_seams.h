// Stand-ins for the later features that the main page and the phone layout place or call: the
// custom firmware's toolbar, notices, DSP-load banner, idle connect choices and startup
// watchers, and the community catalogue's page and trying bar (its flag and the settings dialog
// stand with the phone menu's, in phone/phone_menu_seams.h). Each stands under the name the page
// calls and does the least: nothing shown, nothing done. The touch-device flag (false on the
// desktop) is whole already.
#pragma once

#include <functional>
#include <optional>

#include <QCoroTask>
#include <QMarginsF>
#include <QWidget>

#include "zumbralo/runtime/broadcast.h"
#include "zumbralo/qor/ui/qor_tuner_view.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// True on phone platforms, false on the desktop, none where the platform is not known.
extern const Provider<std::optional<bool>> qorTouchDeviceProvider;

// The web app's install flow and the TONE3000 redirect sign-in; neither has anything to do here.
void useQorPwaStartup(QWidget* context, ProviderContainer& container);
void useT3kRedirectResume(QWidget* context, ProviderContainer& container);

// The custom firmware's toolbar of the top bar; empty.
class QorToolbar : public QWidget {
  Q_OBJECT

 public:
  QorToolbar(ProviderContainer& container, bool showTempoChip, QWidget* parent = nullptr);
  bool showsTempoChip() const { return showTempoChip_; }
  QSize sizeHint() const override { return {0, 0}; }

 private:
  bool showTempoChip_;
};

// The notices laid over the whole page; transparent to the pointer and empty.
class QorNoticePopups : public QWidget {
  Q_OBJECT

 public:
  explicit QorNoticePopups(ProviderContainer& container, QWidget* parent = nullptr);
};

// The DSP-load warning over the top of the work area; takes no room while there is no warning.
class QorDspLoadBanner : public QWidget {
  Q_OBJECT

 public:
  QorDspLoadBanner(ProviderContainer& container, QMarginsF margins, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {0, 0}; }
};

// The choices offered while nothing is connected; none yet.
class QorIdleConnectActions : public QWidget {
  Q_OBJECT

 public:
  explicit QorIdleConnectActions(ProviderContainer& container, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {0, 0}; }
};

// The bar of a community preset being tried; takes no room while none is tried.
class CommunityTryingBar : public QWidget {
  Q_OBJECT

 public:
  CommunityTryingBar(ProviderContainer& container, bool compact, QWidget* parent = nullptr);
  bool compact() const { return compact_; }
  QSize sizeHint() const override { return {0, 0}; }

 private:
  bool compact_;
};

// The community preset page: its title and its close button.
class CommunityPresetsPage : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    int columns = 2;
    bool phone = false;
    std::function<void()> onClose{};
  };
  CommunityPresetsPage(ProviderContainer& container, Params params, QWidget* parent = nullptr);
  void setColumns(int columns) { params_.columns = columns; }
  const Params& params() const { return params_; }
  void closePage() const;

 private:
  Params params_;
};

}  // namespace zumbralo
