// Writes desktop-SCENE-WIDTHxHEIGHT.png for every scene of the desktop form and both window
// sizes, and lists the texts that are cut in each (the text-fit test says which may be).
#include <cstdio>

#include <QApplication>
#include <QDir>

#include "tests/ui/desktop_scenes.h"
#include "tests/ui/kit/gallery/gallery_sheet.h"
#include "tests/ui/kit/text_cuts.h"
#include "zumbralo/ui/zumbralo_app.h"

int main(int argc, char** argv) {
  using namespace zumbralo;
  return gallery::runSheets(argc, argv, [](const QString& folder) {
    bool ok = true;
    for (const desktop::Scene& scene : desktop::scenes()) {
      for (QSize size : desktop::windowSizes()) {
        desktop::DesktopEnv env(size, scene.demo, scene.settingsSection);
        if (scene.open) scene.open(env);
        const QString file = QDir(folder).filePath(QString("desktop-%1-%2x%3.png")
                                                       .arg(QString::fromStdString(scene.name))
                                                       .arg(size.width())
                                                       .arg(size.height()));
        const bool saved = env.app().grab().save(file);
        std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(file));
        ok = ok && saved;
        if (QWidget* shown = env.shown()) {
          for (const test::TextCut& cut : test::textCuts(shown)) std::printf("  cut: %s\n", cut.describe().c_str());
        }
      }
    }
    return ok;
  });
}
