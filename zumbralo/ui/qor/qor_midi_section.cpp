/*
 * Builds one column of MIDI setting rows and keeps it in step with what the providers report about
 * the pedal. The constructor makes the widgets once, then binds each provider to a callback that
 * stores the new value in a member and calls refresh(), which works out visibility and control
 * contents from those members alone. The Bluetooth latency row is the exception: showBtInfo()
 * makes it when the device family arrives, and refresh() does nothing until it exists. Edits go
 * the other way: a control's callback starts a detached write, and the stored value changes only
 * when a provider delivers it.
 */
#include "zumbralo/ui/qor/qor_midi_section.h"

#include <utility>
#include <vector>

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "zumbralo/ui/qor/qor_midi_map_views.h"
#include "zumbralo/ui/qor/qor_midi_monitor_view.h"
#include "zumbralo/ui/qor/qor_write_setting.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/state/qor/qor_midi_settings.h"
#include "zumbralo/state/qor/qor_scenes.h"
#include "zumbralo/state/qor/qor_tempo_state.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/qor_row.h"
#include "zumbralo/ui/kit/qor_views.h"
#include "zumbralo/ui/kit/zumb_dropdown.h"
#include "zumbralo/ui/kit/zumb_segmented.h"
#include "zumbralo/ui/kit/zumb_toggle.h"

