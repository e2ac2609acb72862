/*
 * Shows the pedal's footswitch mode and the current preset's two footswitch groups as rows of a
 * settings section, and a small badge that opens that section. The section keeps only a busy flag
 * of its own: a change in the providers it is bound to calls refresh(), which drops the rows and
 * builds them anew from what the providers hold. A choice in the mode control starts a detached
 * task that asks for the risk acknowledgement, writes through the controller and reports a
 * failure. The section never marks the new mode itself; it shows up when refresh() next reads the
 * controller's state.
 */
#include "zumbralo/ui/qor/qor_stomp_views.h"

#include <algorithm>
#include <utility>

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "zumbralo/qor/qor_readouts.h"
#include "zumbralo/qor/qor_setting.h"
#include "zumbralo/ui/qor/qor_midi_map_views.h"
#include "zumbralo/ui/qor/qor_pedal_fs_views.h"
#include "zumbralo/ui/qor/qor_settings_dialog.h"
#include "zumbralo/ui/qor/qor_settings_parts.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/state/qor/qor_feature_providers.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/qor_notices.h"
#include "zumbralo/ui/kit/qor_row.h"
#include "zumbralo/ui/kit/qor_views.h"
#include "zumbralo/ui/kit/zumb_segmented.h"

namespace zumbralo {

namespace {

// The view is held by QPointer because it can be deleted while the coroutine waits, so it is
// tested again before it serves as a dialog's parent. Without the acknowledgement nothing is
// written. Once the write has begun, a view that is gone only means that a failure goes
// unreported.
QCoro::Task<void> setStompMode(QPointer<QWidget> view, ProviderContainer& container, int mode) {
  const bool acknowledged = co_await ensureQorRiskAcknowledged(view, container);
  if (!acknowledged || !view) co_return;
  const QorOpResult result = co_await container.notifier(qorControllerProvider).setPedalMode(mode);
  if (result.ok || !view) co_return;
  co_await showQorMessage(view, QStringLiteral("Mode not changed"), QString::fromStdString(result.message), true);
}

// Takes the ready-made note and gives it a new parameter set, right-aligned like a value beside
// its label. setParams gets a whole set, so spans, font and ink are carried over by hand; a field
// left out here would fall back to its default.
QWidget* groupText(const char* key, const QString& text) {
  KitText* view = qorSettingsNote(key, text, 14);
  view->setParams({.spans = view->params().spans, .font = view->params().font, .ink = view->params().ink,
                   .maxLines = 0, .align = Qt::AlignRight});
  return view;
}

}  // namespace

// The banner and rows_ are separate children, so that refresh() can empty the rows and leave the
// banner in place. rows_ has to exist before the first refresh(), which is why that call comes
// last.
QorStompSection::QorStompSection(ProviderContainer& container, QWidget* parent) : QWidget(parent), container_(container) {
  setObjectName("qor-stomp-section");
  QVBoxLayout* column = bareColumn(this);
  column->setSpacing(12);
  column->addWidget(new QorPedalFsStompBanner(container));
  rows_ = new QWidget;
  rows_->setObjectName("qor-stomp-rows");
  bareColumn(rows_)->setSpacing(12);
  column->addWidget(rows_);
  const auto again = [this](const auto&) { refresh(); };
  bindProvider(this, container, qorControllerProvider, std::function<void(const QorState&)>([this](const QorState& s) {
                 // Stored before the refresh, because refresh() decides by busy_ whether the mode
                 // control gets a callback.
                 busy_ = s.busy;
                 refresh();
               }),
               false);
  bindProvider(this, container, qorFootswitchViewProvider,
               std::function<void(const std::optional<QorFootswitchView>&)>(again), false);
  bindProvider(this, container, qorEmberCrateQorProvider, std::function<void(const bool&)>(again), false);
  busy_ = container.read(qorControllerProvider).busy;
  refresh();
}

// Builds everything from scratch on each call, so no row can keep a value from an earlier state.
// The mode part and the preset part are independent: a unit without pedal modes still gets its
// group rows.
void QorStompSection::refresh() {
  qorClearRows(rows_);
  const QorState& state = container_.read(qorControllerProvider);
  const std::optional<QorInfo> info = state.caps ? state.caps->info : std::nullopt;
  const bool supported = qorSupportsStomp(info);
  // The rows are already cleared here, so a section hidden for want of support holds none from the
  // pedal before it.
  setVisible(supported);
  if (!supported) return;
  // Either source is enough to choose the texts for this model.
  const bool emberCrate = container_.read(qorEmberCrateQorProvider) ||
                          container_.read(qorDeviceFamilyProvider) == DeviceModel::emberCrate;
  const bool scenes = qorInfoHas(info, QorSettingsCaps::scenes);
  const std::vector<std::string> modes = qorPedalModes(info);
  if (qorSettingListed(info, QorSetting::stompMode)) {
    // The value serves as an index into modes. A missing one becomes 0 and one past the end the
    // last entry: with three modes, a stored 5 selects index 2.
    const int mode = std::clamp(info->setting(id(QorSetting::stompMode)).value_or(0), 0, static_cast<int>(modes.size()) - 1);
    ZumbSegmentedParams<int> choice{.value = mode, .height = 32};
    for (std::size_t i = 0; i < modes.size(); ++i) {
      choice.segments.push_back({QString::fromStdString(modes[i]), static_cast<int>(i)});
    }
    // While the pedal is busy the control still shows the mode but has no callback, so no second
    // write can start from it. The callback captures the section and not the control, which the
    // next refresh() replaces.
    if (!busy_) choice.onChanged = [this](int m) { detach(setStompMode(this, container_, m), "setting the pedal mode"); };
    auto* control = new ZumbSegmented<int>(std::move(choice));
    control->setObjectName("qor-stomp-mode");
    QString caption, text;
    // Tested before scenes, because this model names its switches FS1 / FS2 instead of ◀ / ▶ and
    // has its own text whether or not scenes are listed.
    if (emberCrate) {
      caption = QStringLiteral("What FS1 / FS2 do: presets, groups or scenes");
      text = QStringLiteral(
          "PRESET: FS1 / FS2 change presets. STOMP (on the pedal: long FS2): FS1 / FS2 switch their groups. SCENE (on "
          "the pedal: long FS1): FS1 = BASE ↔ SC1, FS2 = BASE ↔ SC2. The long press of the current mode goes back to "
          "PRESET. MIDI CC 80 / 81 (groups; the stock 71 / 72 too) and 82 / 83 / 85 (SC1 / SC2 / BASE) work in every "
          "mode; CC 111 cycles the mode, CC 112 sets PRESET / STOMP (the stock CC 29 moved there), CC 113 SCENE.");
    } else if (scenes) {
      caption = QStringLiteral("What ◀ / ▶ do: presets, FS groups or scenes");
      text = QStringLiteral(
          "PRESET: ◀ / ▶ change presets. STOMP (on the pedal: encoder + ▶): ◀ / ▶ switch the FS1 / FS2 groups. SCENE "
          "(on the pedal: encoder + ◀): ◀ = BASE ↔ SC1, ▶ = BASE ↔ SC2. The combo of the current mode goes back to "
          "PRESET; in STOMP and SCENE the knob scrolls presets. MIDI CC 80 / 81 (groups) and 82 / 83 / 85 (SC1 / SC2 / "
          "BASE) work in every mode.");
    } else {
      caption = QStringLiteral("What ◀ / ▶ do: presets or FS groups");
      text = QStringLiteral(
          "PRESET: ◀ / ▶ change presets. STOMP (on the pedal: encoder + ▶): ◀ / ▶ switch the FS1 / FS2 groups and the "
          "knob scrolls presets. MIDI CC 80 / 81 switch the groups in both modes.");
    }
    auto* row = new QorRow({.label = scenes ? QStringLiteral("Pedal mode") : QStringLiteral("Mode"),
                            .control = control,
                            .caption = caption,
                            .info = text,
                            .infoAnchor = QStringLiteral("stomp"),
                            .stackNarrow = true,
                            .container = &container_});
    row->setObjectName("qor-stomp-mode-row");
    rows_->layout()->addWidget(row);
  } else {
    rows_->layout()->addWidget(qorSettingsNote(
        "qor-stomp-no-modes",
        QStringLiteral("No pedal modes on this unit: MIDI CC 80 / 81 switch the FS1 / FS2 groups; the scenes come from a "
                       "long press on the key of the current preset (a preset with scenes) or CC 82 / 83 / 85."),
        12));
  }
  // Without a footswitch view there is nothing to say about the preset, and the header, both group
  // rows and the note are left out together.
  const std::optional<QorFootswitchView> view = container_.read(qorFootswitchViewProvider);
  if (view) {
    auto* header = new QorSubHeader(QStringLiteral("This preset"));
    header->setObjectName("qor-stomp-preset-header");
    rows_->layout()->addWidget(header);
    // Group 0 is the left switch and group 1 the right one; the row below passes 1 to the same
    // function.
    auto* fs1 = new QorRow({.label = QStringLiteral("FS1 (left)"),
                            .control = groupText("qor-stomp-fs1", QString::fromStdString(qorStompGroupText(*view, 0))),
                            .container = &container_});
    fs1->setObjectName("qor-stomp-fs1-row");
    rows_->layout()->addWidget(fs1);
    const QString help =
        emberCrate ? QStringLiteral("Assign blocks in the editor (STOMP; any number per switch, a block in one group "
                                    "only) or on the pedal (Effects editor, STOMP cell); save the preset to keep them.")
                   : QString::fromStdString(qorStompHelpText(*view));
    auto* fs2 = new QorRow({.label = QStringLiteral("FS2 (right)"),
                            .control = groupText("qor-stomp-fs2", QString::fromStdString(qorStompGroupText(*view, 1))),
                            .info = help,
                            .infoAnchor = QStringLiteral("stomp-assign"),
                            .container = &container_});
    fs2->setObjectName("qor-stomp-fs2-row");
    rows_->layout()->addWidget(fs2);
    rows_->layout()->addWidget(qorSettingsNote("qor-stomp-note",
                                               view->defaults ? QStringLiteral("Not assigned yet: FS1 = DRV, FS2 = DLY")
                                                              : QStringLiteral("Assign blocks in the editor, then save"),
                                               12));
  }
  qorShowRows(rows_);
}

// ---- the chip ----

QorStompChip::QorStompChip(ProviderContainer& container, QWidget* parent) : QWidget(parent), container_(container) {
  setObjectName("qor-stomp-chip");
  auto* row = new QHBoxLayout(this);
  // The gap is the chip's own left margin, so it disappears together with the badge when the chip
  // is hidden.
  row->setContentsMargins(gap, 0, 0, 0);
  auto* badge = new QorBadge(QStringLiteral("S"), {}, [this] { open(); });
  badge->setObjectName("qor-stomp-chip-badge");
  row->addWidget(badge);
  bindProvider(this, container, qorStompModeProvider, std::function<void(const bool&)>([this](const bool& on) {
                 setVisible(on);
               }));
}

// Detached, so the call returns while the dialog's task is still running; the chip serves as the
// view that task starts from.
void QorStompChip::open() {
  detach(showQorSettingsDialog(this, container_, QorSettingsSection::stomp), "opening the STOMP settings");
}

}  // namespace zumbralo
