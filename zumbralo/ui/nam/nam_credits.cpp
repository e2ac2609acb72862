/*
 * Shows the NAM credits and, at a press of their button, the licences dialog. The press starts a
 * detached task that reads the text asset, turns it into display text and opens the dialog with
 * it. A read that fails leaves the asset text empty, which ends in the same sentence as an asset
 * without entries.
 */
#include "zumbralo/ui/nam/nam_credits.h"

#include <QPointer>
#include <QVBoxLayout>

#include "zumbralo/platform/asset_bundle.h"
#include "zumbralo/runtime/settled.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {

namespace {

// 44 characters: two line breaks, 40 hyphens, two line breaks. The same string splits the asset
// and joins the entries again.
const std::string kSeparator = "\n\n" + std::string(40, '-') + "\n\n";

// A text of nothing but blanks has no first character to keep, so it comes back empty before the
// length is worked out.
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

// Splits at the separator, trims each piece and joins those that are not empty, so blank entries
// leave no doubled separators: "A", separator, blanks, separator, "B" becomes "A", separator, "B".
std::string namLicencesText(const std::string& assetText) {
  std::string joined;
  std::size_t from = 0;
  // The bound includes the size itself: after a separator at the very end, from equals the size,
  // and the last pass takes an empty piece and stops.
  while (from <= assetText.size()) {
    const std::size_t at = assetText.find(kSeparator, from);
    const std::string entry = trimmed(assetText.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (!entry.empty()) joined += (joined.empty() ? "" : kSeparator) + entry;
    if (at == std::string::npos) break;
    from = at + kSeparator.size();
  }
  if (joined.empty()) {
    return "The NAM converter, the app's side of the NAM Qor engine and the demo model \"NAM A2 demo\" are this app's "
           "own work: no outside licence applies to them.";
  }
  return joined;
}

NamCreditsBlock::NamCreditsBlock(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
  setObjectName("nam-credits");
  QVBoxLayout* column = bareColumn(this);
  column->addWidget(keyedText("nam-credits-title", "NAM Qor credits", kitFont(16, QFont::DemiBold)));
  column->addSpacing(6);
  column->addWidget(keyedText("nam-credits-text",
                              "The NAM converter and the demo model \"NAM A2 demo\" are this app's own work; the converter "
                              "makes the pedal's model files itself and checks each against the original. Plays NAM A2 "
                              "models.",
                              kitLabelFont(13, 400), inkMutedOf));
  column->addSpacing(10);
  ProviderContainer* c = &container;
  QWidget* self = this;
  auto* open = new ZumbButton({.label = "Licences",
                               .onPressed = [self, c] { detach(showNamLicences(self, *c), "NAM licences"); },
                               .height = 36,
                               .minWidth = 96});
  open->setObjectName("nam-licences-open");
  column->addWidget(open, 0, Qt::AlignLeft);
}

NamLicencesDialog::NamLicencesDialog(const std::string& text, std::function<void()> close, QWidget* parent)
    : QWidget(parent) {
  setObjectName("nam-licences");
  QVBoxLayout* column = bareColumn(this);
  column->addWidget(dialogTitle("nam-licences-title", "Licences (NAM Qor)"));
  column->addSpacing(12);
  auto* body = keyedText("nam-licences-text", QString::fromStdString(text), kitLabelFont(12, 400));
  auto* scroll = new KitScrollView(body);
  scroll->setObjectName("nam-licences-scroll");
  const QWidget* window = parent ? parent->window() : nullptr;
  // The text scrolls beyond 60 % of the window's height: 600 in a window 1000 high, and 420
  // without a parent, from the assumed 700.
  scroll->setMaximumHeight(static_cast<int>((window ? window->height() : 700) * 0.6));
  column->addWidget(scroll);
  column->addSpacing(18);
  auto* closeButton = new ZumbButton({.label = "Close", .onPressed = std::move(close), .height = 44, .minWidth = 104,
                                      .footswitch = true});
  closeButton->setObjectName("nam-licences-close");
  column->addWidget(closeButton, 0, Qt::AlignRight);
}

QCoro::Task<void> showNamLicences(QWidget* context, ProviderContainer& container) {
  const QPointer<QWidget> shown(context);
  std::string asset;
  if (const std::shared_ptr<AssetBundle> bundle = container.read(assetBundleProvider)) {
    // A failed read arrives as a value in loaded.error instead of being thrown here, so it can be
    // sorted out below; what is not a std::exception is thrown on.
    Settled<std::string> loaded = co_await whileShown(shown, settled(bundle->loadString(kNamLicencesAsset)));
    if (loaded.error) {
      try {
        std::rethrow_exception(loaded.error);
      } catch (const std::exception&) {
        // no asset: no entries
      }
    } else {
      asset = std::move(*loaded.value);
    }
  }
  const std::string text = namLicencesText(asset);
  // The route's context goes in as the parent because the dialog's constructor measures that
  // widget's window to limit the scrolling area.
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [text](ZumbDialogRoute<bool> route) {
    return new ZumbDialog(new NamLicencesDialog(text, [route] { route.pop(true); }, route.context()),
                          {.maxWidth = 620, .padding = kDialogPadding});
  };
  co_await showZumbDialog<bool>(build, context);
}

}  // namespace zumbralo
