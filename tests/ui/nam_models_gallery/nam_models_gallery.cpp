// The NAM model manager for a person to look at: the wide layout with the demo in read-only slot
// 1, a model with its quality and users, an incomplete slot and the store's message; the narrow
// layout with the buttons under each name; the manager while an upload runs; the review of a
// converted model on a 44.1 kHz engine; the slot dialog of a NAM preset import with a free slot
// and with every slot full.
#include <memory>

#include <QDir>
#include <QPointer>

#include "tests/ui/kit/gallery/gallery_sheet.h"
#include "zumbralo/model/nam_factory_model.h"
#include "zumbralo/ui/nam/nam_model_manager.h"
#include "zumbralo/ui/nam/nam_model_place.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/nam/nam_store.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

class ShownStore final : public NamStoreNotifier {
 public:
  void show(NamStoreState state) { setState(std::move(state)); }
};

struct Sheet : gallery::GallerySheet {
  explicit Sheet(QSize size)
      : GallerySheet(size, "graphite", new gallery::ShellPage, {24, 20, 24, 20},
                     {namStoreProvider.overrideWith([] { return std::make_unique<ShownStore>(); })}) {}
  void show(NamStoreState state) { static_cast<ShownStore&>(container.notifier(namStoreProvider)).show(std::move(state)); }
  bool saveAs(const QString& folder, const QString& name) {
    advance(DialogLayer::transition);
    return save(QDir(folder).filePath("nam-" + name + ".png"));
  }
};

NamStoreState stocked() {
  NamStoreState s;
  for (int slot = 1; slot <= 20; ++slot) s.slots.push_back({slot, false, "Empty"});
  s.slots[0] = {1, true, "NAM A2 demo"};
  s.slots[1] = {2, true, "Plexi Crunch"};
  s.slots[2] = {3, true, "A very long capture name, cut"};
  s.slots[4] = {5, false, "Incomplete"};
  s.storeInfo = NamStoreInfo{{11, 14, 20}, 3, 1};
  s.storeInfoRead = true;
  s.quality = {{2, "-46 dB good"}};
  s.usage = std::map<int, int>{{0, 2}, {6, 2}, {9, 3}};
  s.message = "3 of 20 slots hold a model";
  return s;
}

void openManager(Sheet& s, bool narrow) {
  detach([](QWidget* c, ProviderContainer& p, bool n) -> QCoro::Task<void> {
    std::function<QWidget*(ZumbDialogRoute<bool>)> build = [&p, n](ZumbDialogRoute<bool> route) {
      const QMarginsF padding(n ? 14 : 24, 22, n ? 14 : 24, 18);
      return new ZumbDialog(new NamModelManagerDialog(p, route, n), {.maxWidth = 760, .padding = padding});
    };
    co_await showZumbDialog<bool>(build, c);
  }(s.page, s.container, narrow));
}

bool drawWide(const QString& folder) {
  Sheet s({960, 900});
  s.show(stocked());
  openManager(s, false);
  return s.saveAs(folder, "manager-wide");
}

bool drawNarrow(const QString& folder) {
  Sheet s({420, 860});
  s.show(stocked());
  openManager(s, true);
  return s.saveAs(folder, "manager-narrow");
}

bool drawBusy(const QString& folder) {
  Sheet s({960, 900});
  NamStoreState state = stocked();
  state.busy = true;
  state.progress = 0.35;
  state.message.reset();
  s.show(state);
  openManager(s, false);
  return s.saveAs(folder, "manager-busy");
}

bool drawReview(const QString& folder) {
  Sheet s({900, 700});
  const NamConversion conversion{namFactoryModel(), "Plexi Crunch", -45.5, 12.3};
  detach([](QWidget* c, NamConversion conv) -> QCoro::Task<void> {
    std::function<QWidget*(ZumbDialogRoute<std::string>)> build = [conv](ZumbDialogRoute<std::string> route) {
      return new ZumbDialog(new NamConvertedDialog(conv, 7, false, route), {.maxWidth = 480});
    };
    (void)co_await showZumbDialog<std::string>(build, c);
  }(s.page, conversion));
  return s.saveAs(folder, "review");
}

// The slot dialog of a NAM preset import: a free slot offered, or every slot full with one
// picked to be replaced.
bool drawPlace(const QString& folder, bool full) {
  Sheet s({900, 640});
  NamPlaceRequest request;
  request.model = NamBackupModel{12, "Glasshouse Clean", 0x4931A288, {}, {}};
  for (int slot = 1; slot <= 20; ++slot) request.names.push_back({slot, full || slot <= 3, "Model " + std::to_string(slot)});
  request.names[0].name = "NAM A2 demo";
  if (!full) request.suggestedSlot = 4;
  QPointer<NamModelPlaceDialog> shown;
  detach([](QWidget* c, NamPlaceRequest r, QPointer<NamModelPlaceDialog>* out) -> QCoro::Task<void> {
    std::function<QWidget*(ZumbDialogRoute<int>)> build = [r, out](ZumbDialogRoute<int> route) {
      auto* dialog = new NamModelPlaceDialog(r, route);
      *out = dialog;
      return new ZumbDialog(dialog, {.maxWidth = 460, .padding = kDialogPadding});
    };
    (void)co_await showZumbDialog<int>(build, c);
  }(s.page, request, &shown));
  s.advance(DialogLayer::transition);
  if (full && shown) shown->choose(7);
  return s.saveAs(folder, full ? "place-full" : "place-free");
}

}  // namespace
}  // namespace zumbralo

int main(int argc, char** argv) {
  return zumbralo::gallery::runSheets(argc, argv, [](const QString& folder) {
    using namespace zumbralo;
    bool ok = drawWide(folder);
    ok = drawNarrow(folder) && ok;
    ok = drawBusy(folder) && ok;
    ok = drawReview(folder) && ok;
    ok = drawPlace(folder, false) && ok;
    ok = drawPlace(folder, true) && ok;
    return ok;
  });
}
