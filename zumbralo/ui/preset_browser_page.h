// The application's one page. It picks the phone, tablet or desktop layout by the width it is
// given, draws the desktop layout itself (top bar, preset rail, the LCD preset screen with the
// chain view, the module editor, the community page), and runs the connection's life cycle for the
// whole application: the auto-connect once after its first frame, the 2 s heartbeat, every inbound
// message handed to hardware sync, a dropped connection passed on, and the link-loss and tuner
// watchers. Its timers and listeners end with it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "zumbralo/runtime/broadcast.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

class QorNoticePopups;

// ---- the rules, as values ----

enum class MainPageLayout { phone, tablet, desktop };
// By the width the page is given, in units; touch devices keep the tablet form up to 1600.
MainPageLayout mainPageLayoutFor(double width, bool touchDevice);

// The LCD message in place of the work content; none when the work content is shown.
std::optional<std::string> mainPagePlaceholder(bool connected, bool demoActive, bool hasPreset);

struct MainPageActionInputs {
  bool connected = false;
  bool loading = false;
  bool selecting = false;   // the running load is a preset selection
  bool stateKnown = false;  // the current preset's decoded state
  bool hasPreset = false;
};
struct MainPageActions {
  bool settings = false;
  bool exportPreset = false;
  bool importPreset = false;
  bool save = false;
  bool operator==(const MainPageActions&) const = default;
};
// Appearance and Community presets are always enabled. Export waits for a selection to end: until
// then the current preset names the target while the state is still the previous preset's.
MainPageActions mainPageActionsFor(const MainPageActionInputs& in);

// The community page's columns at a content width.
int communityColumnsFor(double contentWidth);

// ---- the page ----

class PresetBrowserPage : public QWidget {
  Q_OBJECT

 public:
  static constexpr Millis heartbeatPeriod{2000};

  explicit PresetBrowserPage(ProviderContainer& container, QWidget* parent = nullptr);
  ~PresetBrowserPage() override;

  std::optional<MainPageLayout> layoutKind() const { return layout_; }
  // Whether the start-up auto-connect was launched.
  bool started() const { return started_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void chooseLayout();
  void requestFirstFrameCallback();
  void onConnectionEvent(bool up);

  ProviderContainer& container_;
  std::shared_ptr<Clock> clock_;
  Timer heartbeat_;
  Timer afterFrame_;
  bool started_ = false;
  std::optional<MainPageLayout> layout_;
  QWidget* body_ = nullptr;
  QorNoticePopups* notices_ = nullptr;
  std::vector<Subscription> listeners_;
};

}  // namespace zumbralo
