#include "zumbralo/ui/qor/qor_write_setting.h"

#include <QPointer>
#include <QWidget>

#include <exception>
#include <utility>
#include <vector>

#include "zumbralo/qor/midi/qor_midi_file.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/ui/kit/qor_notices.h"
#include "zumbralo/ui/kit/qor_views.h"

namespace zumbralo {

namespace {

QCoro::Task<void> writeSettingFlow(QPointer<QWidget> view, ProviderContainer& container, QorSetting setting, int value) {
  if (!co_await whileShown(view, ensureQorRiskAcknowledged(view, container))) co_return;
  const QorOpResult result =
      co_await whileShown(view, container.notifier(qorControllerProvider).writeSetting(setting, value));
  if (result.ok) co_return;
  co_await showQorMessage(view, QString::fromStdString(label(setting) + " not changed"),
                          QString::fromStdString(result.message), true);
}

// What stopped the save, if anything did: a cancelled window is no failure.
QCoro::Task<std::optional<std::string>> saveFailure(ProviderContainer& container, std::string name, std::string text) {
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
    co_return std::string(e.what());
  }
  co_return std::nullopt;
}

QCoro::Task<void> exportMidiMapFlow(QPointer<QWidget> view, ProviderContainer& container, std::string name,
                                    std::string text) {
  const std::optional<std::string> failure =
      co_await whileShown(view, saveFailure(container, std::move(name), std::move(text)));
  if (!failure) co_return;
  QString heading = QStringLiteral("MIDI map not saved");
  co_await showQorMessage(view, heading, QString::fromStdString(*failure), true);
}

}  // namespace

QCoro::Task<void> qorWriteSettingFromUi(QWidget* context, ProviderContainer& container, QorSetting setting, int value) {
  return endsQuietly(writeSettingFlow(QPointer(context), container, setting, value));
}

QCoro::Task<void> qorExportMidiMap(QWidget* context, ProviderContainer& container, std::string name, std::string text) {
  return endsQuietly(exportMidiMapFlow(QPointer(context), container, std::move(name), std::move(text)));
}

}  // namespace zumbralo
