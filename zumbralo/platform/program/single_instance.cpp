#include "zumbralo/platform/program/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QVariant>

#include "zumbralo/platform/program/program_rules.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace zumbralo::program {

namespace {
// The running instance answers with this byte once it has handled the message.
constexpr char kHandled = '\x01';
const char* const kFrameProperty = "zumbForwardFrame";
}  // namespace

QString localInstanceName() {
#ifdef Q_OS_UNIX
  return QStringLiteral("HelvaranQor.SingleInstance.%1").arg(static_cast<qulonglong>(::getuid()));
#else
  return QStringLiteral("HelvaranQor.SingleInstance.") + qEnvironmentVariable("USERNAME");
#endif
}

#ifdef Q_OS_UNIX
namespace {

// A folder of the user's own that nobody else may enter; a link to one does not count.
bool isPrivateFolder(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

// The temporary folder's own folder, made when missing and closed to others when the user left it
// open; false when it is someone else's or not a folder.
bool ensurePrivateFolder(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return false;
  // Opened without following a link, so that what is checked is what is closed.
  const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  const bool own = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
                   ((st.st_mode & 077) == 0 || ::fchmod(fd, 0700) == 0);
  ::close(fd);
  return own;
}

}  // namespace
#endif

QString localInstancePathIn(const QString& runtimeFolder, const QString& temporaryFolder) {
#ifdef Q_OS_UNIX
  if (QDir::isAbsolutePath(runtimeFolder) && isPrivateFolder(runtimeFolder)) {
    return QDir(runtimeFolder).filePath(localInstanceName());
  }
  const QString own =
      QDir(temporaryFolder).filePath(QStringLiteral("HelvaranQor-%1").arg(static_cast<qulonglong>(::geteuid())));
  if (!QDir::isAbsolutePath(own) || !ensurePrivateFolder(own)) return {};
  return QDir(own).filePath(localInstanceName());
#else
  Q_UNUSED(runtimeFolder);
  Q_UNUSED(temporaryFolder);
  return localInstanceName();
#endif
}

QString localInstancePath() {
  return localInstancePathIn(qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath());
}

bool isOwnSocketFile(const QString& path) {
#ifdef Q_OS_UNIX
  // A bare name lies in the temporary folder, as the local socket takes it.
  const QString file = QDir::isAbsolutePath(path) ? path : QDir(QDir::tempPath()).filePath(path);
  struct stat st {};
  return ::lstat(QFile::encodeName(file).constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid();
#else
  Q_UNUSED(path);
  return true;
#endif
}

bool isOwnPeer(const QLocalSocket& socket) {
#if defined(Q_OS_LINUX)
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
         size == sizeof peer && peer.uid == ::geteuid();
#elif defined(Q_OS_UNIX)
  uid_t uid = 0;
  gid_t gid = 0;
  return ::getpeereid(static_cast<int>(socket.socketDescriptor()), &uid, &gid) == 0 && uid == ::geteuid();
#else
  Q_UNUSED(socket);
  return true;
#endif
}

LocalSingleInstance::LocalSingleInstance(QString name) : name_(std::move(name)) {}

bool LocalSingleInstance::forwardToRunningInstance(const std::string& link) {
  // A name that another user made, or listens on, is no instance of this user's: it hears nothing.
  if (name_.isEmpty() || !isOwnSocketFile(name_)) return false;
  const QDeadlineTimer deadline(kForwardTimeoutMs);
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) return false;
  if (!isOwnPeer(socket)) {
    socket.abort();
    return false;
  }
  const std::string frame = encodeForwardFrame(forwardMessageFor(link));
  socket.write(frame.data(), static_cast<qint64>(frame.size()));
  // The running instance may be slow or hung: the link is then lost, but this start still ends.
  while (socket.bytesToWrite() > 0 &&
         socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
  }
  if (socket.bytesToWrite() == 0) socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
  return true;
}

LocalInstanceServer::LocalInstanceServer(Handler handler, QString name, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), name_(std::move(name)),
      server_(new QLocalServer(this)) {
  // Only the user's own processes may hand this instance a link.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &LocalInstanceServer::accept);
}

LocalInstanceServer::~LocalInstanceServer() = default;

bool LocalInstanceServer::listen() {
  if (name_.isEmpty()) return false;
  if (isOwnSocketFile(name_)) {
    // Listening would take the name over from a live instance; a socket left behind by one that
    // ended without closing it answers nobody and is replaced, as is one of another user's.
    QLocalSocket probe;
    probe.connectToServer(name_);
    if (probe.waitForConnected(kForwardTimeoutMs) && isOwnPeer(probe)) return false;
  }
  if (server_->listen(name_)) return true;
  if (server_->serverError() != QAbstractSocket::AddressInUseError) return false;
  QLocalServer::removeServer(name_);
  return server_->listen(name_);
}

void LocalInstanceServer::accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
    // A later start that never finishes its message holds nothing for long.
    QTimer::singleShot(kForwardTimeoutMs, socket, [socket] { socket->abort(); });
    readFrom(socket);
  }
}

void LocalInstanceServer::readFrom(QLocalSocket* socket) {
  QByteArray frame = socket->property(kFrameProperty).toByteArray();
  if (frame.isNull()) frame = QByteArray("");
  // Never more than a whole frame's worth: the reader decides at the header how much it takes.
  const qint64 room = static_cast<qint64>(8 + kForwardMaxLinkBytes) - frame.size();
  if (room > 0) frame += socket->read(room);
  const auto read = readForwardFrame(std::string_view(frame.constData(), frame.size()));
  if (read.status == ForwardFrameRead::Status::needMore) {
    socket->setProperty(kFrameProperty, frame);
    return;
  }
  socket->setProperty(kFrameProperty, QVariant());
  socket->disconnect(this);
  handler_(read.code, read.data);
  socket->write(&kHandled, 1);
  socket->disconnectFromServer();
}

void handleForwardMessage(std::uint32_t code, const std::string& data,
                          const ForwardActions& actions) {
  if (!isForwardCode(code)) return;
  if (actions.restoreAndFocus) actions.restoreAndFocus();
  const std::string link = deepLinkFromForward(code, data);
  if (!link.empty() && actions.passLink) actions.passLink(link);
}

}  // namespace zumbralo::program
