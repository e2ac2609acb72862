/*
 * Builds the firmware update dialog and asks the questions that go with a flash. The dialog keeps
 * no copy of the flash's state: a change of the flash, the connection or the preparation of a
 * firmware switch throws its body away and builds a new one from the providers. Buttons call the
 * flash notifier, set a provider or start a detached coroutine, and the state changes that follow
 * bring the next body. Flows that wait for an answer or a file get the dialog as a QPointer,
 * because it may be gone by the time they go on.
 */
#include "zumbralo/ui/qor/qor_fw_flash_ui.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include "zumbralo/ui/nam/nam_model_manager.h"
#include "zumbralo/platform/web_links.h"
#include "zumbralo/qor/qor_web_base.h"
#include "zumbralo/ui/qor/nam_switch_dialogs.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/click_press.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/qor_views.h"
#include "zumbralo/ui/kit/wrap_layout.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_segmented.h"
#include "zumbralo/ui/kit/zumb_surface.h"

namespace zumbralo {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// Gives a function and not a colour: the theme comes in as its argument, so whoever builds a text
// need not know it.
KitText::Ink plainInk() {
  return [](const AppTheme& theme) { return qcolor(theme.ink); };
}
KitText::Ink mutedInk() {
  return [](const AppTheme& theme) { return inkMutedOf(theme); };
}

KitText* bodyText(const char* key, const std::string& text, KitText::Ink ink = {}) {
  return keyedText(key, q(text), kitLabelFont(14, 400), std::move(ink));
}
KitText* smallText(const char* key, const std::string& text) {
  return keyedText(key, q(text), kitLabelFont(12, 400), mutedInk());
}

// Callers pass an empty action when the button has nothing to do in the present state, so it keeps
// its place in the row.
ZumbButton* button(const char* key, const QString& label, std::function<void()> action, double width,
                   bool footswitch = false, double height = 40) {
  auto* b = new ZumbButton({.label = label, .onPressed = std::move(action), .height = height, .minWidth = width,
                            .footswitch = footswitch});
  b->setObjectName(key);
  return b;
}

// A dialog of paragraphs and two buttons: the first answers no, the second yes.
QCoro::Task<bool> askTwo(QWidget* context, const char* key, double width, QString title, std::vector<QString> paragraphs,
                         QString no, const char* noKey, bool noFootswitch, QString yes, const char* yesKey,
                         bool yesFootswitch) {
  // Captures by value what the dialog needs. The keys are copied as bare pointers, so they have to
  // outlive the dialog, as the string literals passed here do.
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [=](ZumbDialogRoute<bool> route) {
    auto* content = new QWidget;
    QVBoxLayout* column = bareColumn(content);
    column->addWidget(dialogTitle((std::string(key) + "-title").c_str(), title));
    int n = 0;
    for (const QString& p : paragraphs) {
      column->addSpacing(10);
      // Paragraphs are named from 1 on: the second one of "fw-confirm" is "fw-confirm-p2".
      const std::string pk = std::string(key) + "-p" + std::to_string(++n);
      column->addWidget(keyedText(pk.c_str(), p, kitLabelFont(14, 400)));
    }
    column->addSpacing(20);
    auto* row = new QWidget;
    auto* wrap = new WrapLayout(row, 10);
    wrap->setRightAligned(true);
    wrap->addWidget(button(noKey, no, [route] { route.pop(false); }, 104, noFootswitch));
    wrap->addWidget(button(yesKey, yes, [route] { route.pop(true); }, 104, yesFootswitch));
    column->addWidget(row);
    auto* dialog = new ZumbDialog(content, {.maxWidth = width, .padding = kDialogPadding});
    dialog->setObjectName(key);
    return dialog;
  };
  const std::optional<bool> answer = co_await showZumbDialog<bool>(build, context);
  // A dialog closed without an answer gives an empty optional, which counts as no; only the second
  // button can start anything.
  co_return answer.value_or(false);
}

// Falls back to a plain word for a family without a name, so that the lines built from it still
// read as sentences.
std::string pedalOf(DeviceModel family) {
  const std::string name = fwPedalName(family);
  return name.empty() ? "Pedal" : name;
}

bool installedKnown(const FwInstalled& installed) { return !std::holds_alternative<FwInstalledUnknown>(installed); }

}  // namespace

