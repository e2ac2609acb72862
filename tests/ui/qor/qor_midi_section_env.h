// The MIDI card's tests: a virtual pedal as the wire (its info replaced where a test asks), the
// risk notice already accepted, file windows in memory, and the card hosted on a plate in a window
// on the test's clock. Writes its pictures to build/pictures when that folder exists.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QDir>

#include "tests/state/qor/answering_pedal_wire.h"
#include "tests/state/qor/qor_controller_env.h"
#include "tests/ui/kit/kit_window.h"
#include "zumbralo/platform/fake_file_windows.h"
#include "zumbralo/platform/preferences_store.h"
#include "zumbralo/ui/qor/qor_midi_section.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/qor/qor_midi_settings.h"
#include "zumbralo/state/qor/qor_midi_table_state.h"
#include "zumbralo/theme/appearance_prefs.h"
#include "zumbralo/theme/theme_providers.h"
#include "zumbralo/ui/kit/zumb_surface.h"

namespace zumbralo::testing {

// Capability bits the MIDI card looks at.
inline constexpr std::uint32_t kCapsScenes = 0x8000;
inline constexpr std::uint32_t kCapsMidiV2 = 0x1000000;
inline constexpr std::uint32_t kCapsMidiV2Other = 0x10000000;  // the other bit of maps v2
inline constexpr std::uint32_t kCapsTempoV2 = 0x2000000;

class QorMidiSectionEnv : public QorControllerEnv {
 protected:
  QorMidiSectionEnv() {
    store->setBool(AppearancePrefs::riskNoticeKey, true);
    prefs = std::make_shared<AppearancePrefs>(store);
    extraOverrides.push_back(appearancePrefsProvider.overrideWithValue(prefs));
    extraOverrides.push_back(fileWindowsProvider.overrideWithValue(std::shared_ptr<FileWindows>(windows)));
  }
  void TearDown() override {
    delete plate;
    plate = nullptr;
    w.reset();
  }

  // The pedal of `variant`; with `caps`, its capability word's MIDI bits replaced by them, with
  // `settings` its settings.
  void open(QorMockVariant variant = QorMockVariant::qor15, std::optional<std::uint32_t> caps = std::nullopt,
            std::optional<std::vector<std::pair<int, int>>> settings = std::nullopt) {
    pedal1 = std::make_shared<AnsweringPedalWire>(clock, variant);
    QorInfo info = *pedal1->pedal->info();
    if (caps) info.caps = (info.caps & ~(kCapsScenes | kCapsMidiV2 | kCapsMidiV2Other | kCapsTempoV2)) | *caps;
    if (settings) info.settings = *settings;
    pedal1->pedal->setInfo(info);
    openWires(pedal1, pedal1);
    (void)container->read(qorMidiTableProvider);
    auto done = begin(controller().detect());
    clock->advance(20s);
    ASSERT_TRUE(done->done);
    w = std::make_unique<test::KitWindow>(QSize{620, 2400}, false, "graphite", 0, clock);
  }

  // The section on a card `width` wide inside.
  QorMidiSection* host(int width = 520) {
    delete plate;
    section = new QorMidiSection(*container);
    plate = new ZumbSurface(section, {.padding = {18, 16, 18, 16}, .radius = 14, .elevation = 1});
    plate->setFixedWidth(width + 36);
    w->add(plate);
    settle();
    return section;
  }
  // Runs what is due and lays out again what changed size, as the event loop would.
  void settle() {
    w->settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The plate does not pass on its child's height for width: the card's rows wrap at the width
    // it has, so its height is asked for that width.
    if (plate) plate->resize(plate->width(), section->heightForWidth(plate->width() - 36) + 32);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    w->settle();
  }
  // Moves the clock as the pedal's exchanges need.
  void advance(Millis by = 5s) {
    w->advance(by);
    settle();
  }

  template <typename T = QWidget>
  T* find(const QString& key) const {
    return section ? section->findChild<T*>(key) : nullptr;
  }
  bool shown(const QString& key) const {
    QWidget* found = find(key);
    return found && found->isVisibleTo(section);
  }
  std::vector<std::string> writes() const { return pedal1->taken(0x11, 0x2A); }

  void picture(const char* name) const {
    if (!QDir("build/pictures").exists() || !plate) return;
    plate->grab().save(QStringLiteral("build/pictures/%1.png").arg(name));
  }

  std::shared_ptr<MemoryPreferencesStore> store = std::make_shared<MemoryPreferencesStore>();
  std::shared_ptr<AppearancePrefs> prefs;
  std::shared_ptr<FakeFileWindows> windows = std::make_shared<FakeFileWindows>();
  std::shared_ptr<AnsweringPedalWire> pedal1;
  std::unique_ptr<test::KitWindow> w;
  QWidget* plate = nullptr;
  QorMidiSection* section = nullptr;
};

}  // namespace zumbralo::testing