namespace zumbralo {
namespace {

// Shared by the body and by the map and CC groups nested in it, so the parts inside a group stand
// as far apart as the rows outside.
constexpr int kSectionGap = 14;

// The trailing stretch takes the spare width, so the widget stays at the left instead of being
// pulled across the column. The returned host has no parent yet; the layout it is added to gives
// it one.
QWidget* leftAligned(QWidget* w) {
  auto* host = new QWidget;
  auto* row = new QHBoxLayout(host);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(w);
  row->addStretch(1);
  return host;
}

QorSubHeader* subHeader(const char* key, const QString& title) {
  auto* header = new QorSubHeader(title);
  header->setObjectName(key);
  return header;
}

// A missing value becomes 0, which selects the first segment, such as OFF or Standard. That never
// reads as a real setting because refresh() hides the row, or the slot around it, whenever its
// value is missing.
ZumbSegmentedParams<int> choices(std::vector<Segment<int>> segments, std::optional<int> value,
                                 std::function<void(int)> onChanged) {
  return {.value = value.value_or(0), .segments = std::move(segments), .onChanged = std::move(onChanged), .height = 32};
}

}  // namespace

// ---- the CC list ----

QorMidiCcList::QorMidiCcList(QWidget* parent) : QWidget(parent) {
  setObjectName("midi-cc-list");
  QVBoxLayout* column = bareColumn(this);
  column->setSpacing(6);
  // The CC number is stored with its text because the list has gaps, as from 1 to 26, so it cannot
  // be derived from the position. It also goes into the row's object name, for instance
  // midi-cc-26.
  static const std::vector<std::pair<int, const char*>> kFixed{
      {1, "Preset select (value 1..100 = P01..F50)"},
      {26, "Tap tempo (one tap)"},
      {80, "STOMP: FS1 group on / off"},
      {81, "STOMP: FS2 group on / off"},
      {82, "Scene SC1 (again: back to BASE)"},
      {83, "Scene SC2 (again: back to BASE)"},
      {85, "Scene BASE"},
  };
  for (const auto& [cc, meaning] : kFixed) {
    auto* line = new QWidget;
    line->setObjectName(QStringLiteral("midi-cc-%1").arg(cc));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* number = keyedText("midi-cc-number", QStringLiteral("CC %1").arg(cc), kitLabelFont(13, 700));
    // The same width for every number makes the meanings start at one left edge, whether the
    // number has one digit or two.
    number->setFixedWidth(52);
    row->addWidget(number, 0, Qt::AlignTop);
    row->addWidget(keyedText("midi-cc-text", QString::fromUtf8(meaning), kitLabelFont(13, 400), inkMutedOf), 1,
                   Qt::AlignTop);
    column->addWidget(line);
  }
  column->addSpacing(4);
  column->addWidget(keyedText("midi-cc-footnote", footnote, kitLabelFont(11, 400), inkMutedOf));
}

// ---- the section ----

QString QorMidiSection::btLatencyInfo(DeviceModel family) {
  if (family == DeviceModel::torvane2) {
    return QStringLiteral(
        "Bluetooth MIDI can add up to about 60 ms of delay: the two devices agree how often they talk. Standard "
        "(default) is the stock behaviour. Qor Low Latency asks the controllers, adapters and apps that connect to the "
        "Torvane 2 over Bluetooth for a fast link (7.5 to 12.5 ms). Worth trying with a Bluetooth patch or expression "
        "pedal: much less delay. Reconnect the device after changing it. If a device does not connect or drops, choose "
        "Standard. A wireless controller may use a little more battery. USB MIDI has no such delay. Only in this app "
        "(the Torvane 2 has no screen).");
  }
  return QStringLiteral(
      "Bluetooth MIDI can add up to about 60 ms of delay: the two devices agree how often they talk. Standard (default) "
      "is the stock behaviour. Qor Low Latency asks for a fast link: 10 to 15 ms with the devices the pedal connects to "
      "from its own Bluetooth menu, and 7.5 to 12.5 ms from the controllers and adapters that connect to the pedal. "
      "Worth trying with a Bluetooth patch or expression pedal: much less delay. Reconnect the device after changing "
      "it. If a device does not connect or drops, choose Standard. The pedal and a wireless controller may use a little "
      "more battery. USB MIDI has no such delay. The same setting as BT LAT on the pedal (Settings → MIDI, page 2: CV "
      "STD / EC STD or LOW LAT).");
}

// All the widgets come before the first binding, because the callbacks reach refresh(), which uses
// the row pointers without testing them. Most of those pointers have no initial value in the
// class, so a binding moved above the rows could read garbage.
QorMidiSection::QorMidiSection(ProviderContainer& container, QWidget* parent) : QWidget(parent), container_(container) {
  setObjectName("qor-midi-section");
  QVBoxLayout* outer = bareColumn(this);
  // The content sits in its own child so that refresh() can hide all of it at once while leaving
  // the visibility of the section widget itself alone.
  body_ = new QWidget;
  body_->setObjectName("qor-midi-section-body");
  outer->addWidget(body_);
  QVBoxLayout* column = bareColumn(body_);
  column->setSpacing(kSectionGap);

  mapSection_ = new QorMidiMapSection(container);
  column->addWidget(mapSection_);
  optionsHeader_ = subHeader("midi-options-header", QStringLiteral("Options"));
  column->addWidget(optionsHeader_);

  // This control and the ones below start with empty parameters. Their values, choices and
  // handlers come from refresh(), so a new option belongs there and not here.
  channel_ = new ZumbDropdown<int>({});
  channel_->setObjectName("midi-channel");
  channelRow_ = new QorRow(
      {.label = QStringLiteral("MIDI channel"),
       .control = channel_,
       .caption = QStringLiteral("For CCs from a MIDI footswitch; the app is not affected"),
       .info = QStringLiteral("The MIDI channel the pedal listens to for CC messages, over USB and Bluetooth, e.g. from "
                              "a MIDI footswitch. All channels = as before. This web app keeps working whatever you "
                              "choose."),
       .infoAnchor = QStringLiteral("midi-ch"),
       .stackNarrow = true,
       .container = &container});
  channelRow_->setObjectName("midi-channel-row");
  column->addWidget(channelRow_);

  sameAgain_ = new ZumbSegmented<int>({});
  sameAgain_->setObjectName("midi-same-again");
  sameAgainRow_ = new QorRow(
      {.label = QStringLiteral("Same preset again"),
       .control = sameAgain_,
       .caption = QStringLiteral("When any MIDI message picks the preset that is already on"),
       .info = QStringLiteral("If a MIDI message (PC, CC 1, a note) selects the preset that is already active: OFF = "
                              "nothing happens; CYCLE = the next scene (BASE, SC1, SC2, then BASE again), skipping empty "
                              "scenes; BACK = back to the preset you came from and its scene (press P15 to jump there, "
                              "press it again to return)."),
       .infoAnchor = QStringLiteral("midi/#same-again"),
       .stackNarrow = true,
       .container = &container});
  sameAgainRow_->setObjectName("midi-same-again-row");
  column->addWidget(sameAgainRow_);

  tempoScope_ = new ZumbSegmented<int>({});
  tempoScope_->setObjectName("midi-tempo-scope");
  tempoScopeRow_ = new QorRow(
      {.label = QStringLiteral("Tempo scope"),
       .control = tempoScope_,
       .caption = QStringLiteral("Each delay / modulation has Sync; a tap changes only the BPM"),
       .info = QStringLiteral(
           "PRESET: each preset loads its own BPM. GLOBAL: one tempo for the whole pedal; a tap (pedal, MIDI or this "
           "app) changes it for every preset at once and nothing is saved into the presets. Each delay and modulation "
           "has its own Sync switch: with Sync ON its Time / Rate is a note (1/1 … 1/16) that follows the tempo; with "
           "Sync OFF it keeps its ms / Hz. A tap changes only the BPM. In GLOBAL a MIDI note command (tap + note, delay "
           "note − / +) sets one delay note for every preset: it plays on every delay with Sync ON (the tempo display "
           "shows \"G\") until it is cleared (MIDI \"back to the preset note\", or TEMPO back to PRESET); it does not "
           "mark the preset modified, and a save keeps the preset's own note."),
       .infoAnchor = QStringLiteral("midi/#tempo-scope"),
       .stackNarrow = true,
       .container = &container});
  tempoScopeRow_->setObjectName("midi-tempo-scope-row");
  column->addWidget(tempoScopeRow_);

  drumSync_ = new ZumbToggle({});
  drumSync_->setObjectName("midi-drum-sync");
  drumSyncRow_ = new QorRow(
      {.label = QStringLiteral("Drum Sync"),
       .control = drumSync_,
       .caption = QStringLiteral("The metronome follows the preset tempo and the tap"),
       .info = QStringLiteral(
           "ON: the drum / metronome always plays the tempo that plays: the preset BPM when a preset loads, every tap "
           "(pedal, MIDI or this app), the BPM set by MIDI and, with Tempo scope GLOBAL, the global tempo. A BPM changed "
           "in the drum window becomes the tempo. OFF: the drum keeps its own BPM. The same setting as DRM SYNC on the "
           "pedal (Settings → MIDI)."),
       .infoAnchor = QStringLiteral("midi/#drum-sync"),
       .container = &container});
  drumSyncRow_->setObjectName("midi-drum-sync-row");
  column->addWidget(drumSyncRow_);

  // Made again when the family changes, as its explanation follows the family.
  btLatencySlot_ = new QWidget;
  btLatencySlot_->setObjectName("midi-bt-latency-slot");
  bareColumn(btLatencySlot_);
  // The slot holds the row's place between Drum Sync and the map parts. A row added straight to
  // the column later would land at its end.
  column->addWidget(btLatencySlot_);

  // One parent for the table, its actions and the monitor, so a single setVisible() switches them
  // together; none of them is kept in a member.
  mapParts_ = new QWidget;
  mapParts_->setObjectName("midi-map-parts");
  QVBoxLayout* map = bareColumn(mapParts_);
  map->setSpacing(kSectionGap);
  map->addWidget(subHeader("midi-table-header", QStringLiteral("Map table")));
  map->addWidget(new QorMidiMapTable(container));
  map->addWidget(new QorMidiMapActions(container));
  map->addWidget(subHeader("midi-monitor-header", QStringLiteral("MIDI monitor")));
  map->addWidget(new QorMidiMonitorView(container));
  auto* monitorLink = new QorManualLink(QStringLiteral("midi/#monitor"), &container);
  monitorLink->setObjectName("midi-monitor-link");
  map->addWidget(leftAligned(monitorLink));
  column->addWidget(mapParts_);

  // The counterpart of mapParts_: refresh() shows this group only without v2 and the other only
  // with it, so the two are never visible together, though both can be hidden.
  ccParts_ = new QWidget;
  ccParts_->setObjectName("midi-cc-parts");
  QVBoxLayout* cc = bareColumn(ccParts_);
  cc->setSpacing(kSectionGap);
  cc->addWidget(subHeader("midi-cc-header", QStringLiteral("CC list")));
  cc->addWidget(new QorMidiCcList);
  auto* ccLink = new QorManualLink(QStringLiteral("midi-cc"), &container);
  ccLink->setObjectName("midi-cc-link");
  cc->addWidget(leftAligned(ccLink));
  column->addWidget(ccParts_);

  // The inner lambda keeps a reference to the optional passed as `into` and writes to it long
  // after the constructor has returned. That works because each call below passes a member; a
  // local variable here would leave the reference dangling.
  const auto follow = [this, &container](const auto& provider, std::optional<int>& into) {
    bindProvider(this, container, provider, std::function<void(const std::optional<int>&)>([this, &into](
                                                                                                const std::optional<int>& v) {
                   into = v;
                   refresh();
                 }));
  };
  follow(qorSamePresetAgainProvider, sameAgainValue_);
  follow(qorMidiChannelProvider, channelValue_);
  follow(qorTempoScopeProvider, tempoScopeValue_);
  follow(qorDrumSyncProvider, drumSyncValue_);
  follow(qorBtLatencyProvider, btLatencyValue_);
  bindProvider(this, container, qorMidiV2Provider, std::function<void(const bool&)>([this](const bool& on) {
                 v2_ = on;
                 refresh();
               }));
  bindProvider(this, container, qorScenesSupportedProvider, std::function<void(const bool&)>([this](const bool& on) {
                 scenes_ = on;
                 refresh();
               }));
  // The row has to be made before refresh() runs: the first time, refresh() would otherwise return
  // early, and after a change of family the new control would be left without segments and its row
  // would not be shown.
  bindProvider(this, container, qorDeviceFamilyProvider,
               std::function<void(const DeviceModel&)>([this](const DeviceModel& family) {
                 showBtInfo(family);
                 refresh();
               }));
  // A change of the busy state needs a full refresh because the handlers themselves are swapped:
  // refresh() hands out empty ones while busy and working ones afterwards.
  bindQorBusy(this, container, [this](bool busy) {
    busy_ = busy;
    refresh();
  });
}

// Makes the latency row for the family, or keeps the present one if its text would be the same.
// Families other than torvane2 count as cinderVane, so moving between two of those makes nothing
// new. The new control is still empty on return, so refresh() must follow.
void QorMidiSection::showBtInfo(DeviceModel family) {
  const DeviceModel shown = family == DeviceModel::torvane2 ? DeviceModel::torvane2 : DeviceModel::cinderVane;
  // On the first call btFamily_ is empty and equals no family, so the row is always made then.
  if (btFamily_ == shown) return;
  btFamily_ = shown;
  // deleteLater() leaves the old row alive until the event loop runs, so it is hidden first to
  // keep it from showing beside its replacement. Both pointers are replaced below, before
  // refresh() can use them again.
  if (btLatencyRow_) {
    btLatencyRow_->hide();
    btLatencyRow_->deleteLater();
  }
  btLatency_ = new ZumbSegmented<int>({});
  btLatency_->setObjectName("midi-bt-latency");
  btLatencyRow_ = new QorRow({.label = QStringLiteral("Bluetooth MIDI latency"),
                              .control = btLatency_,
                              .caption = QStringLiteral("For MIDI devices connected over Bluetooth"),
                              .info = btLatencyInfo(shown),
                              .infoAnchor = QStringLiteral("midi/#bt-latency"),
                              .stackNarrow = true,
                              .container = &container_});
  btLatencyRow_->setObjectName("midi-bt-latency-row");
  btLatencySlot_->layout()->addWidget(btLatencyRow_);
}

// Tests whether values are present, not what they are: a channel of 0, meaning all channels, still
// counts as something to show. scenes_ is left out, so with scenes alone the body stays hidden, CC
// list included.
bool QorMidiSection::empty() const {
  return !v2_ && !channelValue_ && !sameAgainValue_ && !tempoScopeValue_ && !drumSyncValue_ && !btLatencyValue_;
}

// Rewrites everything from the stored members, so the providers may report in any order and as
// often as they like. With v2_ false, scenes_ true and channelValue_ 3, for example, the channel
// row and the CC list show, while the map parts and the options header stay hidden.
void QorMidiSection::refresh() {
  if (!btLatency_) return;  // still being made
  const bool none = empty();
  body_->setVisible(!none);
  if (none) return;
  mapSection_->setVisible(v2_);
  // Under v2 the header parts the option rows from the map sub-section above them. Without v2 that
  // sub-section is hidden and the rows stand without a header.
  optionsHeader_->setVisible(v2_ && (channelValue_ || sameAgainValue_ || tempoScopeValue_ || drumSyncValue_));
  channelRow_->setVisible(channelValue_.has_value());
  sameAgainRow_->setVisible(sameAgainValue_.has_value());
  tempoScopeRow_->setVisible(tempoScopeValue_.has_value());
  drumSyncRow_->setVisible(drumSyncValue_.has_value());
  btLatencySlot_->setVisible(btLatencyValue_.has_value());
  mapParts_->setVisible(v2_);
  ccParts_->setVisible(!v2_ && scenes_);

  // Each control writes its setting and keeps showing the pedal's value until the info says
  // otherwise; while a Qor operation runs none takes a change.
  const auto writer = [this](QorSetting setting) -> std::function<void(int)> {
    if (busy_) return {};
    return [this, setting](int value) { detach(qorWriteSettingFromUi(this, container_, setting, value)); };
  };
  ZumbDropdownParams<int> channel{.value = channelValue_.value_or(0), .onChanged = writer(QorSetting::midiChannel),
                                  .width = 170, .enabled = !busy_, .height = 40};
  // The number beside each label is what gets written: 0 for all channels and 1 to 16 for a single
  // one, 17 items in all. A stored value of 5 therefore selects "Channel 5".
  channel.items.push_back({QStringLiteral("All channels"), 0});
  for (int ch = 1; ch <= 16; ++ch) channel.items.push_back({QStringLiteral("Channel %1").arg(ch), ch});
  channel_->set(std::move(channel));
  sameAgain_->set(choices({{"OFF", 0}, {"CYCLE", 1}, {"BACK", 2}}, sameAgainValue_, writer(QorSetting::samePresetAgain)));
  tempoScope_->set(choices({{"PRESET", 0}, {"GLOBAL", 1}}, tempoScopeValue_, writer(QorSetting::tempoScope)));
  // The toggle reports a bool while the setting is written as an int, so it needs its own handler
  // that turns on into 1 and off into 0. It stays empty while busy, like the result of writer.
  std::function<void(bool)> drum;
  if (!busy_) {
    drum = [this](bool on) {
      detach(qorWriteSettingFromUi(this, container_, QorSetting::drumSync, on ? 1 : 0));
    };
  }
  // Only a stored 1 shows as on; a missing value compares unequal and gives off, in a row that is
  // hidden then anyway.
  drumSync_->setParams({.value = drumSyncValue_ == 1, .onChanged = std::move(drum), .height = 26});
  btLatency_->set(
      choices({{"Standard", 0}, {"Qor Low Latency", 1}}, btLatencyValue_, writer(QorSetting::btLatency)));
  // Shown once its segments exist: a segment made inside a shown control would stay hidden.
  btLatencyRow_->show();
}

}  // namespace zumbralo