// With 512 of 2048 done in section 2 of 5 after 65 seconds, the line starts "25.0 % · section 2/5"
// and goes on to "1:05". A total of 0 reads as 0.0 % instead of dividing by zero.
std::string fwProgressLine(const FwProgress& p, bool flashing) {
  const double pct = p.total == 0 ? 0.0 : static_cast<double>(p.done) / static_cast<double>(p.total) * 100.0;
  char head[32];
  std::snprintf(head, sizeof head, "%.1f", pct);
  std::string line = std::string(head) + " % · section " + std::to_string(p.section) + "/" +
                     std::to_string(p.sections) + " " + p.letter + " · " + mmss(p.elapsed);
  // The time left is shown only during the flash and only when there is an estimate; a finished or
  // failed run keeps the elapsed time alone.
  if (flashing) {
    if (const std::optional<Micros> left = p.eta()) line += " · about " + mmss(*left) + " left";
  }
  if (p.resends > 0) line += " · " + std::to_string(p.resends) + " resent";
  return line;
}

namespace {

// Puts the result of the version check into words. The target matters only for a switch of
// edition: with one, the text promises the app's own backup offer and preset replacement; without
// one, it leaves the backup to the user.
std::string verdictOf(FwVersionCheck check, const std::optional<std::string>& target) {
  switch (check) {
    case FwVersionCheck::update:
      return "Ready to update.";
    case FwVersionCheck::same:
      return "This version is already installed. Flash it again only to repair the pedal.";
    case FwVersionCheck::downgrade:
      return "The pedal runs a newer version: this is a downgrade.";
    case FwVersionCheck::unknown:
      return "The installed version is not known: check the file is the one you want.";
    case FwVersionCheck::switchEdition:
      if (!target) {
        return "This is another firmware (NAM Qor <-> stock), not an update: make a full backup before you flash.";
      }
      return "This is another firmware (NAM Qor <-> normal Qor), not an update: the app offers a backup first "
             "(recommended) and then replaces your presets (Empty NAM presets / the factory presets).";
  }
  // Reached only by a value outside the listed cases. Leaving out a default lets a compiler warn
  // when a new check result has no text.
  return {};
}

// The phases in which work is under way. They hold the dialog's route and hide the family selector
// and the driver hint.
bool midFlowPhase(FwPhase phase) {
  return phase == FwPhase::loading || phase == FwPhase::waitingPedal || phase == FwPhase::flashing;
}

}  // namespace

// ---- pure rules ----

std::string mmss(Micros duration) {
  // Whole seconds, cut off and not rounded, and never below zero: 59.9 s gives 0:59. Minutes are
  // not carried into hours, so 3725 s gives 62:05.
  const long long seconds = std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(duration).count());
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
  return text;
}

// Tests the two known kinds by type; whatever is left is the unknown one.
std::string installedLabel(const FwInstalled& installed) {
  if (const auto* qor = std::get_if<FwInstalledQor>(&installed)) return "Qor " + qor->label;
  if (std::holds_alternative<FwInstalledStock>(installed)) return "the stock firmware";
  return "unknown (never seen connected)";
}

// The last text also serves a family that is not known, so there is always something to show.
std::string fwUpdateModeText(DeviceModel family) {
  switch (family) {
    case DeviceModel::torvane2:
      return "Torvane 2: unplug the USB cable, hold volume +, volume − and POWER until all lights are on; when only "
             "the POWER light stays on (white / light blue) plug the cable back in.";
    case DeviceModel::emberCrate:
      return "Ember Crate: use the key combination Helvaran Manager shows for its firmware update, then plug the USB "
             "cable in. Windows 11: if the update stops, give the \"Ember Crate\" device the \"USB Audio Device\" "
             "driver (release notes).";
    default:
      return "Cinder Vane: switch it off, hold footswitch 1, footswitch 2 and the VOL/VALUE knob, switch it on and "
             "keep holding until the screen lights up. Then plug the USB cable in.";
  }
}

// ---- the flash start's dialogs ----

const Provider<FwSwitchBackup> fwSwitchBackupProvider("fwSwitchBackupProvider", [](Ref&) {
  // Held in a provider and looked up by the backUp hook at the moment a backup is asked for, not
  // when the hooks are made.
  return FwSwitchBackup([](QWidget* context, ProviderContainer& c, std::string reason) {
    return namOptionalSwitchBackup(context, c, std::move(reason));
  });
});

