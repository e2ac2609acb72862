#include "zumbralo/platform/program/single_instance.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QVariant>

#include "zumbralo/platform/program/program_rules.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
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

LocalSingleInstance::LocalSingleInstance(QString name) : name_(std::move(name)) {}

bool LocalSingleInstance::forwardToRunningInstance(const std::string& link) {
  const QDeadlineTimer deadline(kForwardTimeoutMs);
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) return false;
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
  {
    // Listening would take the name over from a live instance; a socket left behind by one that
    // ended without closing it answers nobody and is replaced.
    QLocalSocket probe;
    probe.connectToServer(name_);
    if (probe.waitForConnected(kForwardTimeoutMs)) return false;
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
