// Answers the risk and Bluetooth upload notices that a view's flow opens, as a test's script
// says, and notes each in the test's log ("risk", "ble") in the order the flow met them. The risk
// acknowledgement is forgotten after each answer, so that every write meets the notice again, as
// the tests' logs expect.
//   NoticeAnswers notices(w, log);       // over the test's window and log
//   container overrides: notices.prefsOverride(); container.set(transportKindProvider, ble)
//   press(...); notices.answer(settle);  // after each step that may open one
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QTest>

#include "tests/ui/kit/kit_window.h"
#include "zumbralo/platform/preferences_store.h"
#include "zumbralo/theme/appearance_prefs.h"
#include "zumbralo/theme/theme_providers.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo::test {

class NoticeAnswers {
 public:
  NoticeAnswers(std::function<QWidget*()> window, std::vector<std::string>* log) : window_(std::move(window)), log_(log) {}

  bool risk = true;  // "I understand", else "Cancel"
  bool ble = true;   // "Continue", else "Cancel"

  Override prefsOverride() const { return appearancePrefsProvider.overrideWithValue(prefs); }

  // Answers every notice open now, and those the answers open in turn.
  void answer(const std::function<void()>& settle) {
    for (;;) {
      if (QWidget* page = openPage("qor-risk-dialog")) {
        log_->push_back("risk");
        click(page->findChild<QWidget*>(risk ? "qor-risk-accept" : "qor-risk-cancel"));
        settle();
        store->setBool(AppearancePrefs::riskNoticeKey, false);
        continue;
      }
      if (QWidget* page = openPage("qor-ble-upload-dialog")) {
        log_->push_back("ble");
        click(page->findChild<QWidget*>(ble ? "qor-ble-upload-continue" : "qor-ble-upload-cancel"));
        settle();
        continue;
      }
      return;
    }
  }

  std::shared_ptr<MemoryPreferencesStore> store = std::make_shared<MemoryPreferencesStore>();
  std::shared_ptr<AppearancePrefs> prefs = std::make_shared<AppearancePrefs>(store);

 private:
  QWidget* openPage(const char* key) const {
    QWidget* window = window_();
    if (!window) return nullptr;
    for (DialogLayer* layer : window->findChildren<DialogLayer*>()) {
      if (layer->closing()) continue;
      if (QWidget* page = layer->findChild<QWidget*>(key)) return page;
    }
    return nullptr;
  }
  static void click(QWidget* target) {
    if (!target) return;
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(target->width() / 2, target->height() / 2));
  }

  std::function<QWidget*()> window_;
  std::vector<std::string>* log_;
};

}  // namespace zumbralo::test
