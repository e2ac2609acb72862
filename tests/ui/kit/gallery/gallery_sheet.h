// One window of a picture sheet: a page under a theme scope (a colourway and a screen theme), on a
// virtual clock shared with a state container, written to a PNG once its timers had time to
// settle; and the frame of a sheet program. Every picture program builds its pages on it.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMargins>
#include <QPainter>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/theme/app_theme.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/kit/fonts.h"
#include "zumbralo/ui/kit/kit_paint.h"

namespace zumbralo::gallery {

// A sheet's background in the shell's deep colour of the colourway in scope.
class ShellPage : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), qcolor(appTheme(this).colourway.shellLo)); }
};

class GallerySheet {
 public:
  // `page` paints the background; `column` lays out its content within `margins`.
  GallerySheet(QSize size, const char* colourway, QWidget* page, QMargins margins, std::vector<Override> overrides = {},
               int screen = 0)
      : clock(std::make_shared<VirtualClock>()),
        container(withClock(clock, std::move(overrides))),
        page(page),
        scope_(AppTheme::of(PedalColourway::byId(colourway), ScreenTheme::byId(screen))) {
    auto* top = new QVBoxLayout(&scope_);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(new ClockScope(clock, page));
    column = new QVBoxLayout(page);
    column->setContentsMargins(margins);
    scope_.resize(size);
    scope_.show();
  }
  ~GallerySheet() {
    scope_.hide();
    clock->flush();
  }
  GallerySheet(const GallerySheet&) = delete;
  GallerySheet& operator=(const GallerySheet&) = delete;

  void advance(Millis by) {
    clock->advance(by);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
  bool save(const QString& path) {
    advance(Millis(400));
    const bool ok = scope_.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
  }

  std::shared_ptr<VirtualClock> clock;
  ProviderContainer container;
  QWidget* page;
  QVBoxLayout* column = nullptr;

 private:
  static std::vector<Override> withClock(const std::shared_ptr<VirtualClock>& clock, std::vector<Override> overrides) {
    overrides.insert(overrides.begin(), overrideClock(clock));
    return overrides;
  }

  AppThemeScope scope_;
};

// A sheet program's frame: offscreen unless a platform is chosen, the shipped fonts beside the
// program, the folder of the one argument (else the working folder) made; `draw` says whether
// every sheet was written. --help prints the usage and any other option is refused, so that no
// pictures land in a folder named after an option.
inline int runSheets(int argc, char** argv, const std::function<bool(const QString& folder)>& draw) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QByteArray program = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toLocal8Bit();
  const QByteArray usage = "usage: " + program +
                           " [FOLDER]\n  draws its pictures as PNG files into FOLDER (made when missing; the working"
                           " folder when none is given)\n";
  QStringList folders;
  for (int i = 1; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    if (arg == "--help" || arg == "-h") {
      std::fputs(usage.constData(), stdout);
      return 0;
    }
    if (arg.startsWith('-') || !folders.isEmpty()) {
      std::fprintf(stderr, "%s: %s %s\n%s", program.constData(), arg.startsWith('-') ? "unknown option" : "one folder only:",
                   argv[i], usage.constData());
      return 2;
    }
    folders << arg;
  }
  loadAppFonts(QCoreApplication::applicationDirPath() + "/assets/fonts");
  const QString folder = folders.isEmpty() ? QDir::currentPath() : folders.front();
  QDir().mkpath(folder);
  return draw(folder) ? 0 : 1;
}

}  // namespace zumbralo::gallery
