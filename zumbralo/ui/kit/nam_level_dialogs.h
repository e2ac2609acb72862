// How loud a clone made from a neural amp model will be: the level dialog asked before the
// conversion, and the warning the conversion shows when matching the stock amps takes a very
// large boost.
//   std::optional<CloLevelOptions> level = co_await askNamLevel(this, prefs, "Plexi Crunch");
//   if (!level) co_return;                       // cancelled
//   convert(*level, namBoostReview(this, prefs, "Plexi Crunch"));
// The two lasting effects are the preferences: the save-clone-file flag at every toggle, the
// normalize flag after "Convert". Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include "zumbralo/protocol/clone_level.h"
#include "zumbralo/theme/appearance_prefs.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {

class KitText;
class TextEditingController;
class ZumbButton;
class ZumbField;
class ZumbRecess;
class ZumbToggle;

// ---- the trim ----

inline constexpr double kTrimLimitDb = 12;
inline constexpr double kTrimStepDb = 0.5;

// Within ±12 dB, to the nearest half decibel (halves away from zero).
double clampTrimDb(double x);
// What the user typed as a trim: "," reads as ".", the letters of "dB", blanks and "+" are
// dropped ("+3,5 dB" is 3.5); a finite number comes back clamped, anything else as none.
std::optional<double> parseTrimDb(const QString& text);

// ---- the level dialog ----

// The dialog's answer: the options, and whether they came from "Convert" (else "Import as is").
struct NamLevelAnswer {
  CloLevelOptions options{};
  bool converted = false;
};

class NamLevelDialog : public QWidget {
  Q_OBJECT

 public:
  // Below this content width "Import as is" goes under the other two buttons.
  static constexpr int oneRowFrom = 340;

  struct Params {
    QString name{};
    bool initialNormalize = true;
    double initialTrimDb = 0;
    bool initialSaveClo = false;
    std::function<void(bool)> onSaveCloChanged{};
  };

  NamLevelDialog(Params params, ZumbDialogRoute<NamLevelAnswer> route, QWidget* parent = nullptr);

  bool normalize() const { return normalize_; }
  double trimDb() const { return trim_; }
  bool saveClo() const { return saveClo_; }

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void applyStrip();
  void refresh();
  void setNormalize(bool on);
  void setSaveClo(bool on);
  void moveTrim(double by);
  // Reads the field: a refused entry shows the current trim again.
  void commitField();

  Params params_;
  ZumbDialogRoute<NamLevelAnswer> route_;
  bool normalize_;
  bool saveClo_;
  double trim_;
  TextEditingController* trimText_;
  ZumbToggle* normalizeToggle_;
  ZumbRecess* recess_;
  QWidget* trimRow_;
  ZumbButton* minus_;
  ZumbButton* plus_;
  ZumbField* field_;
  ZumbToggle* saveToggle_;
};

struct NamLevelAsk {
  // None: the stored preference.
  std::optional<bool> initialNormalize{};
  double initialTrimDb = 0;
  // Stores the normalize flag of a "Convert" answer.
  bool remember = true;
};

// The options after "Convert", the no-change options after "Import as is", none after "Cancel"
// or Esc. The barrier does not close it.
QCoro::Task<std::optional<CloLevelOptions>> askNamLevel(QWidget* context, std::shared_ptr<AppearancePrefs> preferences,
                                                        QString name, NamLevelAsk ask = {});

// ---- the boost warning ----

enum class NamBoostChoice { raise, goBack };

class NamBoostWarningDialog : public QWidget {
  Q_OBJECT

 public:
  // Below this content width "Cancel" goes under the other two buttons.
  static constexpr int oneRowFrom = 360;

  NamBoostWarningDialog(double boostDb, ZumbDialogRoute<NamBoostChoice> route, QWidget* parent = nullptr);
};

// The conversion's question about a very large boost: the options it was given to go on, the
// options of a new level choice, or none to cancel.
using CloLevelAskFn = std::function<QCoro::Task<std::optional<CloLevelOptions>>(CloLevelReport, CloLevelOptions)>;

// Shows the boost warning over `context` while `context` stands: "Raise" goes on with the
// options, "Go back" asks the level again (normalize off, +12 dB, not stored), anything else
// cancels.
CloLevelAskFn namBoostReview(QWidget* context, std::shared_ptr<AppearancePrefs> preferences, QString name);

}  // namespace zumbralo
