// What a capped download costs in memory when the server is faster than the app reads: a server on
// loopback streams a chunked body far longer than the cap, as fast as the socket takes it, and the
// benchmark reports the peak resident memory the fetch added over the cap ("over_cap_MiB"). The
// fetch refuses the body; the bounded read buffer is what keeps Qt from reading far ahead of it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include "zumbralo/platform/http_client.h"
#include "zumbralo/platform/web_fetch.h"
#include "zumbralo/runtime/task_utils.h"

namespace zumbralo {
namespace {

constexpr std::int64_t kStream = std::int64_t{400} << 20;
constexpr qint64 kChunk = 64 << 10;

// Answers every request with an endless-looking chunked body of kStream bytes, written whenever
// the socket has taken what was written before.
class StreamingServer {
 public:
  StreamingServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        auto* left = new std::int64_t(kStream);
        QObject::connect(socket, &QObject::destroyed, [left] { delete left; });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, left] {
          if (!socket->readAll().contains("\r\n\r\n") || *left != kStream) return;
          socket->write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
          more(socket, left);
        });
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket, left] { more(socket, left); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  QUrl url() const { return QUrl(QString("http://127.0.0.1:%1/stream").arg(server_.serverPort())); }

 private:
  static void more(QTcpSocket* socket, std::int64_t* left) {
    static const QByteArray chunk = QByteArray::number(kChunk, 16) + "\r\n" + QByteArray(kChunk, 'x') + "\r\n";
    while (*left > 0 && socket->bytesToWrite() < 4 * kChunk) {
      socket->write(chunk);
      *left -= kChunk;
    }
    if (*left <= 0 && socket->bytesToWrite() == 0) socket->write("0\r\n\r\n");
  }

  QTcpServer server_;
};

// A size of /proc/self/status in bytes: "VmHWM:" the peak resident memory since the last reset,
// "VmRSS:" the resident memory now.
std::int64_t statusBytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stoll(line.substr(key.size())) * 1024;
  }
  return 0;
}
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

template <typename T>
QCoro::Task<void> settle(QCoro::Task<T> task, bool* done, QEventLoop* loop) {
  co_await std::move(task);
  *done = true;
  loop->quit();
}

template <typename T>
void await(QCoro::Task<T> task) {
  QEventLoop loop;
  bool done = false;
  detach(settle(std::move(task), &done, &loop));
  if (!done) loop.exec();
}

void report(benchmark::State& state, std::int64_t before, std::int64_t cap) {
  const double overCap = double(statusBytes("VmHWM:") - before - cap) / double(1 << 20);
  state.counters["over_cap_MiB"] = benchmark::Counter(overCap, benchmark::Counter::kAvgIterations);
}

void BM_FetchBytesOverTheCap(benchmark::State& state) {
  StreamingServer server;
  const auto clock = std::make_shared<RealClock>();
  FetchLimits limits;
  std::int64_t before = 0;
  for (auto _ : state) {
    resetPeak();
    before = statusBytes("VmRSS:");
    await(fetchBytesNoCache(clock, server.url(), limits));
  }
  report(state, before, limits.bytesCap);
}
BENCHMARK(BM_FetchBytesOverTheCap)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A GET, and a POST with a form as the token requests send.
void BM_HttpClientOverTheCap(benchmark::State& state) {
  StreamingServer server;
  const auto clock = std::make_shared<RealClock>();
  NetworkHttpClient client(clock);
  HttpRequest request;
  request.url = server.url();
  request.timeout = Millis(120'000);
  if (state.range(0) == 1) {
    request.method = "POST";
    request.headers = {{"content-type", "application/x-www-form-urlencoded"}};
    request.body = "grant_type=refresh_token&refresh_token=r";
  }
  std::int64_t before = 0;
  for (auto _ : state) {
    resetPeak();
    before = statusBytes("VmRSS:");
    await(client.send(request));
  }
  report(state, before, request.cap);
}
BENCHMARK(BM_HttpClientOverTheCap)->ArgName("post")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace zumbralo
