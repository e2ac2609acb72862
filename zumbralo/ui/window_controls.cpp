/*
 * Controls for the window, the connection and the current preset. The window parts share the
 * root's window manager, which may be null, and then their presses do nothing to the window. The
 * connection and preset parts work in one direction: a provider change runs apply(), which reads
 * all the state it needs again and sets the child widgets to match. Presses and slider moves act
 * on the container, mostly through detached tasks, and their effect on the widgets comes back
 * through the same bindings.
 */
#include "zumbralo/ui/qor/qor_battery_views.h"
#include "zumbralo/state/qor/qor_toolbar_rules.h"
#include "zumbralo/ui/window_controls.h"

#include <cmath>

#include <QBoxLayout>
#include <QMouseEvent>
#include <QPainter>

#include "zumbralo/model/transport_kind.h"
#include "zumbralo/platform/window_manager.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_ops.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/preset_edits.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/single_child.h"
#include "zumbralo/ui/kit/symbol_icon.h"
#include "zumbralo/ui/kit/ui_scale.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/dialogs/device_picker.h"
#include "zumbralo/ui/phone/phone_slider.h"

namespace zumbralo {
namespace {

// The window manager of the container's root; none in a view test that gives no window.
std::shared_ptr<WindowManager> windowManagerOf(ProviderContainer& container) {
  // A logic_error from the read is taken to mean that no window manager was given and becomes
  // null, so users of the result must check it. Other exceptions pass on.
  try {
    return container.read(windowManagerProvider);
  } catch (const std::logic_error&) {
    return nullptr;
  }
}

// Margins and spacing are zeroed because a Qt layout otherwise takes them from the style; the gaps
// wanted are added one by one with addSpacing(). The host owns the layout.
QHBoxLayout* bareRowOf(QWidget* host) {
  auto* row = new QHBoxLayout(host);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  return row;
}

// The link mark: the transport's icon while connected, else a dim dot.
class LinkMark : public QWidget {
 public:
  LinkMark() {
    setObjectName("connection-link-mark");
    // The same size in both states, so a connect or disconnect does not shift the row.
    setFixedSize(15, 15);
  }
  void setState(bool connected, TransportKind kind) {
    connected_ = connected;
    kind_ = kind;
    update();
  }
  bool connected() const { return connected_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppTheme& theme = appTheme(this);
    if (connected_) {
      // Any kind other than ble gets the usb icon.
      const QPixmap icon =
          symbolIcon(kind_ == TransportKind::ble ? "bluetooth" : "usb", qcolor(theme.ledOn), 15, unitPixelRatio(this));
      p.drawPixmap(QPointF(0, 0), icon);
      return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(qcolor(theme.ledOff));
    // Centred in the 15 square: 3.5 + 8 + 3.5 = 15.
    p.drawEllipse(QRectF(3.5, 3.5, 8, 8));
  }

 private:
  bool connected_ = false;
  TransportKind kind_ = TransportKind::usb;
};

}  // namespace

// ---- window buttons ----

WindowControls::WindowControls(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), windows_(windowManagerOf(container)) {
  setObjectName("window-controls");
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* row = bareRowOf(this);
  // The handlers capture this copy instead of the widget, so the manager stays alive for as long
  // as a button holds a handler.
  const std::shared_ptr<WindowManager> windows = windows_;
  const QMarginsF padding{6, 6, 6, 6};
  // Turns a WindowManager method into a press handler, or into an empty one when there is no
  // manager.
  auto act = [windows](void (WindowManager::*fn)()) -> std::function<void()> {
    if (!windows) return {};
    return [windows, fn] { ((*windows).*fn)(); };
  };
  auto* minimise = new ZumbIconButton({.icon = "minimize", .onPressed = act(&WindowManager::minimize), .size = 18,
                                       .padding = padding});
  minimise->setObjectName("window-minimise");
  std::function<void()> toggle;
  if (windows) {
    toggle = [windows] {
      // Asked at the press: the window may have changed by other means since the icon was drawn.
      if (windows->isMaximized()) {
        windows->unmaximize();
      } else {
        windows->maximize();
      }
    };
  }
  maximise_ = new ZumbIconButton({.icon = "crop_square", .onPressed = toggle, .size = 15, .padding = padding});
  maximise_->setObjectName("window-maximise");
  auto* close = new ZumbIconButton({.icon = "close", .onPressed = act(&WindowManager::close), .size = 18,
                                    .padding = padding});
  close->setObjectName("window-close");
  for (QWidget* button : {static_cast<QWidget*>(minimise), static_cast<QWidget*>(maximise_), static_cast<QWidget*>(close)}) {
    row->addWidget(button, 0, Qt::AlignVCenter);
  }
}

// Subscribes at the first Show only: the event comes again each time the controls are shown, and
// listening_ keeps a second listener from being added.
bool WindowControls::event(QEvent* event) {
  if (event->type() == QEvent::Show && !listening_ && windows_) {
    listening_ = true;
    // The icon follows the window however it was maximised or restored; the listener ends with
    // the controls.
    QPointer<WindowControls> self(this);
    new BoundSubscription(this, windows_->events().listen([self](const WindowEvent& e) {
      if (!self) return;
      // Other window events leave the icon as it is.
      if (e == WindowEvent::maximize) self->setMaximised(true);
      if (e == WindowEvent::unmaximize) self->setMaximised(false);
    }));
    // The events tell only of changes from now on, so the present state is read once here.
    setMaximised(windows_->isMaximized());
  }
  return QWidget::event(event);
}

void WindowControls::setMaximised(bool maximised) {
  maximised_ = maximised;
  // setParams() takes a whole set, so the current one is copied to keep the handler, size and
  // padding, and only the icon is changed.
  ZumbIconButton::Params params = maximise_->params();
  params.icon = maximised ? "filter_none" : "crop_square";
  maximise_->setParams(std::move(params));
}

// ---- drag area ----

TopBarDragArea::TopBarDragArea(ProviderContainer& container, QWidget* child, QWidget* parent)
    : QWidget(parent), windows_(windowManagerOf(container)), child_(child) {
  setObjectName("top-bar-drag-area");
  if (child_) holdChild(this, child_);
}

void TopBarDragArea::mousePressEvent(QMouseEvent* event) {
  // Presses that no control took arrive here.
  if (windows_ && event->button() == Qt::LeftButton) {
    event->accept();
    windows_->startDragging();
    return;
  }
  // QWidget's own handler ignores the press, which lets it travel on to the parent widget.
  QWidget::mousePressEvent(event);
}

// ---- connection controls ----

ConnectionControls::ConnectionControls(ProviderContainer& container, double maxStatusWidth, bool batteryTakesRoom,
                                       QWidget* parent)
    : QWidget(parent), container_(container), maxStatusWidth_(maxStatusWidth), batteryTakesRoom_(batteryTakesRoom) {
  setObjectName("connection-controls");
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  auto* row = bareRowOf(this);
  status_ = new KitText({.spans = {{"Disconnected"}},
                         .font = kitFont(14, QFont::Normal),
                         .ink = [](const AppTheme& theme) { return qcolor(theme.wellInk); },
                         .maxLines = 1});
  status_->setObjectName("connection-status");
  row->addWidget(status_, 0, Qt::AlignVCenter);
  row->addSpacing(8);
  link_ = new LinkMark;
  row->addWidget(link_, 0, Qt::AlignVCenter);
  battery_ = new QorBatteryIndicator(container);
  row->addWidget(battery_, 0, Qt::AlignVCenter);
  row->addSpacing(10);
  button_ = new ZumbButton({.label = "Connect", .onPressed = {}, .height = 26, .minWidth = 0, .footswitch = true});
  button_->setObjectName("connection-button");
  row->addWidget(button_, 0, Qt::AlignVCenter);

  // One handler serves all seven bindings. It ignores the value it is given, since apply()
  // combines several providers and reads them itself. The call at the end sets the first state,
  // when all the children exist.
  const auto again = [this](const auto&) { apply(); };
  bindProvider(this, container, connectionStateProvider, again, false);
  bindProvider(this, container, connectedDeviceNameProvider, again, false);
  bindProvider(this, container, reconnectingProvider, again, false);
  bindProvider(this, container, connectProgressProvider, again, false);
  bindProvider(this, container, transportKindProvider, again, false);
  bindProvider(this, container, qorDemoActiveProvider, again, false);
  bindProvider(this, container, qorBatteryShownProvider, again, false);
  apply();
}

QString ConnectionControls::statusText() const { return status_->text(); }

void ConnectionControls::apply() {
  ProviderContainer& container = container_;
  const bool connected = container.read(connectionStateProvider);
  const std::optional<std::string> name = container.read(connectedDeviceNameProvider);
  // A battery value counts only while connected, so one left in the provider neither shows nor
  // takes room after a disconnect.
  const bool battery = connected && container.read(qorBatteryShownProvider).has_value();

  status_->setText(!connected ? "Disconnected" : name ? QString::fromStdString(*name) : "Connected");
  // With a maximum of 200 and a batteryRoom of 40, the text may take 160 while the battery shows.
  // The clamp to zero below covers a maximum smaller than batteryRoom. The text must be set first,
  // as the hint is measured from it.
  const double room = maxStatusWidth_ - (batteryTakesRoom_ && battery ? batteryRoom : 0);
  // One line as wide as the text, cut with an ellipsis at the room it has.
  status_->setFixedWidth(std::min(status_->sizeHint().width(), static_cast<int>(std::floor(std::max(0.0, room)))));
  // LinkMark is local to this file, so link_ is held as a base pointer. The constructor puts
  // nothing but a LinkMark there, which is what makes the cast valid.
  static_cast<LinkMark*>(link_)->setState(connected, container.read(transportKindProvider));
  battery_->setVisible(battery);

  // The copy carries over the label, handler and look of the last state, so each branch sets its
  // own label and handler, and footswitch is cleared here for the Connect branch to set again.
  ZumbButton::Params params = button_->params();
  params.footswitch = false;
  // Tested before the connection, so an active demo offers its exit even while
  // connectionStateProvider reads true.
  if (container.read(qorDemoActiveProvider)) {
    params.label = "Exit demo";
    // `container` is itself a reference, so the capture binds to the container object and not to a
    // local of apply(). The container must outlive the button.
    params.onPressed = [&container] { container.set(qorDemoProvider, std::optional<QorMockVariant>()); };
  } else if (connected) {
    params.label = "Disconnect";
    params.onPressed = [&container] { detach(disconnectDevice(container), "disconnecting"); };
  } else {
    params.label = "Connect";
    params.footswitch = true;
    // During a reconnect or a running connect the label stays but the handler is empty, so this
    // button cannot start a second attempt. The bindings to both providers run apply() again when
    // that ends.
    params.onPressed = {};
    if (!container.read(reconnectingProvider) && !container.read(connectProgressProvider)) {
      QPointer<ConnectionControls> self(this);
      // The QPointer turns null if the controls are destroyed, and the press then does nothing.
      params.onPressed = [self, &container] {
        if (self) detach(pickAndConnect(self, container), "connecting");
      };
    }
  }
  button_->setParams(std::move(params));
  // The status and the label may have changed width, so the parent layout has to ask for the size
  // again.
  updateGeometry();
}

// ---- preset bar controls ----

PresetBarControls::PresetBarControls(ProviderContainer& container, double width, QWidget* parent)
    : QWidget(parent), container_(container), width_(width) {
  setObjectName("preset-bar-controls");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The column is still empty here; apply() makes each row when it is first needed.
  const auto again = [this](const auto&) { apply(); };
  bindProvider(this, container, currentPresetStateProvider, again, false);
  bindProvider(this, container, presetLoadingProvider, again, false);
  bindProvider(this, container, qorCinderVaneProvider, again, false);
  apply();
}

void PresetBarControls::apply() {
  ProviderContainer& container = container_;
  const std::optional<DecodedPresetState> state = container.read(currentPresetStateProvider);
  if (!state) {
    // Without a decoded preset the controls take no room.
    if (volume_) volume_->hide();
    if (bpm_) bpm_->hide();
    // Hidden rows alone would not free the space, because the fixed size from the last preset
    // would still hold. The rows are kept for the next preset.
    setFixedSize(0, 0);
    return;
  }
  // While a preset loads the rows stay visible but take no input.
  const bool enabled = !container.read(presetLoadingProvider);
  // Adds the row to the end of the column, so the order of creation is the order on screen: volume
  // is made first and stays above the tempo. The key also names the parts, as in
  // "bar-preset-volume-slider".
  const auto makeRow = [this](const char* key, const QString& label, int value, int minimum, int maximum,
                              bool enabled, std::function<void(int)> onChanged) {
    auto* row = new PhoneSliderRow({.label = label,
                                    .labelFont = kitLabelFont(11, QFont::Medium, 1.2),
                                    .labelInk = [](const AppTheme& theme) { return qcolor(theme.lcdDim); },
                                    .labelWidth = 78,
                                    .fieldWidth = 44,
                                    .sliderKey = QString(key) + "-slider",
                                    .fieldKey = QString(key) + "-value",
                                    .fontSize = 14,
                                    .value = value,
                                    .minimum = minimum,
                                    .maximum = maximum,
                                    .enabled = enabled,
                                    .onChanged = std::move(onChanged)});
    row->setObjectName(key);
    row->setFixedHeight(30);
    layout()->addWidget(row);
    return row;
  };
  if (!volume_) {
    volume_ = makeRow("bar-preset-volume", "PRESET VOL", state->presetVolume, 0, 100, enabled, [&container](int v) {
      detach(setPresetVolume(container, v), "preset volume");
    });
  }
  // The row is made once; later runs only pass it the new value and enabled state, so a state
  // change does not replace the slider being used.
  volume_->setValue(state->presetVolume, enabled);
  volume_->show();
  // The preset tempo row is the Ember Crate's (and an unknown model's); the Cinder Vane family has none.
  const bool bpmShown = !container.read(qorCinderVaneProvider);
  // Made when a model with a tempo first appears. If the model family changes later, the row is
  // hidden below and not deleted, and its value is still kept up to date.
  if (bpmShown && !bpm_) {
    bpm_ = makeRow("bar-preset-bpm", "BPM", state->presetBpm, 40, 260, enabled, [&container](int v) {
      detach(setPresetBpm(container, v), "preset tempo");
    });
  }
  if (bpm_) {
    bpm_->setValue(state->presetBpm, enabled);
    bpm_->setVisible(bpmShown);
  }
  // The height is 30 for each visible row, matching the fixed height set in makeRow; change both
  // together. The width is rounded up, so 320.4 gives 321.
  setFixedSize(static_cast<int>(std::ceil(width_)), bpmShown ? 60 : 30);
}

}  // namespace zumbralo
