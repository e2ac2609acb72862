/*
 * Answers HTTP requests on the test's own event loop, so nothing moves unless a loop is running.
 * The constructor listens on a free port and ties each socket to onData, which gathers bytes until
 * the request head is complete, finds the reply by path, writes it and calls onRequest.
 * awaitRequest borrows that callback to end an EventWait. A reply has to be scripted before its
 * request arrives.
 */
#include "tests/support/loopback_server.h"

#include <utility>

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

namespace zumbralo::test_support {

void EventWait::quit() {
  hit_ = true;
  loop_.quit();
}

bool EventWait::run() {
  // A quit() that came before run() must count here, because QEventLoop::quit has no effect on a
  // loop not yet started.
  if (hit_) return true;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &loop_, &QEventLoop::quit);
  guard.start(10'000);
  loop_.exec();
  return hit_;
}

QByteArray httpResponse(int status, const QByteArray& body, const QByteArray& extra) {
  return "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Length: " + QByteArray::number(body.size()) +
         "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

LoopbackServer::LoopbackServer() {
  EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
  QObject::connect(&server_, &QTcpServer::newConnection, [this] {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      ++connections;
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onData(socket); });
    }
  });
}

std::string LoopbackServer::base() const {
  return QString("http://127.0.0.1:%1").arg(server_.serverPort()).toStdString();
}

QUrl LoopbackServer::url(const QString& path) const { return QUrl(QString::fromStdString(base()) + path); }

void LoopbackServer::answer(const QString& path, LoopbackReply reply) {
  replies_[path.toStdString()] = std::move(reply);
}

bool LoopbackServer::awaitRequest() {
  EventWait got;
  // The test's own callback is set aside during the wait and isn't called for the awaited request.
  std::function<void()> before = std::exchange(onRequest, [&got] { got.quit(); });
  const bool came = got.run();
  onRequest = std::move(before);
  return came;
}

void LoopbackServer::onData(QTcpSocket* socket) {
  QByteArray& pending = buffers_[socket];
  pending.append(socket->readAll());
  const qsizetype end = pending.indexOf("\r\n\r\n");
  // A head may arrive in pieces; the buffer keeps them until the blank line is in.
  if (end < 0) return;
  const QByteArray head = pending.left(end);
  pending.clear();
  requests.push_back(head);
  const QByteArray path = head.split(' ').value(1);
  const auto it = replies_.find(path.toStdString());
  const LoopbackReply reply =
      it == replies_.end() ? LoopbackReply{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"} : it->second;
  socket->write(reply.bytes);
  if (reply.close) socket->disconnectFromHost();
  if (onRequest) onRequest();
}

}  // namespace zumbralo::test_support