// ---- the confirmation ----

QCoro::Task<bool> fwConfirmFlash(QWidget* context, FwFlashState state, bool again) {
  // Works on its own copy of the state, so the question stays as it was put even if the flash
  // state changes while it stands open.
  const std::string model = state.image ? state.image->modelName : std::string();
  // Has a value only for a switch whose follow-up the app handles itself; that decides which of
  // the two switch texts below is used. Without an image there is nothing to derive it from.
  const std::optional<std::string> target =
      state.image ? fwSwitchTargetOf(state.check, state.image->bytes) : std::optional<std::string>();
  std::vector<QString> ps;
  ps.push_back(q("Flash " + state.sourceLabel.value_or("this file") + " onto the " + model + "?"));
  if (state.check == FwVersionCheck::downgrade) ps.push_back("The pedal runs a newer version: this goes back to an older one.");
  if (state.check == FwVersionCheck::unknown) ps.push_back("The installed version is not known.");
  const bool switching = state.check == FwVersionCheck::switchEdition;
  // Here the user is told to make the backup, since this text promises no help from the app,
  // neither a backup nor new presets.
  if (switching && !target) {
    ps.push_back("This changes the firmware type (NAM Qor <-> normal Qor or stock): it is not an update of what the "
                 "pedal runs.");
    ps.push_back("Make a full backup in this app BEFORE you flash. A backup restores only on the kind of firmware it "
                 "was made on: after flashing, restore the backup you made earlier on that firmware (first time on "
                 "the NAM Qor: load the NAM factory bank).");
    ps.push_back("Going to the normal Qor or stock erases the NAM models in the pedal; Clones and user IRs come back "
                 "intact. Going to the NAM Qor: your presets stay but play almost nothing there.");
  }
  if (switching && target) {
    ps.push_back("This changes the firmware type (NAM Qor <-> normal Qor): it is not an update of what the pedal runs.");
    // Two outcomes only: any target other than "nam" is described as the normal Qor.
    if (*target == "nam") {
      ps.push_back("Your presets P01–P50 will be replaced by Empty NAM presets right after the flash (forced, all 50).");
      ps.push_back("First the app offers a full backup of the pedal (recommended; you choose where to save it): "
                   "restore it when you come back to the normal Qor.");
    } else {
      ps.push_back("Your presets P01–P50 will be replaced by the factory presets of the normal Qor right after the "
                   "flash (forced, all 50). Flashing also erases the NAM models; Clones and User IRs stay.");
      ps.push_back("First the app offers a full backup of the pedal, with your NAM models and presets (recommended; "
                   "you choose where to save it): restore it when you come back to the NAM Qor.");
    }
  }
  if (!state.release) ps.push_back("This file is not a published release: flash it only if you know where it comes from.");
  std::string keep = "The app disconnects and the pedal switches to update mode. Keep the USB cable plugged in until "
                     "it finishes (a few minutes).";
  // The promise that presets stay holds only within one edition, so a switch must not show it.
  if (!switching) keep += " Your presets, IRs and captures stay.";
  keep += " At your own risk.";
  ps.push_back(q(keep));
  ps.push_back("If it stops halfway the pedal stays in update mode: flash again here or with Helvaran Manager.");
  const QString yes = state.check == FwVersionCheck::downgrade ? "Downgrade" : switching ? "Switch firmware" : "Flash";
  // The flag for a repeated flash changes the title alone; the warnings are the same as the first
  // time.
  co_return co_await askTwo(context, "fw-confirm", 480, again ? "Flash again?" : "Flash the firmware?", std::move(ps),
                            "Cancel", "fw-confirm-cancel", false, yes, "fw-confirm-ok", true);
}

namespace {

// Takes the notice by value so its strings live as long as the coroutine. It ends when the notice
// is dismissed, and the answer is dropped.
QCoro::Task<void> tellOver(QWidget* dialog, FwStartNotice notice) {
  (void)co_await namConfirm(dialog, q(notice.title), q(notice.text), q(notice.button));
}

}  // namespace

