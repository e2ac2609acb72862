/*
 * Turns a lost link or a failed Bluetooth connect into a dialog, and the user's answer into a new
 * attempt to connect. Events of the current relay go to reportLinkLost(), while the dialogs hang
 * on two notice providers, so a notice opens its dialog whoever set it. After the dialog the
 * notice is cleared, and on a positive answer the device picker opens. qorWatchLink() ties this
 * together and returns one Subscription that ends all of it.
 */
#include "zumbralo/ui/qor_link_loss.h"

#include <memory>
#include <optional>
#include <vector>

#include <QPointer>
#include <QVBoxLayout>

#include "zumbralo/model/transport_kind.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/qor/qor_link_loss.h"
#include "zumbralo/ui/dialogs/device_picker.h"
#include "zumbralo/ui/kit/dialog_buttons.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_surface.h"

namespace zumbralo {

namespace {

QColor wellInkOf(const AppTheme& theme) { return qcolor(theme.wellInk); }

QWidget* well(const char* key, const QString& text) {
  return new ZumbRecess(keyedText(key, text, kitLabelFont(14, 400), wellInkOf), {.radius = 10, .padding = {16, 14, 16, 14}});
}

KitText* line(const char* key, const QString& text) { return keyedText(key, text, kitLabelFont(13.5, 400)); }
KitText* details(const char* key, const QString& text) {
  return keyedText(key, text, kitLabelFont(12, 400), inkMutedOf);
}

QString q(const std::string& text) { return QString::fromStdString(text); }

// What the dialog's closing leads to: the notice cleared whether or not the page still stands,
// and on Reconnect the device picker while it does and no pedal is connected.
QCoro::Task<void> afterDialog(QPointer<QWidget> page, ProviderContainer& container, bool reconnect,
                              std::function<void(ProviderContainer&)> clear) {
  // Clearing comes before the early return, because the watchers open a dialog only when a notice
  // goes from empty to set. A notice left standing would keep the next one from being shown.
  clear(container);
  if (!reconnect || !page || container.read(connectionStateProvider)) co_return;
  co_await pickAndConnect(page, container);
}

QCoro::Task<void> showLinkLost(QPointer<QWidget> page, ProviderContainer& container, LinkLostNotice notice) {
  // The container is used again after a wait as long as the user likes, so the wait runs through
  // whileAlive() with a token taken beforehand. Without a page no dialog opens, but afterDialog()
  // still clears the notice.
  const LiveToken alive = containerAlive(container);
  const bool reconnect = page ? co_await whileAlive(alive, showQorLinkLostDialog(page, std::move(notice))) : false;
  co_await afterDialog(page, container, reconnect,
                       [](ProviderContainer& c) { c.set(linkLostNoticeProvider, std::optional<LinkLostNotice>()); });
}

QCoro::Task<void> showBleConnectFailed(QPointer<QWidget> page, ProviderContainer& container, BleConnectException failure) {
  const LiveToken alive = containerAlive(container);
  // "Try again" takes the place of Reconnect here: it leads to the same device picker, not to a
  // repeat of the failed call.
  const bool retry = page ? co_await whileAlive(alive, showQorBleConnectFailedDialog(page, std::move(failure))) : false;
  co_await afterDialog(page, container, retry, [](ProviderContainer& c) {
    c.set(bleConnectFailedProvider, std::optional<BleConnectException>());
  });
}

// The watchers' subscriptions, ended together.
struct LinkWatch {
  Subscription events;   // the current relay's events
  Subscription relay;    // the relay provider
  Subscription notice;
  Subscription bleFailed;
};

}  // namespace

QCoro::Task<void> qorHandleUsbPortLost(ProviderContainer& container) {
  return reportLinkLost(container, kUsbPortLostReason);
}

Subscription qorWatchLink(QWidget* context, ProviderContainer& container) {
  auto watch = std::make_shared<LinkWatch>();
  QPointer<QWidget> page(context);
  ProviderContainer* c = &container;
  // `follow` ends up stored inside watch->relay, so it gets the plain pointer: a shared one would
  // make the watch own itself and never be freed. The closure in the returned Subscription is what
  // keeps the watch alive.
  LinkWatch* w = watch.get();

  const auto follow = [w, c](const std::shared_ptr<Broadcast<LinkLost>>& events) {
    // No relay means there is nothing to listen to, so the subscription to the former one ends.
    if (!events) {
      w->events.cancel();
      return;
    }
    // A new relay's subscription takes the place of the former one, so the watch holds one at a
    // time.
    w->events = events->listen([c](const LinkLost& lost) { detach(reportLinkLost(*c, lost.reason), "link lost"); });
  };
  try {
    watch->relay = container.listen(
        qorLinkLostEventsProvider,
        [follow](const std::shared_ptr<Broadcast<LinkLost>>*, const std::shared_ptr<Broadcast<LinkLost>>& next) {
          follow(next);
        },
        true);
  } catch (const std::exception&) {
    // No device service to hear from: nothing is lost on a link that does not exist.
  }

  watch->notice = container.listen(
      linkLostNoticeProvider,
      [page, c](const std::optional<LinkLostNotice>* previous, const std::optional<LinkLostNotice>& next) {
        // Only the step from empty to set opens a dialog. Going from none to A opens one; A to B,
        // while A is still shown, opens no second; A to none does nothing, and the next notice
        // opens one again. A null `previous` means there was no earlier value, and that opens
        // nothing either.
        if (previous && !*previous && next) detach(showLinkLost(page, *c, *next), "link-lost dialog");
      });
  watch->bleFailed = container.listen(
      bleConnectFailedProvider,
      [page, c](const std::optional<BleConnectException>* previous, const std::optional<BleConnectException>& next) {
        if (previous && !*previous && next) detach(showBleConnectFailed(page, *c, *next), "Bluetooth connect dialog");
      });
  return Subscription([watch] {
    watch->events.cancel();
    watch->relay.cancel();
    watch->notice.cancel();
    watch->bleFailed.cancel();
  });
}

// ---- the dialogs ----

QorLinkLostDialog::QorLinkLostDialog(const LinkLostNotice& notice, ZumbDialogRoute<bool> route, QWidget* parent)
    : QWidget(parent) {
  setObjectName("qor-link-lost-dialog");
  // Any kind other than USB gets the Bluetooth wording. The note on reopened ports, the driver
  // guide and the report hint appear for USB alone, so softRecoveryTried has no effect elsewhere.
  const bool usb = notice.kind == TransportKind::usb;
  QVBoxLayout* column = bareColumn(this);
  column->addWidget(keyedErrorText("qor-link-lost-title", "Pedal not answering", kitFont(20, QFont::DemiBold)));
  column->addSpacing(14);
  column->addWidget(well("qor-link-lost-well",
                         usb ? "The pedal still receives commands but its replies don't reach the computer. Unplug and "
                               "replug the USB cable. If this happens often, try the Windows 'USB Audio Device' "
                               "driver (see the guide)."
                             : "The pedal is connected but not answering. Switch the pedal off and on, then press "
                               "Connect. If it keeps happening, use a USB cable."));
  if (usb && notice.softRecoveryTried) {
    column->addSpacing(10);
    column->addWidget(line("qor-link-lost-reopened", "The app already closed and reopened the MIDI ports: that did not help."));
  }
  if (usb) {
    column->addSpacing(10);
    column->addWidget(line("qor-link-lost-guide",
                           "Guide (Windows 11): Device Manager → your pedal (Cinder Vane / Ember Crate) → Update "
                           "driver → Browse my computer → Let me pick → USB Audio Device (the same driver needed for "
                           "flashing)."));
    column->addSpacing(10);
    column->addWidget(line("qor-link-lost-report", "For a report: About ⓘ → MIDI diagnostics → Copy all for a bug report."));
  }
  column->addSpacing(10);
  column->addWidget(details("qor-link-lost-details", "Details: " + q(notice.reason)));

  // Kept out of the page's column: showQorLinkLostDialog() passes this widget to ZumbDialog as the
  // footer. The Bluetooth dialog below puts its buttons in the column instead.
  buttons_ = new QWidget;
  QVBoxLayout* footer = bareColumn(buttons_);
  footer->addSpacing(18);
  dialogButtonRow(footer, {dialogButton("qor-link-lost-close", "Close", [route] { route.pop(false); }),
                           dialogButton("qorLinkLostReconnect", "Reconnect", [route] { route.pop(true); }, true)});
}

QorBleConnectFailedDialog::QorBleConnectFailedDialog(const BleConnectException& failure, ZumbDialogRoute<bool> route,
                                                     QWidget* parent)
    : QWidget(parent) {
  setObjectName("qor-ble-connect-failed-dialog");
  QVBoxLayout* column = bareColumn(this);
  column->addWidget(
      keyedErrorText("qor-ble-connect-failed-title", "Bluetooth connection failed", kitFont(20, QFont::DemiBold)));
  column->addSpacing(14);
  column->addWidget(well("qor-ble-connect-failed-body", q(qorBleConnectFailedBody(failure))));
  column->addSpacing(12);
  column->addWidget(keyedText("qorBleTipsTitle", "On Windows, try:", kitLabelFont(13.5, QFont::DemiBold)));
  column->addSpacing(6);
  const char* tips[] = {
      "If the pedal is paired in Windows Settings → Bluetooth & devices, remove it there, then try again.",
      "Make sure the phone app (Helvaran app) is not connected to the pedal.",
      "Switch the pedal and the PC's Bluetooth off and on.",
      "USB is recommended anyway, especially for IR / Clone uploads.",
  };
  int n = 0;
  for (const char* tip : tips) {
    KitText* bullet = line("qor-ble-tip", QStringLiteral("•  ") + QString::fromUtf8(tip));
    // Replaces the shared name given by line() with a numbered one, from qor-ble-tip-1 to
    // qor-ble-tip-4.
    bullet->setObjectName(QString("qor-ble-tip-%1").arg(++n));
    column->addWidget(bullet);
    column->addSpacing(4);
  }
  column->addSpacing(8);
  column->addWidget(line("qor-ble-connect-failed-log", "The steps are in the QOR log (About ⓘ): copy it if you report this."));
  column->addSpacing(10);
  column->addWidget(details("qor-ble-connect-failed-details", "Details: " + q(qorBleConnectDetails(failure))));
  column->addSpacing(18);
  dialogButtonRow(column, {dialogButton("qor-ble-connect-failed-close", "Close", [route] { route.pop(false); }),
                           dialogButton("qorBleConnectRetry", "Try again", [route] { route.pop(true); }, true)});
}

QCoro::Task<bool> showQorLinkLostDialog(QWidget* context, LinkLostNotice notice) {
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [notice](ZumbDialogRoute<bool> route) {
    // The page has to exist before the ZumbDialog, because the footer is taken from it.
    auto* page = new QorLinkLostDialog(notice, route);
    return new ZumbDialog(page, {.maxWidth = 480, .padding = kDialogPadding, .footer = page->buttons()});
  };
  // A press outside doesn't dismiss the dialog, so the user answers with a button. Should it still
  // end without an answer, the empty optional counts as Close and no reconnect follows.
  const std::optional<bool> answer = co_await showZumbDialog<bool>(build, context, {.barrierDismissible = false});
  co_return answer.value_or(false);
}

QCoro::Task<bool> showQorBleConnectFailedDialog(QWidget* context, BleConnectException failure) {
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [failure](ZumbDialogRoute<bool> route) {
    return new ZumbDialog(new QorBleConnectFailedDialog(failure, route), {.maxWidth = 480, .padding = kDialogPadding});
  };
  // Treated like the link-lost dialog: no answer means no new attempt.
  const std::optional<bool> answer = co_await showZumbDialog<bool>(build, context, {.barrierDismissible = false});
  co_return answer.value_or(false);
}

}  // namespace zumbralo
