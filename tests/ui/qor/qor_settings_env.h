// The settings cards' and dialog's tests: a virtual pedal as the wire (its info changed where a
// test asks), the risk notice accepted unless a test says otherwise, the pedal family and the
// global settings set by the test, and the view on a plate in a window on the test's clock.
// Writes pictures to build/pictures when that folder exists.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QDir>

#include "tests/state/qor/answering_pedal_wire.h"
#include "tests/state/qor/qor_controller_env.h"
#include "tests/ui/kit/kit_window.h"
#include "zumbralo/platform/preferences_store.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/theme/appearance_prefs.h"
#include "zumbralo/theme/theme_providers.h"
#include "zumbralo/ui/kit/zumb_surface.h"

namespace zumbralo::testing {

class QorSettingsEnv : public QorControllerEnv {
 protected:
  void TearDown() override {
    delete plate;
    plate = nullptr;
    w.reset();
  }

  // The pedal of `variant` as a pedal of `family`; with `settings`, those of its info replaced or
  // added; with `caps`, its capability word replaced.
  void open(QorMockVariant variant, DeviceModel family, std::vector<std::pair<int, int>> settings = {},
            std::optional<std::uint32_t> caps = std::nullopt, bool riskAccepted = true, QSize window = {700, 1600}) {
    store->setBool(AppearancePrefs::riskNoticeKey, riskAccepted);
    prefs = std::make_shared<AppearancePrefs>(store);
    extraOverrides.push_back(appearancePrefsProvider.overrideWithValue(prefs));
    extraOverrides.push_back(qorDeviceFamilyProvider.overrideWithValue(family));
    pedal1 = std::make_shared<AnsweringPedalWire>(clock, variant);
    pedal2 = std::make_shared<AnsweringPedalWire>(clock, variant);
    for (const std::shared_ptr<AnsweringPedalWire>& p : {pedal1, pedal2}) {
      if (!p->pedal->info()) continue;
      QorInfo info = *p->pedal->info();
      for (const auto& [id, value] : settings) info = info.withSetting(id, value);
      if (caps) info.caps = *caps;
      p->pedal->setInfo(info);
    }
    openWires(pedal1, pedal2);
    auto done = begin(controller().detect());
    clock->advance(20s);
    ASSERT_TRUE(done->done);
    w = std::make_unique<test::KitWindow>(window, false, "graphite", 0, clock);
  }

  // `view` on a card `width` wide.
  template <typename V>
  V* host(V* view, int width = 520) {
    delete plate;
    section = view;
    plate = new ZumbSurface(view, {.padding = {18, 16, 18, 16}, .radius = 14, .elevation = 1});
    plate->setFixedWidth(width + 36);
    w->add(plate);
    settle();
    return view;
  }
  void settle() {
    w->settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (plate && section) {
      const int h = section->hasHeightForWidth() ? section->heightForWidth(plate->width() - 36)
                                                 : section->sizeHint().height();
      plate->resize(plate->width(), h + 32);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    w->settle();
  }
  void advance(Millis by = 5s) {
    w->advance(by);
    settle();
  }

  template <typename T = QWidget>
  T* find(const QString& key) const {
    return w->window->findChild<T*>(key);
  }
  bool shown(const QString& key) const {
    QWidget* found = find(key);
    return found && found->isVisibleTo(w->window.get());
  }
  std::vector<std::string> writes() const { return pedal1->taken(0x11, 0x2A); }

  void picture(const char* name) const {
    if (!QDir("build/pictures").exists() || !plate) return;
    plate->grab().save(QStringLiteral("build/pictures/%1.png").arg(name));
  }

  std::shared_ptr<PreferencesStore> store = std::make_shared<MemoryPreferencesStore>();
  std::shared_ptr<AppearancePrefs> prefs;
  std::shared_ptr<AnsweringPedalWire> pedal1;
  // The same pedal again, behind the wire that testWireChoice switches to.
  std::shared_ptr<AnsweringPedalWire> pedal2;
  std::unique_ptr<test::KitWindow> w;
  QWidget* plate = nullptr;
  QWidget* section = nullptr;
};

}  // namespace zumbralo::testing
