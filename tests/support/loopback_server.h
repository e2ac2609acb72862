// An HTTP server on 127.0.0.1 that a test starts and scripts, for everything that fetches: each
// request is answered by its path from a script (an unscripted path gets a 404), and an answer
// may leave the connection open and silent so that a time limit can be driven on the virtual
// clock. The test waits for the network with an EventWait that the awaited event ends (a
// real-time guard only keeps a broken test from hanging). Link tests/support/loopback_server.cpp
// and Qt6::Network.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QByteArray>
#include <QEventLoop>
#include <QString>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

namespace zumbralo::test_support {

// Runs the event loop until `quit` is called, or for at most 10 real seconds (then false).
class EventWait {
 public:
  void quit();
  bool run();

 private:
  QEventLoop loop_;
  bool hit_ = false;
};

// One scripted answer: the bytes written once the request's headers are in, and whether the
// server then closes the connection (else it stays silent).
struct LoopbackReply {
  QByteArray bytes;
  bool close = true;
};

// A whole HTTP/1.1 answer with its length and "Connection: close"; `extra` holds further header
// lines, each ending in "\r\n".
QByteArray httpResponse(int status, const QByteArray& body, const QByteArray& extra = {});

class LoopbackServer {
 public:
  LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // "http://127.0.0.1:<port>"
  std::string base() const;
  QUrl url(const QString& path) const;

  // The answer to every request for `path`.
  void answer(const QString& path, LoopbackReply reply);
  // Waits until the server has answered one more request (false when none came in time).
  bool awaitRequest();

  int connections = 0;
  // The head of every request, as it came.
  std::vector<QByteArray> requests;
  // Called after each answer.
  std::function<void()> onRequest;

 private:
  void onData(QTcpSocket* socket);

  QTcpServer server_;
  std::map<std::string, LoopbackReply> replies_;
  std::map<QTcpSocket*, QByteArray> buffers_;
};

}  // namespace zumbralo::test_support
