// The benchmarks' main: a GUI application object on Qt's offscreen platform (the view benchmarks
// draw text), then Google Benchmark.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFontDatabase>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QDir fonts(QCoreApplication::applicationDirPath() + "/assets/fonts");
  for (const QString& file : fonts.entryList({"*.woff2", "*.ttf"}, QDir::Files)) {
    QFontDatabase::addApplicationFont(fonts.filePath(file));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
