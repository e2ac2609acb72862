/*
 * Offers the three ways to start without a pedal: connect, demo and firmware update. The
 * constructor builds the buttons without actions, and refresh() gives them actions or takes them
 * away whenever the idle-connect state changes. A press starts a detached coroutine; for the demo
 * and the firmware update it waits for auto-connect to stop before it goes on.
 */
#include "zumbralo/ui/qor_idle_connect_actions.h"

#include <QPainter>
#include <QPointer>

#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/ui/qor/qor_fw_flash_ui.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_ops.h"
#include "zumbralo/state/qor/qor_toolbar_rules.h"
#include "zumbralo/ui/dialogs/device_picker.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/wrap_layout.h"
#include "zumbralo/ui/kit/zumb_button.h"

namespace zumbralo {

namespace {

QColor lcdDimOf(const AppTheme& theme) { return qcolor(theme.lcdDim); }

// A short, faint line.
class Divider : public QWidget {
 public:
  Divider() { setFixedSize(120, 9); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QColor line = qcolor(appTheme(this).lcdDim);
    line.setAlphaF(0.35);
    // One unit high at y 4 of 9, so 4 units stay free above and below.
    p.fillRect(QRectF(0, 4, width(), 1), line);
  }
};

// One coroutine serves both choices, with `demo` picking the branch after the common wait. The
// widget is passed as a QPointer because it may disappear during that wait.
QCoro::Task<void> afterStoppingAutoConnect(QPointer<QWidget> self, ProviderContainer& container, bool demo) {
  co_await whileShown(self, stopAutoConnect(container));
  if (demo) {
    container.set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::qor15));
  } else {
    co_await openFirmwareUpdateDialog(self, container);
  }
}

}  // namespace

QorIdleConnectActions::QorIdleConnectActions(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container) {
  setObjectName("qor-idle-connect-actions");
  QVBoxLayout* column = bareColumn(this);
  // Made without an action, like the two buttons below; refresh() at the end of the constructor
  // supplies them.
  connect_ = new ZumbButton({.label = "Connect device",
                             .onPressed = {},
                             .height = 54,
                             .minWidth = 240,
                             .footswitch = true});
  connect_->setObjectName("idle-connect");
  column->addWidget(connect_, 0, Qt::AlignHCenter);
  column->addSpacing(8);
  hint_ = new KitText({.spans = {{QString()}}, .font = kitLabelFont(12, 400), .ink = lcdDimOf, .maxLines = 0,
                       .align = Qt::AlignHCenter});
  hint_->setObjectName("idle-connect-hint");
  column->addWidget(hint_);
  column->addSpacing(10);
  column->addWidget(new Divider, 0, Qt::AlignHCenter);
  column->addSpacing(10);
  auto* choices = new QWidget;
  auto* wrap = new WrapLayout(choices, 16);
  // Builds one column of button and caption, adds it to the wrapping row and returns the button,
  // so that refresh() can reach it later. The fixed width makes the caption wrap under its button.
  auto choice = [&](const char* key, const QString& label, const QString& caption) {
    auto* item = new QWidget;
    item->setFixedWidth(static_cast<int>(choiceWidth));
    QVBoxLayout* inner = bareColumn(item);
    auto* button = new ZumbButton({.label = label, .onPressed = {}, .height = 40, .minWidth = 150, .footswitch = false});
    button->setObjectName(key);
    inner->addWidget(button, 0, Qt::AlignHCenter);
    inner->addSpacing(6);
    inner->addWidget(new KitText({.spans = {{caption}}, .font = kitLabelFont(12, 400), .ink = lcdDimOf,
                                  .maxLines = 0, .align = Qt::AlignHCenter}));
    wrap->addWidget(item);
    return button;
  };
  demo_ = choice("try-demo", "Try demo",
                 "No pedal needed: a virtual Cinder Vane with the QOR. Nothing is sent to a device.");
  firmware_ = choice("idle-fw-update", "Firmware update",
                     "Install, update or repair the QOR over USB, also on a pedal in update mode.");
  column->addWidget(choices);
  const auto again = [this](const auto&) { refresh(); };
  bindProvider(this, container, qorIdleConnectStateProvider, again, false);
  refresh();
}

// Gives the text on screen, which is the state's hint as of the last refresh().
QString QorIdleConnectActions::hint() const { return hint_->text(); }

void QorIdleConnectActions::refresh() {
  const QorIdleConnectState state = container_.read(qorIdleConnectStateProvider);
  hint_->setText(QString::fromStdString(state.hint()));
  QPointer<QWidget> self(this);
  ProviderContainer* ref = &container_;
  const bool busy = state.busy();
  // Copies the button's present parameters and replaces only onPressed, so label, size and look
  // survive. While busy the action is an empty function; the refresh that follows the busy state
  // puts the real one back.
  const auto set = [busy](ZumbButton* button, std::function<void()> action) {
    ZumbButton::Params params = button->params();
    params.onPressed = busy ? std::function<void()>() : std::move(action);
    button->setParams(std::move(params));
  };
  set(connect_, [self, ref] {
    if (self) detach(pickAndConnect(self, *ref), "connecting a pedal");
  });
  set(demo_, [self, ref] { detach(afterStoppingAutoConnect(self, *ref, true), "starting the demo"); });
  set(firmware_, [self, ref] { detach(afterStoppingAutoConnect(self, *ref, false), "opening the firmware update"); });
}

}  // namespace zumbralo
