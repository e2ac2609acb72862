/*
 * Shows the phone's overflow menu and runs the entry that was picked. The providers are read once
 * into PhoneMenuFacts, phoneOverflowEntries turns those facts into an ordered list, and menuView
 * makes a row of each entry. A tap runs nothing itself: it pops the menu's route with the entry,
 * and showPhoneOverflowMenu, which waits for that result, looks up the action and calls it. The
 * rules for entries and badges take plain values and read no provider, so they can be called
 * without a container.
 */
#include "zumbralo/ui/qor/qor_backup_card.h"
#include "zumbralo/ui/qor/qor_demo_views.h"
#include "zumbralo/ui/qor/qor_slots_dialog.h"
#include "zumbralo/ui/kit/click_press.h"
#include "zumbralo/ui/qor_about_dialog.h"
#include "zumbralo/ui/phone/phone_overflow_menu.h"

#include <map>

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "zumbralo/ui/nam/nam_model_manager.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/ui/qor/qor_fw_flash_ui.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/community_state.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_scenes.h"
#include "zumbralo/state/qor/qor_stomp_state.h"
#include "zumbralo/ui/dialogs/appearance_dialog.h"
#include "zumbralo/ui/dialogs/cross_pedal_import.h"
#include "zumbralo/ui/kit/save_preset.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/qor_views.h"
#include "zumbralo/ui/kit/symbol_icon.h"
#include "zumbralo/ui/kit/ui_scale.h"
#include "zumbralo/ui/kit/wrap_layout.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/qor/qor_settings_dialog.h"
#include "zumbralo/ui/qor/nam_switch_dialogs.h"

namespace zumbralo {

namespace {

constexpr double kIconSize = 22;
constexpr double kDisabledOpacity = 0.4;
// Used twice: as the spacing given to the badges' wrap layout and as the space between the badges
// and the first row.
constexpr int kBadgeGap = 6;

// ---- the rows ----

class MenuIcon : public QWidget {
 public:
  explicit MenuIcon(QString name) : name_(std::move(name)) {
    setFixedSize(static_cast<int>(kIconSize), static_cast<int>(kIconSize));
    // Mouse events pass through to the row, which handles press and release for its whole area.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // Opacity, ink colour and pixel ratio are looked up at each paint instead of being stored, so
    // a repaint picks up their current values.
    p.setOpacity(groupOpacity(this));
    const QPixmap icon = symbolIcon(name_, qcolor(appTheme(this).ink), kIconSize, unitPixelRatio(this));
    // The source rectangle is in the pixmap's own pixels and the target in widget units. A pixmap
    // of 44 × 44 pixels is thus scaled into the 22 × 22 widget; using one rectangle for both would
    // crop it.
    p.drawPixmap(QRectF(rect()), icon, QRectF(QPointF(0, 0), QSizeF(icon.size())));
  }