FwFlashStartViews fwFlashStartViews(QWidget* dialog, ProviderContainer& container) {
  // The hooks outlive this call, so they hold plain pointers copied by value. The dialog pointer
  // may be used only while `shown` still points to something, and the container has to outlive the
  // hooks.
  ProviderContainer* c = &container;
  // The start reaches a hook only while its dialog stands.
  return FwFlashStartViews{
      .shown = QPointer<QObject>(dialog),
      .confirm = [dialog](FwFlashState state, bool again) { return fwConfirmFlash(dialog, std::move(state), again); },
      .backUp =
          [dialog, c](std::string reason) { return c->read(fwSwitchBackupProvider)(dialog, *c, std::move(reason)); },
      .tell = [dialog](FwStartNotice notice) { return tellOver(dialog, std::move(notice)); },
  };
}

// ---- the views ----

namespace {

// The filled part of the bar, drawn inside the well.
class BarStrip : public QWidget {
 public:
  // The value is fixed for the strip's life: each progress change rebuilds the dialog's body and
  // with it a new bar.
  explicit BarStrip(double value) : value_(value) { setFixedHeight(10); }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (value_ <= 0) return;
    const AppTheme& theme = appTheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The strip is a share of the width: at 200 px, a value of 0.25 fills 50 px from the left.
    const QRectF strip(0, 0, width() * value_, height());
    QLinearGradient fill(strip.topLeft(), strip.bottomLeft());
    // The selection's own sheen where its colour stands out in the well.
    const bool own = theme.progressFill == theme.selectFill;
    // A theme whose progress colour is its own gets the same colour at both ends, which makes the
    // fill flat.
    fill.setColorAt(0, qcolor(own ? theme.selectFillHi : theme.progressFill));
    fill.setColorAt(1, qcolor(theme.progressFill));
    p.setBrush(fill);
    p.drawRoundedRect(strip, 5, 5);
  }

 private:
  double value_;
};

}  // namespace

// Clamps the share first, so that 1.2 fills the well exactly and cannot run past its edge.
Bar::Bar(double value, QWidget* parent) : QWidget(parent), value_(std::clamp(value, 0.0, 1.0)) {
  setObjectName("fw-bar");
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* well = new ZumbRecess(new BarStrip(value_), {.radius = 6, .padding = {2, 2, 2, 2}});
  QVBoxLayout* column = bareColumn(this);
  column->addWidget(well);
}

// Nothing to paint here: the well and the strip are child widgets and draw themselves.
void Bar::paintEvent(QPaintEvent*) {}

FwLink::FwLink(const QString& label, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)) {
  QFont font = kitLabelFont(13, 400);
  font.setUnderline(true);
  auto* text = new KitText(label, font, mutedInk());
  // Mouse events pass through the text to the link, whose press and release handlers need both
  // halves of the click.
  text->setAttribute(Qt::WA_TransparentForMouseEvents);
  QHBoxLayout* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(text);
  row->addStretch(1);
  // An empty action makes the link inactive: it keeps the ordinary cursor, and its text is dimmed
  // to 45 %.
  if (onTap_) {
    setCursor(Qt::PointingHandCursor);
  } else {
    auto* dim = new QGraphicsOpacityEffect(text);
    dim->setOpacity(0.45);
    text->setGraphicsEffect(dim);
  }
}

void FwLink::mousePressEvent(QMouseEvent* event) { takeClickPress(event, static_cast<bool>(onTap_)); }

void FwLink::mouseReleaseEvent(QMouseEvent* event) {
  // Acts on release and only inside the link, so a press can still be taken back by dragging away.
  if (onTap_ && rect().contains(event->position().toPoint())) onTap_();
}

// The empty widget given to the base becomes the holder, which stays for the dialog's life while
// bodies come and go inside it. The closing rebuild makes the first body; later ones come from the
// three bindings.
QorFwFlashDialog::QorFwFlashDialog(ProviderContainer& container, ZumbDialogRoute<bool> route, QWidget* parent)
    : ZumbDialog(new QWidget, {.maxWidth = 520, .padding = kDialogPadding}, parent),
      container_(container),
      route_(route),
      holder_(child()) {
  setObjectName("fw-flash-dialog");
  bareColumn(holder_);
  bindProvider(this, container, fwFlashProvider, [this](const FwFlashState&) { rebuild(); }, false);
  bindProvider(this, container, connectionStateProvider, [this](const bool&) { rebuild(); }, false);
  bindProvider(this, container, fwSwitchPreparingProvider,
               [this](const std::optional<std::string>&) { rebuild(); }, false);
  rebuild();
}

