// Stand-ins for what the phone's overflow menu and chain grid use of features not built yet: the
// custom firmware's settings, slots, demo and about dialogs, the backup dialog, the NAM edition's
// model manager, firmware switch, features and effect names, the scene markers, the
// community page's flag and the firmware update. Each stands under the name its callers use. The
// openers forward to `phoneMenuSeamsProvider`, whose stock openers do nothing; the dialogs are
// frames with their title and a "Close" button, keyed so that tests see which one opened; the
// providers give a pedal without the NAM edition and without scenes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QCoroTask>
#include <QWidget>

#include "zumbralo/model/state_dump_decoders.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/qor/qor_scenes.h"
#include "zumbralo/theme/app_theme.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {

struct PhoneMenuSeams {
  using Opener = std::function<QCoro::Task<void>(QWidget* context, ProviderContainer& container)>;
  Opener openSettingsDialog;
  Opener openNamModelManager;
  Opener openFirmwareUpdateDialog;

  static PhoneMenuSeams none();
};

extern const StateProvider<PhoneMenuSeams> phoneMenuSeamsProvider;

QCoro::Task<void> openSettingsDialog(QWidget* context, ProviderContainer& container);
QCoro::Task<void> openNamModelManager(QWidget* context, ProviderContainer& container);
QCoro::Task<void> openFirmwareUpdateDialog(QWidget* context, ProviderContainer& container);

// The NAM edition has the cab IR block; never until the edition is detected.
extern const Provider<bool> namIrProvider;
// The pedal plays in SCENE mode; never until scenes are read.
extern const Provider<bool> qorSceneModeProvider;
// The community preset page is open in place of the editor.
extern const StateProvider<bool> communityPageOpenProvider;

// What the NAM edition on the pedal has besides its fixed blocks: delay and reverb, the cab IR.
struct NamFeatures {
  bool fx = false;
  bool ir = false;
  bool operator==(const NamFeatures&) const = default;
};
extern const Provider<NamFeatures> namFeaturesProvider;
// The NAM edition's effect names by effect id; empty off the edition.
extern const Provider<std::map<std::int64_t, std::string>> namFxNamesProvider;
// The block the module editor shows for a chain position on the NAM edition: AMP and the Clone
// are the NAM block (9); a block the edition does not have gives the gate (0).
int namEditorModuleOf(std::optional<int> module, const NamFeatures& features);

struct SceneMarkers {
  bool scene1 = false;
  bool scene2 = false;
  bool operator==(const SceneMarkers&) const = default;
};

// Whether scene 1 and scene 2 change a block: by values other than the block's preset
// `parameters` while the block's scene data is live, or by an on/off of `slot` that differs from
// `baseOn` (any on/off when none).
SceneMarkers qorSceneDots(const QorScenesState& scenes, int block, const SelectedEffects& selectedEffects,
                          const OrderedMap<std::int64_t, Number>& parameters, int slot, std::optional<bool> baseOn);

// A small outlined text badge: the text and frame in `color`, the theme's accent when none; a
// tap action makes it react to taps.
class QorBadge : public QWidget {
  Q_OBJECT

 public:
  using Tint = std::function<Colour(const AppTheme&)>;

  explicit QorBadge(QString text, Tint color = {}, std::function<void()> onTap = {}, QWidget* parent = nullptr);

  QString text() const { return text_; }
  // The colour it is drawn in now.
  QColor color() const;
  QFont textFont() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QString text_;
  Tint color_;
  std::function<void()> onTap_;
};

// A dialog frame that holds only its title and a "Close" button, which runs `close`.
class SeamDialog : public ZumbDialog {
  Q_OBJECT

 public:
  SeamDialog(const char* key, const QString& title, std::function<void()> close, QWidget* parent = nullptr);
};

class QorSlotsDialog : public SeamDialog {
  Q_OBJECT

 public:
  QorSlotsDialog(std::vector<QorKind> kinds, std::function<void()> close, QWidget* parent = nullptr);
  const std::vector<QorKind>& kinds() const { return kinds_; }

 private:
  std::vector<QorKind> kinds_;
};

class QorDemoDialog : public SeamDialog {
  Q_OBJECT

 public:
  explicit QorDemoDialog(std::function<void()> close, QWidget* parent = nullptr);
};

class QorAboutDialog : public SeamDialog {
  Q_OBJECT

 public:
  explicit QorAboutDialog(std::function<void()> close, QWidget* parent = nullptr);
};

class QorBackupDialog : public SeamDialog {
  Q_OBJECT

 public:
  explicit QorBackupDialog(std::function<void()> close, QWidget* parent = nullptr);
};

class NamSwitchDialog : public SeamDialog {
  Q_OBJECT

 public:
  explicit NamSwitchDialog(std::function<void()> close, QWidget* parent = nullptr);
};

}  // namespace zumbralo