 private:
  QString name_;
};

// One entry: the icon, the text and, for what is new, a badge. The whole row takes the tap.
class MenuRow : public QWidget {
 public:
  // An empty onTap is what marks a row as disabled: cursor, opacity, press handling and
  // enabledEntry() all follow from it, and no separate flag has to be kept in step.
  MenuRow(const PhoneMenuItem& item, std::function<void()> onTap) : onTap_(std::move(onTap)) {
    setObjectName(QString::fromStdString("phone-menu-" + keyOf(item.entry)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 11, 4, 11);
    row->setSpacing(0);
    row->addWidget(new MenuIcon(QString::fromStdString(item.icon)), 0, Qt::AlignVCenter);
    row->addSpacing(14);
    auto* text = new KitText(QString::fromStdString(item.text), kitFont(14, QFont::Normal),
                             [](const AppTheme& theme) { return qcolor(theme.ink); });
    text->setObjectName("phone-menu-text");
    // 14 × 1.4 is 19.6, rounded up to 20, so the line height is not cut by the conversion to int.
    text->setMinimumHeight(static_cast<int>(std::ceil(14 * 1.4)));
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The stretch of 1 gives the text all the spare width, which pushes a badge to the row's right
    // edge.
    row->addWidget(text, 1, Qt::AlignVCenter);
    if (item.isNew) {
      auto* badge = new QorBadge("NEW", [](const AppTheme& theme) { return theme.accent; });
      badge->setObjectName("phone-menu-new");
      badge->setAttribute(Qt::WA_TransparentForMouseEvents);
      row->addWidget(badge, 0, Qt::AlignVCenter);
    }
    setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (!onTap_) setGroupOpacity(this, kDisabledOpacity);
  }

  bool enabledEntry() const { return static_cast<bool>(onTap_); }

 protected:
  void mousePressEvent(QMouseEvent* event) override { takeClickPress(event, static_cast<bool>(onTap_)); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The tap counts on release and only inside the row, so dragging off before letting go cancels
    // it. The callback comes last because it pops the route the row is shown in; no member should
    // be touched after it.
    if (onTap_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onTap_();
  }

 private:
  std::function<void()> onTap_;
};

// Builds the menu's content: the badges in a wrapping strip, then one row per item in the given
// order. The strip and its gap are added even when there are no badges.
QWidget* menuView(const std::vector<PhoneMenuBadge>& badges, const std::vector<PhoneMenuItem>& items,
                  const ZumbDialogRoute<PhoneMenuEntry>& route) {
  auto* menu = new QWidget;
  menu->setObjectName("phone-overflow-menu");
  QVBoxLayout* column = bareColumn(menu);
  auto* badgeWrap = new QWidget;
  badgeWrap->setObjectName("phone-menu-badges");
  auto* wrap = new WrapLayout(badgeWrap, kBadgeGap);
  wrap->setLeftAligned(true);
  for (const PhoneMenuBadge& badge : badges) {
    // Only a muted badge gets a tint here; for the others the function stays empty and the colour
    // is left to QorBadge.
    QorBadge::Tint tint;
    if (badge.muted) tint = [](const AppTheme& theme) { return theme.inkMuted; };
    wrap->addWidget(new QorBadge(QString::fromStdString(badge.text), tint));
  }
  column->addWidget(badgeWrap);
  column->addSpacing(kBadgeGap);
  for (const PhoneMenuItem& item : items) {
    std::function<void()> tap;
    // Route and entry are captured by value, since the tap comes long after this function's
    // references and loop variable are gone. For a disabled item the function stays empty, which
    // MenuRow takes as disabled.
    if (item.enabled) tap = [route, entry = item.entry] { route.pop(entry); };
    column->addWidget(new MenuRow(item, std::move(tap)));
  }
  return menu;
}

// ---- the actions ----

using DialogMaker = std::function<QWidget*(std::function<void()> close)>;

// Shows a feature's dialog from the layout's context; nobody waits for it.
void open(QWidget* context, DialogMaker make) {
  // Adapts a maker that knows only a close callback to the route-taking builder showZumbDialog
  // expects. Closing pops the route without a value, so the bool is just a placeholder result
  // type.
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [make = std::move(make)](ZumbDialogRoute<bool> route) {
    return make([route] { route.pop(); });
  };
  detach(showZumbDialog<bool>(build, context), "opening a dialog of the phone menu");
}

// Starts the reading and returns at once, so the slots dialog opened next does not wait for the
// names. Callers pass the same kinds here and to the dialog; a kind added to only one of them
// would be listed without being refreshed, or the reverse.
void refreshSlotNames(ProviderContainer& container, std::vector<QorKind> kinds) {
  detach(container.notifier(qorControllerProvider).refreshNames(std::move(kinds)), "reading the slot names");
}

// The entry's action.
std::function<void()> actionOf(PhoneMenuEntry entry, QWidget* context, ProviderContainer& container) {
  // The returned functions outlive this call, so they carry the container as a copied pointer.
  // Both it and the context widget must still exist when an action runs.
  ProviderContainer* ref = &container;
  switch (entry) {
    case PhoneMenuEntry::settings:
      return [context, ref] { detach(openSettingsDialog(context, *ref), "opening the settings"); };
    case PhoneMenuEntry::namModels:
      return [context, ref] { detach(openNamModelManager(context, *ref), "opening the model manager"); };
    case PhoneMenuEntry::userIrSlots:
      return [context, ref] {
        refreshSlotNames(*ref, {QorKind::ir});
        open(context, [ref](std::function<void()> close) {
          return new QorSlotsDialog(*ref, {QorKind::ir}, std::move(close));
        });
      };
    case PhoneMenuEntry::switchFirmware:
      return [context, ref] { detach(showNamSwitchDialog(context, *ref), "opening the firmware switch"); };
    case PhoneMenuEntry::userSlots:
      return [context, ref] {
        refreshSlotNames(*ref, {QorKind::ir, QorKind::clone});
        open(context, [ref](std::function<void()> close) {
          return new QorSlotsDialog(*ref, {QorKind::ir, QorKind::clone}, std::move(close));
        });
      };
    case PhoneMenuEntry::appearance:
      return [context, ref] { detach(showAppearanceDialog(context, *ref), "opening the appearance"); };
    case PhoneMenuEntry::savePreset:
      return [context, ref] { detach(showSavePresetDialog(context, *ref), "saving the preset"); };
    case PhoneMenuEntry::importPreset:
      return [context, ref] { detach(importPresetFromFile(context, *ref), "importing a preset"); };
    case PhoneMenuEntry::communityPresets:
      // No dialog here: setting the flag is the whole action, which is why the context is not
      // captured.
      return [ref] { ref->set(communityPageOpenProvider, true); };
    case PhoneMenuEntry::exportPreset:
      return [ref] { detach(exportPreset(*ref), "exporting the preset"); };
    case PhoneMenuEntry::backupRestore:
      return [context, ref] {
        open(context, [ref](std::function<void()> close) { return new QorBackupDialog(*ref, std::move(close)); });
      };
    case PhoneMenuEntry::firmwareUpdate:
      return [context, ref] { detach(openFirmwareUpdateDialog(context, *ref), "opening the firmware update"); };
    case PhoneMenuEntry::offlineDemo:
      return [context, ref] {
        open(context, [ref](std::function<void()> close) { return new QorDemoDialog(*ref, std::move(close)); });
      };
    case PhoneMenuEntry::about:
      return [context, ref] {
        open(context, [ref](std::function<void()> close) { return new QorAboutDialog(*ref, std::move(close)); });
      };
  }
  // Reached only with a value outside the enum. The empty function must not be called, as
  // std::function would throw; a new entry therefore needs its own case above.
  return {};
}

// Gathers the badge texts from the providers and leaves their order and wording to
// phoneOverflowBadges.
std::vector<PhoneMenuBadge> phoneMenuBadgesOf(ProviderContainer& container) {
  std::optional<std::string> demo;
  if (const std::optional<QorMockVariant> variant = container.read(qorDemoProvider)) demo = label(*variant);
  std::optional<std::string> firmware;
  const QorState qor = container.read(qorControllerProvider);
  // Both conditions are needed: caps is an optional that is dereferenced for the label, and the
  // label is wanted only when isQor() holds.
  if (qor.caps && qor.isQor()) firmware = qor.caps->label();
  return phoneOverflowBadges(demo, firmware, container.read(qorStompModeProvider),
                             container.read(qorSceneModeProvider));
}

}  // namespace

// Decides which entries exist and which can be tapped. Most entries stay in the list when
// unavailable and are only disabled; the NAM and slot entries are left out altogether. With every
// fact false there are ten rows, of which five are enabled: appearance, community presets,
// firmware update, offline demo and about.
std::vector<PhoneMenuItem> phoneOverflowEntries(const PhoneMenuFacts& f) {
  // Connected with no preset load running; the entries for settings, saving, importing and backup
  // depend on it.
  const bool idle = f.connected && !f.loading;
  std::vector<PhoneMenuItem> items;
  auto add = [&items](PhoneMenuEntry entry, const char* icon, const char* text, bool enabled, bool isNew = false) {
    items.push_back({.entry = entry, .icon = icon, .text = text, .enabled = enabled, .isNew = isNew});
  };
  add(PhoneMenuEntry::settings, "tune", "Settings", idle);
  // The NAM edition is tested first, so if both it and isQor are set, the NAM entries appear and
  // the combined slots entry does not.
  if (f.namEdition) {
    add(PhoneMenuEntry::namModels, "library_music", "NAM models", true);
    if (f.namIr) add(PhoneMenuEntry::userIrSlots, "speaker", "User IR slots", true);
    add(PhoneMenuEntry::switchFirmware, "swap_horiz", "Switch firmware", true);
  } else if (f.isQor) {
    add(PhoneMenuEntry::userSlots, "library_music", "User IR & Clone slots", true);
  }
  add(PhoneMenuEntry::appearance, "palette", "Themes & appearance", true);
  add(PhoneMenuEntry::savePreset, "save", "Save preset", idle && f.hasCurrentPreset);
  add(PhoneMenuEntry::communityPresets, "group", "Community presets", true, true);
  // Mid-select the current preset already names the target while the decoded state is still the
  // old preset's: an export then would pair one preset's name with another's content.
  add(PhoneMenuEntry::exportPreset, "download", "Export preset (JSON)",
      f.connected && f.hasDecodedState && !f.selecting);
  add(PhoneMenuEntry::importPreset, "upload", "Import preset (JSON)", idle);
  add(PhoneMenuEntry::backupRestore, "backup", "Backup & restore", idle);
  // Needs no connection, unlike its neighbours: with connected and loading both false it is
  // enabled.
  add(PhoneMenuEntry::firmwareUpdate, "mobile_arrow_down", "Firmware update", !f.loading);
  add(PhoneMenuEntry::offlineDemo, "science", "Offline demo", true);
  add(PhoneMenuEntry::about, "info", "About", true);
  return items;
}

// The keys end up in the rows' object names, for example "phone-menu-nam-models", so changing one
// breaks whatever finds a row by that name.
std::string keyOf(PhoneMenuEntry entry) {
  switch (entry) {
    case PhoneMenuEntry::settings: return "settings";
    case PhoneMenuEntry::namModels: return "nam-models";
    case PhoneMenuEntry::userIrSlots: return "user-ir-slots";
    case PhoneMenuEntry::switchFirmware: return "switch-firmware";
    case PhoneMenuEntry::userSlots: return "user-slots";
    case PhoneMenuEntry::appearance: return "appearance";
    case PhoneMenuEntry::savePreset: return "save-preset";
    case PhoneMenuEntry::communityPresets: return "community-presets";
    case PhoneMenuEntry::exportPreset: return "export-preset";
    case PhoneMenuEntry::importPreset: return "import-preset";
    case PhoneMenuEntry::backupRestore: return "backup-restore";
    case PhoneMenuEntry::firmwareUpdate: return "firmware-update";
    case PhoneMenuEntry::offlineDemo: return "offline-demo";
    case PhoneMenuEntry::about: return "about";
  }
  return "";
}

std::vector<PhoneMenuBadge> phoneOverflowBadges(const std::optional<std::string>& demoLabel,
                                                const std::optional<std::string>& firmwareLabel, bool stompMode,
                                                bool sceneMode) {
  // The order of the checks is the order on screen. A demo label "A" with stomp mode on and
  // nothing else gives "DEMO · A", muted, followed by "STOMP mode".
  std::vector<PhoneMenuBadge> badges;
  if (demoLabel) badges.push_back({.text = "DEMO · " + *demoLabel, .muted = true});
  if (firmwareLabel) badges.push_back({.text = *firmwareLabel});
  if (stompMode) badges.push_back({.text = "STOMP mode"});
  if (sceneMode) badges.push_back({.text = "SCENE mode"});
  return badges;
}

PhoneMenuFacts phoneMenuFactsOf(ProviderContainer& container) {
  // Read once and used twice: namIr is looked up only when this is true, so it can never be set
  // without namEdition.
  const bool nam = container.read(namModeProvider);
  return {
      .connected = container.read(connectionStateProvider),
      .loading = container.read(presetLoadingProvider),
      .selecting = container.read(presetSelectingProvider),
      .hasCurrentPreset = container.read(currentPresetProvider).has_value(),
      .hasDecodedState = container.read(currentPresetStateProvider).has_value(),
      .namEdition = nam,
      .namIr = nam && container.read(namIrProvider),
      .isQor = container.read(qorControllerProvider).isQor(),
  };
}

// The container is held by reference across the wait, so it must outlive the coroutine. Entries
// and badges are a snapshot from the moment of opening; a later change of state does not alter the
// rows shown.
QCoro::Task<void> showPhoneOverflowMenu(QWidget* context, ProviderContainer& container) {
  const std::vector<PhoneMenuItem> items = phoneOverflowEntries(phoneMenuFactsOf(container));
  std::map<PhoneMenuEntry, std::function<void()>> actions;
  for (const PhoneMenuItem& item : items) {
    // Disabled entries get no action, which matches their rows having no tap.
    if (item.enabled) actions.emplace(item.entry, actionOf(item.entry, context, container));
  }
  const std::vector<PhoneMenuBadge> badges = phoneMenuBadgesOf(container);
  // Badges and items are copied into the builder, so it does not depend on this function's locals.
  std::function<QWidget*(ZumbDialogRoute<PhoneMenuEntry>)> build = [badges, items](ZumbDialogRoute<PhoneMenuEntry> route) {
    return new ZumbDialog(menuView(badges, items, route), {.maxWidth = 360, .padding = kDialogPadding});
  };
  // A QPointer turns null if the layout is destroyed while the menu is open, where a plain pointer
  // would dangle.
  const QPointer<QWidget> layout(context);
  // The menu's route is gone by now; the action opens its view from the layout.
  const std::optional<PhoneMenuEntry> chosen = co_await whileShown(layout, showZumbDialog<PhoneMenuEntry>(build, context));
  // No entry came back, for example because the menu was dismissed, so there is nothing to run.
  if (!chosen) co_return;
  // at() throws for an entry that is not in the map. That cannot happen for a tapped row, as rows
  // and actions are made from the same items under the same enabled test.
  actions.at(*chosen)();
}

}  // namespace zumbralo