void QorFwFlashDialog::rebuild() {
  // The old body is hidden at once, so it takes no room in the layout next to the new one. It is
  // deleted later and not here, because a rebuild may be set off from the handler of one of its
  // own buttons.
  if (body_) {
    body_->hide();
    body_->deleteLater();
  }
  body_ = body();
  holder_->layout()->addWidget(body_);
  // A widget added to a shown parent would only show from the event loop's next turn.
  if (holder_->isVisible()) body_->show();
  const FwFlashState& s = container_.read(fwFlashProvider);
  const bool starting = container_.read(fwSwitchPreparingProvider).has_value();
  // Worked out again with each body, so the hold ends by itself when the probe, the work or the
  // preparation does. A finished flash with nothing else running gives false.
  route_.hold(s.probing || midFlowPhase(s.phase) || starting);
  updateGeometry();
}

// Lays the sections out from top to bottom from one reading of the state. The sections depend on
// the phase, so a key used in two places, such as "fw-update-mode", appears once at most. Buttons
// that act on the flash go through the container and so meet the state as it is when pressed.
QWidget* QorFwFlashDialog::body() {
  ProviderContainer* c = &container_;
  const FwFlashState s = c->read(fwFlashProvider);
  const bool connected = c->read(connectionStateProvider);
  const std::optional<std::string> preparing = c->read(fwSwitchPreparingProvider);
  const bool starting = preparing.has_value();
  // Two levels of blocking: this one stops the choice of another firmware, while `starting` alone
  // also takes the action away from Close and Flash.
  const bool blocked = s.busy() || starting;
  const std::string pedal = pedalOf(s.family);
  const FwPhase phase = s.phase;
  // Only in these phases are the buttons for choosing a firmware shown; a failed, cancelled or
  // finished flash leaves them out.
  const bool sourcePhase = phase == FwPhase::idle || phase == FwPhase::ready || phase == FwPhase::loading;

  auto* content = new QWidget;
  QVBoxLayout* col = bareColumn(content);
  const auto gap = [col](int n) { col->addSpacing(n); };

  col->addWidget(dialogTitle("fw-title", "Firmware update"));
  gap(14);

  // The family is asked for only when no pedal can tell it and nothing is under way or done.
  if (!connected && !s.detected && !s.probing && !midFlowPhase(phase) && phase != FwPhase::done) {
    std::vector<Segment<DeviceModel>> segments;
    for (const DeviceModel model : kDeviceModels) {
      if (model != DeviceModel::unknown) segments.push_back({q(label(model)), model});
    }
    auto* selector = new ZumbSegmented<DeviceModel>(
        {.value = s.family == DeviceModel::unknown ? DeviceModel::cinderVane : s.family,
         .segments = std::move(segments),
         .onChanged = [c](DeviceModel family) { c->notifier(fwFlashProvider).setFamily(family); },
         .height = 34,
         .expand = true});
    selector->setObjectName("fw-family");
    col->addWidget(selector);
    gap(12);
  }

  std::string installed = pedal + " · installed: " + installedLabel(s.installed);
  // Without a connection a known version is only a memory and is marked as such; an unknown one
  // has nothing to mark.
  if (!connected && installedKnown(s.installed)) installed += " (last seen)";
  col->addWidget(bodyText("fw-installed", installed));

  if (!connected) {
    gap(4);
    // A running check comes first, then what the last check found, and the prompt only when there
    // is no finding.
    const std::string cable = s.probing ? "Checking the pedal on the cable…"
                                        : s.onCable.value_or(
                                              "No pedal found on the USB cable: plug it in and press Check pedal.");
    col->addWidget(smallText("fw-on-cable", cable));
  }

  if (sourcePhase) {
    gap(14);
    auto* row = new QWidget;
    auto* wrap = new WrapLayout(row, 8);
    wrap->setLeftAligned(true);
    std::function<void()> latest;
    // The download depends on the family, so this button needs one; choosing a file does not.
    if (!blocked && s.family != DeviceModel::unknown) {
      latest = [c] { detach(c->notifier(fwFlashProvider).loadLatest(), "loading the latest firmware"); };
    }
    // Carries the footswitch style only until a firmware is loaded; after that the style passes to
    // the flash button.
    wrap->addWidget(button("fw-latest", "Latest version", latest, 140, !s.image));
    if (!connected) {
      std::function<void()> check;
      if (!blocked) check = [c] { detach(c->notifier(fwFlashProvider).probeCable(), "checking the pedal"); };
      wrap->addWidget(button("fw-check-pedal", "Check pedal", check, 120));
    }
    std::function<void()> pick;
    if (!blocked) pick = [this] { pickFile(); };
    wrap->addWidget(button("fw-pick", "Choose a .bin…", pick, 140));
    col->addWidget(row);
  }

  // Shown only when the installed firmware is the NAM one: the way back is a step of its own, with
  // its own question, apart from the ordinary update.
  if (sourcePhase && c->notifier(fwFlashProvider).installedIsNam()) {
    gap(14);
    auto* line = new QFrame;
    line->setObjectName("fw-nam-divider");
    line->setFrameShape(QFrame::HLine);
    col->addWidget(line);
    gap(10);
    std::function<void()> leave;
    if (!blocked) leave = [this] { leaveNam(); };
    auto* link = new FwLink("Back to the normal Qor…", leave);
    link->setObjectName("fw-latest-normal");
    col->addWidget(link);
    gap(4);
    col->addWidget(smallText("fw-nam-note", "Leaves the NAM Qor and erases the NAM models in the pedal. Back up first."));
  }

  if (s.image) {
    gap(16);
    col->addWidget(keyedText("fw-source", q(s.sourceLabel.value_or("")), kitLabelFont(14, QFont::Bold)));
    gap(2);
    // Rounded to the nearest unit of 1024 bytes: 1,500,000 bytes are 1464.8 and show as 1465.
    const long kb = std::lround(static_cast<double>(s.image->bytes.size()) / 1024.0);
    col->addWidget(smallText("fw-image", s.image->modelName + " · " + std::to_string(s.image->sections.size()) +
                                             " sections · " + std::to_string(kb) + " KB · checks OK"));
    // The verdict helps to decide before a flash; once one has started, the progress and message
    // lines tell more.
    if (phase == FwPhase::ready) {
      gap(6);
      col->addWidget(bodyText("fw-check", verdictOf(s.check, fwSwitchTargetOf(s.check, s.image->bytes))));
    }
  }

  // The loaded firmware decides over the selected family, so the instructions for update mode fit
  // the pedal the file is for.
  const DeviceModel imageFamily = s.image ? s.image->family : s.family;
  if (phase == FwPhase::waitingPedal) {
    gap(12);
    col->addWidget(smallText("fw-update-mode", fwUpdateModeText(imageFamily)));
  }

  // The bar outlasts the flash so that a failed run shows how far it got. A cancelled one shows no
  // bar.
  if (s.progress && (phase == FwPhase::flashing || phase == FwPhase::done || phase == FwPhase::failed)) {
    const FwProgress& p = *s.progress;
    gap(14);
    // A total of 0 gives an empty bar; dividing would give no usable number.
    col->addWidget(new Bar(p.total == 0 ? 0.0 : static_cast<double>(p.done) / static_cast<double>(p.total)));
    gap(6);
    col->addWidget(smallText("fw-progress", fwProgressLine(p, phase == FwPhase::flashing)));
    if (phase == FwPhase::flashing) {
      gap(4);
      col->addWidget(smallText("fw-keep", "Keep the cable plugged in and this window open until it finishes."));
    }
  }

  // A preparation can be under way with no text yet: the box is then left out, but the buttons are
  // blocked all the same.
  if (preparing && !preparing->empty()) {
    gap(14);
    auto* inner = new QWidget;
    QVBoxLayout* wc = bareColumn(inner);
    KitText::Ink well = [](const AppTheme& theme) { return qcolor(theme.wellInk); };
    wc->addWidget(keyedText("fw-preparing-text", q(*preparing), kitLabelFont(14, QFont::Bold), well));
    wc->addSpacing(4);
    wc->addWidget(keyedText("fw-preparing-note",
                            "Keep the pedal connected and this window open: the flash starts after this step.",
                            kitLabelFont(12, 400), well));
    auto* recess = new ZumbRecess(inner, {.radius = 10, .padding = {12, 10, 12, 10}});
    recess->setObjectName("fw-preparing");
    col->addWidget(recess);
  }

  if (s.message) {
    gap(12);
    // An error passes no ink of its own and sets the error flag instead; other messages take the
    // plain ink.
    KitText* message = bodyText("fw-message", *s.message, s.isError ? KitText::Ink() : plainInk());
    message->setError(s.isError);
    col->addWidget(message);
  }

  // Held back during a check or a flash, when the advice to change the driver and replug the pedal
  // would interrupt the work.
  if (s.driverHint && !s.probing && !midFlowPhase(phase)) {
    gap(12);
    KitText* marked = nullptr;
    col->addWidget(marked = bodyText("fw-driver-hint",
                            "Windows: the " + fwPedalName(imageFamily) +
                                " in update mode probably has the Windows MIDI Services driver, which damages the "
                                "update. In Device Manager set its driver to \"USB Audio Device\" (with the pedal in "
                                "update mode), replug it and try again."));
    marked->setError(true);
    gap(8);
    QHBoxLayout* row = bareRow(col);
    row->addWidget(button("fw-driver-help", "How to fix it (manual)",
                          [c, imageFamily] { c->read(qorOpenLinkProvider)(qorManualUri("faq-win11", imageFamily)); },
                          104, false, 36));
    row->addStretch(1);
  }

  // Once something has been written, another try needs the pedal in update mode, so the
  // instructions come back. If nothing was written they are left out.
  if (phase == FwPhase::failed && !s.nothingWritten) {
    gap(12);
    col->addWidget(smallText("fw-update-mode", fwUpdateModeText(imageFamily)));
  }

  if (s.statsSummary && phase != FwPhase::flashing) {
    gap(10);
    col->addWidget(smallText("fw-stats", *s.statsSummary));
  }

  gap(20);
  auto* actions = new QWidget;
  auto* wrap = new WrapLayout(actions, 10);
  wrap->setRightAligned(true);
  // One button to leave with, chosen by phase. Waiting for the pedal is cancelled at once, a
  // running flash asks first, and the connecting step of a preparation has its own cancel. In
  // other states it is Close, which has no action while a start is being prepared.
  if (phase == FwPhase::waitingPedal) {
    wrap->addWidget(button("fw-stop", "Cancel", [c] { c->notifier(fwFlashProvider).cancel(); }, 104));
  } else if (phase == FwPhase::flashing) {
    wrap->addWidget(button("fw-stop", "Stop", [this] { stop(); }, 104));
  } else if (preparing && *preparing == kFwPrepConnecting) {
    // Goes through a provider flag and not through the notifier, as the flash itself has not
    // begun. Setting it stops nothing here: the preparation has to look at it.
    wrap->addWidget(button("fw-prep-cancel", "Cancel", [c] { c->set(fwSwitchCancelProvider, true); }, 104));
  } else {
    std::function<void()> close;
    if (!starting) close = [this] { route_.pop(true); };
    wrap->addWidget(button("fw-close", "Close", close, 104));
  }
  if (s.image && (phase == FwPhase::ready || phase == FwPhase::failed || phase == FwPhase::cancelled)) {
    const bool same = s.check == FwVersionCheck::same;
    // Ready with another version reads "Flash"; ready with the same version, or any try after a
    // failure or a cancel, reads "Flash again".
    const bool first = phase == FwPhase::ready && !same;
    std::function<void()> flash;
    if (!starting) {
      // The hooks are made at the press and belong to this dialog. What is passed on is whether
      // the version is the same, not what the label says: a retry of a failed update says "Flash
      // again" but passes false.
      flash = [this, c, same] { detach(fwStartFlash(*c, fwFlashStartViews(this, *c), same), "starting the flash"); };
    }
    wrap->addWidget(button("fw-flash", first ? "Flash" : "Flash again", flash, 104, !same));
  }
  col->addWidget(actions);
  return content;
}

