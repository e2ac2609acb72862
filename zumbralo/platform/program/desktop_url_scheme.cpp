/*
 * Registers the URL scheme for the current user by writing a desktop entry and asking xdg-mime to
 * make it the default. registerDesktopUrlScheme builds the wanted text, compares it with the file
 * on disk, replaces the file only on a difference, and then sets the default handler where needed.
 * Failures come back as log lines rather than exceptions. The xdg-mime call is passed in as a
 * function, so the steps can run without the real tool.
 */
#include "zumbralo/platform/program/desktop_url_scheme.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

namespace zumbralo::program {

namespace {

// What an entry of ours can be; anything larger under its name is not ours as it stands.
constexpr qint64 kEntryReadLimit = 64 * 1024;
constexpr qsizetype kOutputLimit = 4096;

bool nameable(const std::string& path) {
  if (path.empty()) return false;
  for (const char c : path) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return false;
  }
  // Invalid UTF-8 decodes to replacement characters, so the bytes that come back differ from the
  // path and it is refused.
  const QByteArray bytes = QByteArray::fromStdString(path);
  return QString::fromUtf8(bytes).toUtf8() == bytes;
}

}  // namespace

std::string desktopExecArgument(const std::string& executablePath) {
  if (!nameable(executablePath)) return {};
  std::string quoted = "\"";
  for (const char c : executablePath) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // The second pass must follow the quoting, since it also doubles the backslashes the quoting
  // added. A path /a$b%c becomes "/a\$b%c" and then "/a\\$b%%c"; one backslash in the path ends up
  // as four.
  std::string out;
  for (const char c : quoted) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '%') {
      out += "%%";
    } else {
      out += c;
    }
  }
  return out;
}

std::string desktopEntryText(const std::string& executablePath) {
  const std::string exec = desktopExecArgument(executablePath);
  if (exec.empty()) return {};
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Helvaran Qor\n"
         "Comment=Helvaran Qor editor\n"
         "Exec=" + exec + " %u\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "MimeType=" + std::string(kSchemeMimeType) + ";\n";
}

QString desktopDataHome(const QString& xdgDataHome, const QString& home) {
  // A relative XDG_DATA_HOME is passed over like an unset one, so the entry never depends on the
  // working directory.
  if (QDir::isAbsolutePath(xdgDataHome)) return QDir::cleanPath(xdgDataHome);
  if (QDir::isAbsolutePath(home)) return QDir::cleanPath(home + "/.local/share");
  return {};
}

XdgMime systemXdgMime() {
  return [](const std::vector<std::string>& arguments) -> std::optional<XdgMimeRun> {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (program.isEmpty()) return std::nullopt;
    QStringList list;
    for (const std::string& a : arguments) list << QString::fromStdString(a);
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, list);
    // Each wait blocks the calling thread for up to kXdgMimeTimeoutMs. A start failure, a timeout
    // and a crash all give -1, which keeps them apart from none, the answer for a tool that is not
    // installed.
    if (!process.waitForStarted(kXdgMimeTimeoutMs)) return XdgMimeRun{-1, {}};
    if (!process.waitForFinished(kXdgMimeTimeoutMs)) {
      process.kill();
      process.waitForFinished(kXdgMimeTimeoutMs);
      return XdgMimeRun{-1, {}};
    }
    if (process.exitStatus() != QProcess::NormalExit) return XdgMimeRun{-1, {}};
    return XdgMimeRun{process.exitCode(), process.readAllStandardOutput().left(kOutputLimit).toStdString()};
  };
}

std::vector<std::string> registerDesktopUrlScheme(const QString& dataHome, const std::string& executablePath,
                                                  const XdgMime& xdgMime) {
  std::vector<std::string> log;
  const std::string entry = desktopEntryText(executablePath);
  if (entry.empty()) {
    log.push_back("URL scheme: the program's path cannot be named in a desktop entry, not registered");
    return log;
  }
  if (dataHome.isEmpty()) {
    log.push_back("URL scheme: neither XDG_DATA_HOME nor HOME names a folder, not registered");
    return log;
  }
  const QString folder = QDir(dataHome).filePath(QStringLiteral("applications"));
  const QString path = QDir(folder).filePath(QString::fromUtf8(kDesktopEntryName.data(), kDesktopEntryName.size()));
  const QByteArray wanted = QByteArray::fromStdString(entry);
  QFile present(path);
  const bool existed = present.exists();
  // A missing or unreadable file counts as different and is written anew. The read is bounded, so
  // a huge file under this name is not loaded whole.
  const bool same = present.open(QIODevice::ReadOnly) && present.read(kEntryReadLimit + 1) == wanted;
  present.close();
  if (!same) {
    QSaveFile out(path);
    // The folder has to exist before open, because QSaveFile creates its temporary file beside the
    // target. The old entry is replaced only by commit, so a failed write leaves it as it was.
    if (!QDir().mkpath(folder) || !out.open(QIODevice::WriteOnly) || out.write(wanted) != wanted.size() ||
        !out.commit()) {
      log.push_back("URL scheme: cannot write " + path.toStdString() + ": " + out.errorString().toStdString());
      return log;
    }
    log.push_back(std::string(existed ? "URL scheme: refreshed " : "URL scheme: wrote ") + path.toStdString());
  }

  const std::string name(kDesktopEntryName);
  const std::string type(kSchemeMimeType);
  if (same) {
    // Only a default that names another handler, or none, is set again.
    const std::optional<XdgMimeRun> query = xdgMime({"query", "default", type});
    // With the entry unchanged, a missing xdg-mime ends the run without a log line. A query that
    // fails falls through, and the default is set again.
    if (!query || (query->exitCode == 0 && QString::fromStdString(query->output).trimmed().toStdString() == name)) return log;
  }
  const std::optional<XdgMimeRun> made = xdgMime({"default", name, type});
  if (!made) {
    log.push_back("URL scheme: xdg-mime is not installed, so the desktop chooses the handler of " + type +
                  " among its entries");
  } else if (made->exitCode != 0) {
    log.push_back("URL scheme: xdg-mime default " + name + " " + type + " failed (exit " +
                  std::to_string(made->exitCode) + ")");
  } else {
    log.push_back("URL scheme: " + name + " is the default handler of " + type);
  }
  return log;
}

}  // namespace zumbralo::program
