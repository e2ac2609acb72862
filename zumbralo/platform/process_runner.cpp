/*
 * Runs a program through QProcess, either as a coroutine that waits for its output or detached. In
 * run, the finished signal, the errorOccurred signal and the limit timer all complete the same
 * Completer, and the number it yields decides whether the caller gets a ProcessResult or a
 * ProcessRunError.
 */
#include "zumbralo/platform/process_runner.h"

#include <QProcess>
#include <QStringList>

#include "zumbralo/runtime/completer.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace zumbralo {

QCoro::Task<ProcessResult> QtProcessRunner::run(std::string program, std::vector<std::string> arguments, Millis limit) {
  // The coroutine holds its own share of the clock, so the timer's clock stays alive if the runner
  // is destroyed while the run waits.
  const std::shared_ptr<Clock> clock = clock_;
  // The run may end inside one of the process's own signals: it goes once they are delivered.
  std::shared_ptr<QProcess> process(new QProcess, [](QProcess* p) { p->deleteLater(); });
  QStringList args;
  for (const std::string& argument : arguments) args.push_back(QString::fromStdString(argument));
  process->setProgram(QString::fromStdString(program));
  process->setArguments(args);
  process->setStandardInputFile(QProcess::nullDevice());
  process->setProcessChannelMode(QProcess::SeparateChannels);
#ifdef Q_OS_WIN
  process->setCreateProcessArgumentsModifier(
      [](QProcess::CreateProcessArguments* a) { a->flags |= CREATE_NO_WINDOW; });
#endif
  // 0 ended, 1 could not start or crashed, 2 over the limit.
  Completer<int> ended;
  // Both signals are connected before start(), because a failure to start may be reported from
  // inside that call.
  QObject::connect(process.get(), &QProcess::finished, process.get(),
                   [ended](int, QProcess::ExitStatus status) mutable { ended.complete(status == QProcess::NormalExit ? 0 : 1); });
  QObject::connect(process.get(), &QProcess::errorOccurred, process.get(), [ended](QProcess::ProcessError error) mutable {
    if (error == QProcess::FailedToStart || error == QProcess::Crashed) ended.complete(1);
  });
  Timer limitTimer(*clock);
  limitTimer.start(limit, [ended]() mutable { ended.complete(2); });
  process->start();
  const int how = co_await ended;
  limitTimer.stop();
  if (how == 2) {
    // The kill is followed by a wait of up to one second, so that the process can be reaped before
    // its QProcess goes.
    process->kill();
    process->waitForFinished(1000);
    throw ProcessRunError(program + ": no end within " + std::to_string(limit.count()) + " ms");
  }
  if (how == 1) throw ProcessRunError(program + ": " + process->errorString().toStdString());
  // A nonzero exit code is still a result, not an error.
  ProcessResult result{process->exitCode(), process->readAllStandardOutput().toStdString()};
  co_return result;
}

void QtProcessRunner::startDetached(std::string program, std::vector<std::string> arguments) {
  QStringList args;
  for (const std::string& argument : arguments) args.push_back(QString::fromStdString(argument));
  QProcess process;
  process.setProgram(QString::fromStdString(program));
  process.setArguments(args);
  process.setStandardInputFile(QProcess::nullDevice());
  if (!process.startDetached()) throw ProcessRunError(program + ": " + process.errorString().toStdString());
}

}  // namespace zumbralo
