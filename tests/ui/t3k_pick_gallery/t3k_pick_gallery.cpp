// The dialogs of a tone pick for a person to look at, in mock mode: the sign-in splash for an IR
// slot signed out and for a clone slot signed in, the wait for the sign-in window, the model
// picker, the busy note, the simulated picker and the error dialog; and a slot panel with its
// credit beside a slot with none, with the one-line credit after a slot name.
#include <QBoxLayout>
#include <QDir>

#include "tests/ui/kit/gallery/gallery_sheet.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/t3k/t3k_attribution.h"
#include "zumbralo/t3k/t3k_mock.h"
#include "zumbralo/t3k/t3k_service.h"
#include "zumbralo/ui/t3k/t3k_brand.h"
#include "zumbralo/ui/t3k/t3k_dialogs.h"
#include "zumbralo/ui/t3k/t3k_pick_flow.h"
#include "zumbralo/ui/t3k/t3k_slot_views.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_surface.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// Each draw function makes its own Sheet, so no provider state or open dialog carries over from
// one picture to the next. The mock mode override is in the container from the start, so the
// service is built under it.
struct Sheet : gallery::GallerySheet {
  explicit Sheet(QSize size = {900, 760})
      : GallerySheet(size, "graphite", new gallery::ShellPage, {24, 20, 24, 20}, {t3kMockModeProvider.overrideWithValue(true)}) {
    advance(10ms);
  }
  // The provider gives a future, so a detached coroutine awaits it and writes the result into the
  // local variable. The container and the target are coroutine parameters and not lambda captures,
  // because captures would die with the temporary lambda at the first suspension. The coroutine
  // holds a reference to the local, so the future has to finish within the 1 ms advanced here,
  // before the return.
  std::shared_ptr<T3kService> service() {
    std::shared_ptr<T3kService> out;
    detach([](ProviderContainer& c, std::shared_ptr<T3kService>& got) -> QCoro::Task<void> {
      got = co_await c.future(t3kServiceProvider);
    }(container, out));
    advance(1ms);
    return out;
  }
  // The sheet's clock is run through two dialog transitions before the picture is taken, so that
  // it does not show a dialog halfway through opening. The name is only the middle part of the
  // file name: "wait" is saved as t3k-wait.png.
  bool saveAs(const QString& folder, const QString& name) {
    advance(DialogLayer::transition);
    advance(DialogLayer::transition);
    return save(QDir(folder).filePath("t3k-" + name + ".png"));
  }
};

// T is the type of the dialog's answer, and make gets the route that carries it and returns the
// dialog's content. The dialog's task is detached, not awaited: nobody answers a dialog here, so
// awaiting it would never get as far as the picture.
template <typename T, typename Make>
void open(Sheet& s, double width, Make make) {
  std::function<QWidget*(ZumbDialogRoute<T>)> build = [make, width](ZumbDialogRoute<T> route) {
    return new T3kDialogFrame(make(route), width);
  };
  detach(showZumbDialog<T>(build, s.page));
}

bool drawSplash(const QString& folder, QorKind kind, bool signedIn, const QString& name) {
  Sheet s;
  auto service = s.service();
  // The tokens are set before the dialog is built, so it starts signed in. The expiry is counted
  // from the machine's real UTC time, not from the sheet's clock, and a day ahead leaves it valid
  // for the whole run.
  if (signedIn) service->tokens()->setTokens(T3kTokens("at", std::string("rt"), QDateTime::currentDateTimeUtc().addDays(1)));
  T3kSplashDialog::Params params;
  params.service = service;
  params.kind = kind;
  params.slotNumber = kind == QorKind::ir ? 2 : 1;
  // The dialog keeps a plain pointer to the sheet's container, so it must not outlive the sheet.
  params.container = &s.container;
  open<T3kStart>(s, T3kSplashDialog::maxWidth, [params](ZumbDialogRoute<T3kStart> route) { return new T3kSplashDialog(params, route); });
  return s.saveAs(folder, name);
}

bool drawWait(const QString& folder) {
  Sheet s({900, 520});
  // A window whose answer never comes: the dialog waits as it would for the browser.
  auto window = std::make_shared<T3kMockPopup>(QUrl("https://t3k-mock.invalid/select"));
  open<T3kQuery>(s, T3kWaitDialog::maxWidth, [window](ZumbDialogRoute<T3kQuery> route) { return new T3kWaitDialog(window, route); });
  return s.saveAs(folder, "wait");
}

bool drawPicker(const QString& folder) {
  Sheet s;
  T3kTone tone;
  tone.id = 9002;
  tone.title = "Mock 4x12 V30 Cab (synthetic)";
  tone.format = "ir";
  tone.gear = "4x12 cabinet";
  tone.license = "cc-by";
  tone.user.username = "ada";
  tone.user.displayName = "Ada Lovelace";
  // The three models cover the cases of the row text: a size alone, a size with an architecture
  // version, and neither of them.
  std::vector<T3kModel> models(3);
  models[0].name = "Mock 4x12 V30 SM57";
  models[0].size = "48 kHz";
  models[1].name = "Mock 4x12 V30 R121";
  models[1].size = "48 kHz";
  models[1].architectureVersion = "2";
  models[2].name = "A model without size or version";
  T3kModelPickerDialog::Params params;
  params.tone = tone;
  params.models = models;
  params.kind = QorKind::ir;
  params.slotNumber = 2;
  params.container = &s.container;
  open<T3kPickerResult>(s, T3kModelPickerDialog::maxWidth, [params](ZumbDialogRoute<T3kPickerResult> route) {
    auto* picker = new T3kModelPickerDialog(params, route);
    // The choice is made while the picker is built, before the frame takes it, so the picture
    // shows the picker with a model already chosen.
    picker->select(1);
    return picker;
  });
  return s.saveAs(folder, "model-picker");
}

