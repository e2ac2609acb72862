/*
 * Shows Qt's open and save dialogs as awaitable tasks and reads or writes the file at a chosen
 * path. Both dialogs are set up by their own method and then handed to runDialog, which waits for
 * the close, takes the path and disposes of the dialog. A cancelled dialog gives no path.
 */
#include "zumbralo/platform/dialogs/qt_file_windows.h"

#include <QFile>
#include <QFileDialog>
#include <qcoro/qcorosignal.h>

#include <stdexcept>

namespace zumbralo {

namespace {

// Runs the dialog until the user closes it and gives the chosen path.
QCoro::Task<std::optional<std::string>> runDialog(QFileDialog* dialog) {
  // The dialog must outlive its closing, since its result and selection are read afterwards.
  dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  dialog->open();
  // The dialog may be destroyed together with its owner during the wait; the guarded pointer then
  // turns null and the outcome is no path.
  const QPointer<QFileDialog> alive(dialog);
  co_await qCoro(dialog, &QFileDialog::finished);
  std::optional<std::string> path;
  if (alive && alive->result() == QDialog::Accepted && !alive->selectedFiles().isEmpty()) {
    path = alive->selectedFiles().first().toStdString();
  }
  // Deferred, because this coroutine may be resumed from inside the dialog's own finished signal,
  // where deleting the sender directly would be unsafe.
  if (alive) alive->deleteLater();
  co_return path;
}

}  // namespace

// Extensions come without a dot: {"nam", "wav"} gives "Files (*.nam *.wav)", and an empty list
// admits every file.
QString qtNameFilter(const std::vector<std::string>& extensions) {
  if (extensions.empty()) return QStringLiteral("All Files (*)");
  QStringList patterns;
  for (const std::string& e : extensions) patterns << QStringLiteral("*.") + QString::fromStdString(e);
  return QStringLiteral("Files (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QCoro::Task<std::optional<std::string>> QtFileWindows::showOpenWindow(OpenRequest request) {
  auto* dialog = new QFileDialog(owner_.data(), QString::fromStdString(request.title));
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setNameFilter(qtNameFilter(request.extensions));
  co_return co_await runDialog(dialog);
}

QCoro::Task<std::optional<std::string>> QtFileWindows::showSaveWindow(SaveRequest request) {
  auto* dialog = new QFileDialog(owner_.data(), QString::fromStdString(request.title));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  // Unlike ExistingFile, this mode accepts a name that does not exist yet.
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilter(qtNameFilter(request.extensions));
  dialog->selectFile(QString::fromStdString(request.suggestedName));
  // Qt asks before replacing a file by default and adds no suffix without a default suffix.
  co_return co_await runDialog(dialog);
}

std::optional<Bytes> QtFileWindows::readFile(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray data = file.readAll();
  // A read that breaks off gives none rather than partial data; an empty file gives empty bytes,
  // not none.
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  return Bytes(data.begin(), data.end());
}

void QtFileWindows::writeFile(const std::string& path, const Bytes& bytes) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    throw std::runtime_error("cannot write " + path + ": " + file.errorString().toStdString());
  }
  const auto size = static_cast<qint64>(bytes.size());
  // QFile buffers, so write can accept all the bytes before the disk refuses them. The flush
  // brings that error out here, where it can still be thrown; the closing destructor could not
  // report it.
  if (file.write(reinterpret_cast<const char*>(bytes.data()), size) != size || !file.flush()) {
    throw std::runtime_error("cannot write " + path + ": " + file.errorString().toStdString());
  }
}

}  // namespace zumbralo