// The flow is static and gets a guarded pointer, so it does not touch `this` after a wait in which
// the dialog may have been closed.
void QorFwFlashDialog::pickFile() { detach(pickFileFlow(this, &container_), "choosing a firmware file"); }

QCoro::Task<void> QorFwFlashDialog::pickFileFlow(QPointer<QorFwFlashDialog> self, ProviderContainer* c) {
  std::vector<std::string> extensions{"bin"};
  std::string title = "Choose a firmware .bin";
  const std::optional<PickedFile> file =
      co_await whileShown(self, pickOneFile(*c, std::move(title), std::move(extensions)));
  // No file ends the flow without a message and leaves the state as it was. From here on only the
  // container is used, not the dialog.
  if (!file) co_return;
  co_await c->notifier(fwFlashProvider).loadFile(file->name, file->bytes);
}

void QorFwFlashDialog::leaveNam() {
  // The pedal's name is read now and handed over by value, so the question names the family the
  // user clicked for.
  detach(leaveNamFlow(this, &container_, pedalOf(container_.read(fwFlashProvider).family)), "leaving the NAM Qor");
}

QCoro::Task<void> QorFwFlashDialog::leaveNamFlow(QPointer<QorFwFlashDialog> self, ProviderContainer* c,
                                                 std::string pedal) {
  std::vector<QString> ps{
      q("This leaves the NAM Qor: it is not an update. The app downloads the newest normal " + pedal +
        " Qor, then you still press Flash."),
      "Flashing erases the NAM models in the pedal. Clones and user IRs stay.",
      "Your presets P01–P50 will be replaced by the factory presets of the normal Qor right after the flash (forced, "
      "all 50).",
      "Before flashing, the app offers a full backup of the pedal (recommended; NAM models + presets, you choose "
      "where to save it): restore it when you come back to the NAM Qor."};
  // The footswitch style is on the answer that stays, the reverse of the flash confirmation, so
  // the step that costs the NAM models does not stand out.
  QCoro::Task<bool> yes = askTwo(self, "fw-leave-nam-confirm", 480, "Back to the normal Qor?", std::move(ps),
                                 "Stay on NAM", "fw-leave-nam-stay", true, "Get the normal Qor", "fw-leave-nam-ok", false);
  if (!co_await whileShown(self, std::move(yes))) co_return;
  // Passing true asks for the normal edition although the NAM one is installed. This only loads
  // the firmware; the flash still needs its own button and confirmation.
  co_await c->notifier(fwFlashProvider).loadLatest(true);
}