bool drawBusy(const QString& folder) {
  Sheet s({900, 400});
  // The busy note gets no route and so cannot give an answer through it; bool only fills in the
  // answer type that the template needs.
  open<bool>(s, T3kBusyDialog::maxWidth, [](ZumbDialogRoute<bool>) {
    return new T3kBusyDialog("Downloading \"Mock 4x12 V30 R121\" from TONE3000 (into this tab only)…");
  });
  return s.saveAs(folder, "busy");
}

bool drawMockSelect(const QString& folder) {
  Sheet s;
  auto service = s.service();
  // The query holds a state, a format and a prompt, so the simulated picker has a full request to
  // read. The mock it works on comes from the sheet's own service.
  const QUrl uri("https://t3k-mock.invalid/select?state=abc&format=ir&prompt=login");
  auto mock = service->mock();
  open<T3kQuery>(s, T3kMockSelectDialog::maxWidth, [uri, mock](ZumbDialogRoute<T3kQuery> route) {
    return new T3kMockSelectDialog(uri, mock, route);
  });
  return s.saveAs(folder, "mock-select");
}

bool drawError(const QString& folder) {
  Sheet s({900, 420});
  // The error dialog is opened by its own function and not through open, so the picture also
  // covers the frame and width that function picks. Its task is detached for the same reason as in
  // open.
  detach(showT3kError(s.page, T3kException(T3kErrorKind::noMatchingModels, "This tone has no file that suits a User IR slot."),
                      true, &s.container));
  return s.saveAs(folder, "error");
}

// The row is made without a parent, so whoever calls this must hand it on to an owner; below, each
// slot panel gets its own row. The buttons have a callback that does nothing, which differs from
// having no callback at all.
QWidget* slotRow() {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  for (const char* label : {"Load…", "Name…", "Clear"}) {
    layout->addWidget(new ZumbButton({.label = label, .onPressed = [] {}, .height = 40, .minWidth = 72}));
  }
  return row;
}

bool drawSlotViews(const QString& folder) {
  Sheet s({900, 520});
  T3kAttribution credit;
  credit.toneId = 9002;
  credit.toneTitle = "Mock 4x12 V30 Cab (synthetic)";
  credit.modelName = "Mock 4x12 V30 R121";
  credit.creatorName = "Ada Lovelace";
  credit.license = "cc-by";
  credit.format = "ir";
  credit.slotName = "Mock 4x12";
  // The credit is stored for IR slot 2 under the slot name "Mock 4x12" before any view is built.
  // All the views below ask for this same slot, and only the name they pass decides what they
  // show: "Mock 4x12" matches the credit, "Big Room" does not.
  s.container.notifier(t3kAttributionProvider).put(QorKind::ir, 2, credit);
  auto* content = new QWidget;
  QVBoxLayout* column = bareColumn(content);
  column->setSpacing(12);
  const auto caption = [column](const QString& text) { column->addWidget(keyedText("", text, kitFont(11, 400), inkDimOf)); };
  caption("USER IR 2 · holds the tone it got from TONE3000");
  auto* kept = new T3kSlotPanelControl(
      {.kind = QorKind::ir, .slotNumber = 2, .slotName = std::string("Mock 4x12"), .onLoad = [] {}, .row = slotRow()}, s.container);
  kept->setFixedWidth(300);
  column->addWidget(kept, 0, Qt::AlignLeft);
  caption("USER IR 2 · renamed on the pedal: no credit; a panel without a load action");
  auto* renamed = new T3kSlotPanelControl(
      {.kind = QorKind::ir, .slotNumber = 2, .slotName = std::string("Big Room"), .row = slotRow()}, s.container);
  renamed->setFixedWidth(300);
  column->addWidget(renamed, 0, Qt::AlignLeft);
  caption("A slot list's name with its credit after it");
  auto* line = new QHBoxLayout;
  line->addWidget(keyedText("", "Mock 4x12", kitFont(15, QFont::DemiBold)));
  line->addWidget(new T3kSlotAttributionLine(QorKind::ir, 2, std::string("Mock 4x12"), s.container));
  line->addStretch(1);
  column->addLayout(line);
  auto* surface = new ZumbSurface(content, {.padding = {18, 16, 18, 16}, .radius = 14, .elevation = 1});
  surface->setFixedWidth(520);
  // The alignment and the stretch below it keep the surface at its own height at the top left,
  // where the layout would otherwise spread it over the sheet.
  s.column->addWidget(surface, 0, Qt::AlignTop | Qt::AlignLeft);
  s.column->addStretch(1);
  return s.saveAs(folder, "slot-views");
}

}  // namespace
}  // namespace zumbralo

int main(int argc, char** argv) {
  return zumbralo::gallery::runSheets(argc, argv, [](const QString& folder) {
    using namespace zumbralo;
    bool ok = drawSplash(folder, QorKind::ir, false, "splash-ir-signed-out");
    // The draw call stands before "&& ok" on purpose: with the two swapped, one failed picture
    // would skip all the later ones. This way each sheet is drawn and a single failure still makes
    // the result false.
    ok = drawSplash(folder, QorKind::clone, true, "splash-clone-signed-in") && ok;
    ok = drawWait(folder) && ok;
    ok = drawPicker(folder) && ok;
    ok = drawBusy(folder) && ok;
    ok = drawMockSelect(folder) && ok;
    ok = drawError(folder) && ok;
    ok = drawSlotViews(folder) && ok;
    return ok;
  });
}
