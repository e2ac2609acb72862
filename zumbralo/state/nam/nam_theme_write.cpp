/*
 * Writes the chosen theme to the pedal as one operation in the Qor controller's runner, then has
 * the controller read the pedal's info again. The theme names come from the info known beforehand,
 * and their number is the bound that the write message is built with.
 */
#include "zumbralo/state/nam/nam_theme_write.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "zumbralo/model/nam_edition.h"
#include "zumbralo/qor/qor_session.h"
#include "zumbralo/state/qor/qor_controller.h"

namespace zumbralo {
namespace {

QCoro::Task<QorOpResult> themeOp(QorOps& ops, int theme, int count, std::string name) {
  // Refused here, before anything is sent, when the theme is not one of the pedal's.
  Bytes message = namThemeWrite(theme, count);
  const QorWriteResult written = co_await ops.session().write(std::move(message));
  if (written.ok()) co_return QorOpResult{.ok = true, .message = "Theme " + name, .names = std::nullopt, .code = QorOpCode::done};
  // The parameter hides the function of the same name, hence the qualified call for the status
  // text.
  co_return QorOpResult{.ok = false,
                        .message = "Theme not changed (" + zumbralo::name(written.status) + ")",
                        .names = std::nullopt,
                        .code = QorOpCode::failed};
}

}  // namespace

QCoro::Task<QorOpResult> namWriteTheme(ProviderContainer& container, int theme) {
  QorController& qor = container.notifier(qorControllerProvider);
  const QorState state = container.read(qorControllerProvider);
  const std::optional<QorInfo> info = state.caps ? state.caps->info : std::nullopt;
  const std::vector<std::string> names = namThemeNamesOf(info);
  const int count = static_cast<int>(names.size());
  // An index outside the list is shown as its number, so the label and messages still have a text:
  // 12 with five names gives "12".
  const std::string name = theme >= 0 && theme < count ? names[static_cast<std::size_t>(theme)] : std::to_string(theme);
  QorOp op = [theme, count, name](QorOps& ops, QorCapabilities) { return themeOp(ops, theme, count, name); };
  const QorOpResult result = co_await qor.runQorOp("Theme " + name, std::move(op));
  if (!result.ok) co_return result;
  // The theme is already written here, so a failed reading is only logged and the answer stays a
  // success.
  try {
    co_await qor.refreshInfo();
  } catch (const std::exception& e) {
    qor.log("Theme " + name + ": the info was not read again: " + e.what());
  }
  co_return result;
}

}  // namespace zumbralo
