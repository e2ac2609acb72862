// Shows the main page in a window of a phone's or a tablet's size, running on the virtual pedal
// as the app does by default, so its phone and tablet forms can be seen and tried:
//   zumbralo_layout_preview [FORM]                 a window of that form (phone by default)
//   zumbralo_layout_preview FORM --save FILE.png   that window saved once the pedal is up
//   zumbralo_layout_preview --save-all FOLDER      every form saved as FOLDER/layout-FORM.png
//   zumbralo_layout_preview FOLDER                 the same (as the picture programs are run)
// FORM is one of: phone, phone-drawer, tablet, tablet-portrait, tablet-zoomed, desktop-smallest,
// desktop, desktop-community. The tablet forms run as on a touch device, whose tablet form reaches
// up to 1600 units; the desktop forms are the app's smallest and its first window (960 × 640 and
// 1280 × 800), the last with the community presets page open on a sample catalogue.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QTimer>

#include "zumbralo/main/app_entry.h"
#include "zumbralo/platform/fake_clipboard.h"
#include "zumbralo/platform/fake_file_windows.h"
#include "zumbralo/platform/fake_window_manager.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/community_state.h"
#include "zumbralo/ui/kit/fonts.h"
#include "zumbralo/ui/kit/symbol_icon.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/qor_idle_connect_actions.h"
#include "zumbralo/ui/qor_toolbar.h"
#include "zumbralo/ui/qor/qor_load_views.h"
#include "zumbralo/ui/qor/qor_tuner_view.h"
#include "zumbralo/state/qor/qor_pwa.h"

namespace {

using namespace zumbralo;

struct Form {
  const char* name;
  QSize window;  // logical pixels
  bool touch;
  bool drawer;
  bool community = false;  // the community presets page opened from the toolbar
};

const std::vector<Form>& forms() {
  static const std::vector<Form> all{
      {"phone", {390, 844}, true, false},
      {"phone-drawer", {390, 844}, true, true},
      {"tablet", {1180, 820}, true, false},
      {"tablet-portrait", {820, 1180}, true, false},
      {"tablet-zoomed", {1366, 1024}, true, false},
      {"desktop-smallest", {960, 640}, false, false},
      {"desktop", {1280, 800}, false, false},
      {"desktop-community", {1280, 800}, false, false, true},
  };
  return all;
}

const Form* formNamed(const std::string& name) {
  for (const Form& form : forms()) {
    if (name == form.name) return &form;
  }
  return nullptr;
}

// The community catalogue the preview shows in place of the site's.
constexpr const char* kSampleCatalog = R"({
  "type": "helvaran-qor-community-catalog", "schema": 1, "updated": "December 2026",
  "presets": [
    {"id": "warm", "name": "Warm Singing Lead", "pedal": "CV", "author": "Mira Okafor", "genres": ["rock", "blues"],
     "authorLink": "https://www.mira.example/presets", "guitar": "Tele, bridge pickup",
     "description": "A round lead with a long delay tail that sings on held notes.", "voicedFor": "headphones, frfr",
     "controls": "FS1 boost, FS2 delay", "file": "warm.json", "sha256": "00"},
    {"id": "pad", "name": "Shimmer Pad", "pedal": "EC", "genres": ["ambient"], "tuning": "Drop D",
     "description": "Swells and a bright reverb for ambient beds.", "file": "pad.json", "sha256": "00"},
    {"id": "crunch", "name": "Plexi Crunch", "pedal": "T2", "author": "Ode", "genres": ["rock"], "guitar": "Les Paul",
     "file": "crunch.json", "sha256": "00"}
  ]})";

// Time for the virtual pedal to connect and load its first preset.
constexpr int kSettleMs = 2500;

