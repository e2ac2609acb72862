// One running instance per user: a later start hands its deep link (or only a request for
// attention) to the running instance and ends. `LocalSingleInstance` speaks over a local socket
// that only the user can reach, named per user (a test gives a name of its own); the Windows half
// (windows_single_instance.h) finds the running instance's main window and sends it the
// forwarding message.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace zumbralo::program {

class SingleInstance {
 public:
  virtual ~SingleInstance() = default;
  // True when a running instance was found and the message sent, whatever it answered within
  // the time-out: the caller then ends with 0. False: this start is a full instance.
  virtual bool forwardToRunningInstance(const std::string& link) = 0;
};

// "HelvaranQor.SingleInstance." followed by the user's id.
QString localInstanceName();

class LocalSingleInstance final : public SingleInstance {
 public:
  explicit LocalSingleInstance(QString name = localInstanceName());
  bool forwardToRunningInstance(const std::string& link) override;

 private:
  QString name_;
};

// The running instance's side: receives the forwarding messages of later starts on the event
// loop and answers each once it has handled it.
class LocalInstanceServer final : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<void(std::uint32_t code, const std::string& data)>;
  LocalInstanceServer(Handler handler, QString name = localInstanceName(),
                      QObject* parent = nullptr);
  ~LocalInstanceServer() override;

  // False when another live instance already listens under the name (a start that raced the
  // first one's window): this one then runs without receiving.
  bool listen();

 private:
  void accept();
  void readFrom(QLocalSocket* socket);

  Handler handler_;
  QString name_;
  QLocalServer* server_;
};

// What the running instance does with a message: brings its window up and passes a valid deep
// link on.
struct ForwardActions {
  std::function<void()> restoreAndFocus;
  std::function<void(const std::string& link)> passLink;
};
void handleForwardMessage(std::uint32_t code, const std::string& data, const ForwardActions& actions);

}  // namespace zumbralo::program
