// The preset lists' tests: the preset editor's fake pedal (so a tap is seen as the select frame
// the pedal receives) and a window on the same virtual clock; scripted tuner and reorder dialogs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QTest>

#include "tests/state/preset_editor_env.h"
#include "tests/ui/kit/kit_window.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/state/qor/qor_tuner_state.h"
#include "zumbralo/ui/qor/qor_preset_order_drag.h"

namespace zumbralo::presets_test {

using namespace std::chrono_literals;
using Log = std::vector<std::string>;

inline QCoro::Task<void> logged(std::shared_ptr<Log> log, std::string entry) {
  log->push_back(std::move(entry));
  co_return;
}

class PresetListTest : public state_test::PresetEditorTest {
 protected:
  ~PresetListTest() override { w.reset(); }

  // The pedal connected with `extra` overrides, scripted dialogs and an empty window.
  void openWith(std::vector<Override> extra = {}, QSize size = {900, 760}) {
    setStateDump(state_test::presetRecord());
    open(std::move(extra));
    set(connectionStateProvider, true);
    w = std::make_unique<test::KitWindow>(size, false, "graphite", 0, sharedClock);
    mark();
  }

  template <typename T = QWidget>
  T* find(const QString& key) const {
    return w->window->findChild<T*>(key);
  }
  void click(QWidget* widget, QPoint at = {6, 6}) {
    ASSERT_TRUE(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
    settle();
  }
  // Lets dialogs fade in or out and answers reach their callers.
  void settle() {
    w->settle();
    w->advance(DialogLayer::transition);
    w->settle();
  }
  bool dialogOpen(const char* key) const {
    for (DialogLayer* layer : w->window->findChildren<DialogLayer*>()) {
      if (!layer->closing() && layer->page() && layer->page()->findChild<QWidget*>(key)) return true;
    }
    return false;
  }
  // The select frame of `preset` as the pedal receives it.
  static std::string selectOf(const PresetRef& preset) {
    return upper(*fixtures::shippedAssets().commands.presetSelect(preset.bank, preset.number));
  }
  // Whether a select of `preset` reached the pedal since the last mark.
  bool selected(const PresetRef& preset) {
    advance(1s);
    const std::vector<std::string> frames = framesSinceMark();
    return std::find(frames.begin(), frames.end(), selectOf(preset)) != frames.end();
  }
  bool anySelect() {
    advance(1s);
    for (const PresetRef& preset : PresetRef::all()) {
      const std::vector<std::string> frames = framesSinceMark();
      if (std::find(frames.begin(), frames.end(), selectOf(preset)) != frames.end()) return true;
    }
    return false;
  }

  std::shared_ptr<Log> log = std::make_shared<Log>();
  std::unique_ptr<test::KitWindow> w;
};

inline PresetRef P(int number) { return {PresetBank::user, number}; }
inline PresetRef F(int number) { return {PresetBank::factory, number}; }

}  // namespace zumbralo::presets_test