// One window on the virtual pedal; the app's own window manager is a stand-in, so the window
// keeps the form's size.
class Preview {
 public:
  explicit Preview(const Form& form) : form_(form) {
    window_.setWindowTitle(QString("Helvaran Qor — ") + form.name);
    window_.resize(form.window);
    AppServices services{
        .windows = std::make_shared<FakeWindowManager>(),
        .clipboard = std::make_shared<FakeClipboard>(),
        .fileWindows = std::make_shared<FakeFileWindows>(),
        .openPreferences = []() -> QCoro::Task<std::shared_ptr<PreferencesStore>> {
          co_return std::make_shared<MemoryPreferencesStore>();
        },
        .overrides = {qorTouchDeviceProvider.overrideWithValue(std::optional<bool>(form.touch)),
                      communityCatalogProvider.overrideWithValue(
                          *CommunityCatalog::parse(kSampleCatalog, QUrl("https://site.example/community/catalog.json")))},
    };
    entry_ = std::make_unique<AppEntry>(std::move(services), &window_, ZumbraloAppOptions{.splash = false});
    detach(entry_->start({"--qormock=qor15"}), "preview start-up");
    window_.show();
  }

  // Once the pedal is up: the drawer opened for its form, then `then`.
  void whenSettled(std::function<void()> then) {
    QTimer::singleShot(kSettleMs, &window_, [this, then] {
      if (form_.drawer) pressMenu();
      if (form_.community) pressCommunity();
      QTimer::singleShot(300, &window_, then);
    });
  }

  bool save(const QString& file) {
    const bool ok = window_.grab().save(file);
    std::printf("%s %s\n", ok ? "saved" : "could not save", file.toLocal8Bit().constData());
    return ok;
  }

 private:
  void pressMenu() {
    if (!entry_->root()) return;
    // The page lies under the UI scale: it is found from the shell.
    if (auto* menu = entry_->root()->shell()->findChild<ZumbIconButton*>("phone-menu")) menu->params().onPressed();
  }

  void pressCommunity() {
    if (!entry_->root()) return;
    if (auto* button = entry_->root()->shell()->findChild<ZumbIconButton*>("community-button")) {
      button->params().onPressed();
    }
  }

  Form form_;
  QWidget window_;
  std::unique_ptr<AppEntry> entry_;
};

constexpr const char* kUsage =
    "usage: zumbralo_layout_preview [FORM] [--save FILE.png] | [--save-all] FOLDER\n"
    "FORM: phone, phone-drawer, tablet, tablet-portrait, tablet-zoomed, desktop-smallest, desktop,\n"
    "      desktop-community\n";

int usage(const std::string& refused) {
  std::fprintf(stderr, "zumbralo_layout_preview: %s\n%s", refused.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  loadAppFonts(assetPath("fonts"));
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }

  const bool saveAll = (args.size() == 2 && args[0] == "--save-all") ||
                       (args.size() == 1 && !formNamed(args[0]) && args[0].rfind('-', 0) != 0);
  if (saveAll) {
    const QString folder = QString::fromStdString(args.back());
    QDir().mkpath(folder);
    // One form after the other, each in its own window and container.
    auto failures = std::make_shared<int>(0);
    auto next = std::make_shared<std::function<void(std::size_t)>>();
    std::unique_ptr<Preview> current;
    *next = [&current, next, failures, folder](std::size_t i) {
      if (i == forms().size()) {
        QApplication::exit(*failures == 0 ? 0 : 1);
        return;
      }
      current = std::make_unique<Preview>(forms()[i]);
      current->whenSettled([&current, next, failures, folder, i] {
        if (!current->save(folder + "/layout-" + forms()[i].name + ".png")) ++*failures;
        QTimer::singleShot(0, [next, i] { (*next)(i + 1); });
      });
    };
    (*next)(0);
    const int code = app.exec();
    current.reset();
    return code;
  }

  std::string formName = "phone";
  std::optional<std::string> file;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--save" && i + 1 < args.size()) {
      file = args[++i];
    } else if (formNamed(args[i])) {
      formName = args[i];
    } else {
      return usage(args[i].rfind('-', 0) == 0 ? "unknown option " + args[i] : "no such form: " + args[i]);
    }
  }
  Preview preview(*formNamed(formName));
  if (file) {
    preview.whenSettled([&preview, &file] { QApplication::exit(preview.save(QString::fromStdString(*file)) ? 0 : 1); });
  }
  return app.exec();
}
