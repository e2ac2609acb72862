/*
 * Runs two user actions as coroutines: changing a setting on the pedal and saving a MIDI map to a
 * file. Either one may be suspended for as long as a dialog stays open, so the widget is held by a
 * QPointer and tested again before a message is shown on it. Success ends both silently.
 */
#include "zumbralo/ui/qor/qor_write_setting.h"

#include <QPointer>
#include <QWidget>

#include <exception>
#include <utility>
#include <vector>

#include "zumbralo/qor/midi/qor_midi_file.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/ui/kit/qor_notices.h"
#include "zumbralo/ui/kit/qor_views.h"

namespace zumbralo {

QCoro::Task<void> qorWriteSettingFromUi(QWidget* context, ProviderContainer& container, QorSetting setting, int value) {
  const QPointer<QWidget> view(context);
  const bool acknowledged = co_await ensureQorRiskAcknowledged(context, container);
  if (!acknowledged || !view) co_return;
  const QorOpResult result = co_await container.notifier(qorControllerProvider).writeSetting(setting, value);
  // A view that vanished during the write loses only the message; the write itself has already
  // run.
  if (result.ok || !view) co_return;
  co_await showQorMessage(view, QString::fromStdString(label(setting) + " not changed"),
                          QString::fromStdString(result.message), true);
}

QCoro::Task<void> qorExportMidiMap(QWidget* context, ProviderContainer& container, std::string name, std::string text) {
  const QPointer<QWidget> view(context);
  // Carries the error text out of the catch block, because C++ allows no co_await inside a handler
  // and the message has to be awaited.
  std::optional<std::string> failure;
  // Named locals: GCC 12 miscompiles braced and literal temporaries inside a co_await.
  Bytes bytes(text.begin(), text.end());
  std::string title = "Save the MIDI map";
  std::string fileName = qorMidiMapFileName(name);
  std::vector<std::string> extensions;
  extensions.push_back("json");
  try {
    (void)co_await saveBytesFile(container, std::move(bytes), std::move(title), std::move(fileName),
                                 std::move(extensions));
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure || !view) co_return;
  QString heading = QStringLiteral("MIDI map not saved");
  co_await showQorMessage(view, heading, QString::fromStdString(*failure), true);
}

}  // namespace zumbralo