void QorFwFlashDialog::stop() { detach(stopFlow(this, &container_), "stopping the flash"); }

// The flash goes on while the question stands, as nothing is paused here. Only a yes reaches the
// cancel; closing the question counts as "Keep going".
QCoro::Task<void> QorFwFlashDialog::stopFlow(QPointer<QorFwFlashDialog> self, ProviderContainer* c) {
  std::vector<QString> text{
      "The pedal will not work until it is flashed again (it stays in update mode, nothing is lost)."};
  QCoro::Task<bool> yes = askTwo(self, "fw-stop-confirm", 420, "Stop the update?", std::move(text), "Keep going",
                                 "fw-stop-keep", true, "Stop", "fw-stop-ok", false);
  if (!co_await whileShown(self, std::move(yes))) co_return;
  c->notifier(fwFlashProvider).cancel();
}

QCoro::Task<void> openFirmwareUpdateDialog(QWidget* context, ProviderContainer& container,
                                           std::optional<DeviceModel> family) {
  // Done before the dialog is built, so its first body already shows the family asked for.
  container.notifier(fwFlashProvider).open(family);
  ProviderContainer* c = &container;
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [c](ZumbDialogRoute<bool> route) {
    return new QorFwFlashDialog(*c, route);
  };
  // The lambda captures nothing and takes what it needs as parameters. Those are copied into the
  // coroutine, whereas captures would live in a temporary that is gone after this statement, while
  // the dialog is still open. A click beside the dialog does not close it.
  detach([](std::function<QWidget*(ZumbDialogRoute<bool>)> b, QPointer<QWidget> ctx) -> QCoro::Task<void> {
    // The widget it was to open over may already be gone; then there is no dialog.
    if (!ctx) co_return;
    (void)co_await showZumbDialog<bool>(b, ctx, {.barrierDismissible = false});
  }(std::move(build), QPointer<QWidget>(context)), "the firmware update dialog");
  // The returned task ends once the dialog has been started, so awaiting it does not wait for the
  // dialog to close.
  co_return;
}

}  // namespace zumbralo
