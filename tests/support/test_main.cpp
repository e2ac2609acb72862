// The main of every test executable: the Qt application object first (offscreen, so view
// tests need no display), then GoogleTest.
#include <gtest/gtest.h>

#include "zumbralo/platform/test_run.h"

#ifdef ZUMB_TEST_GUI
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
using TestApp = QApplication;
#else
#include <QCoreApplication>
using TestApp = QCoreApplication;
#endif

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The mark of a test run: nothing fetches from the network or opens the browser, and the start
  // splash leaves the views alone (the tests of those services clear it for themselves).
  qputenv(zumbralo::kTestRunMarker, "1");
  TestApp app(argc, argv);
#ifdef ZUMB_TEST_GUI
  // The app's own fonts, so that text measures as it does in the app on every machine.
  const QDir fonts(QCoreApplication::applicationDirPath() + "/assets/fonts");
  for (const QString& file : fonts.entryList({"*.woff2", "*.ttf"}, QDir::Files)) {
    QFontDatabase::addApplicationFont(fonts.filePath(file));
  }
#endif
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
