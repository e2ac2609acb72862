// One running instance per user: a later start hands its deep link (or only a request for
// attention) to the running instance and ends. `LocalSingleInstance` speaks over a local socket
// in a folder only the user can enter (a test gives a path of its own), and sends nothing to a
// socket that another user made or listens on: such a name is ignored, and this start becomes the
// instance. The Windows half (windows_program_services.h) finds the running instance's main window
// and sends it the forwarding message.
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

// "HelvaranQor.SingleInstance." followed by the user's id: the socket's file name.
QString localInstanceName();

// Where the running instance listens: the socket's name in $XDG_RUNTIME_DIR when that is a folder
// of the user's own that nobody else may enter, else in such a folder made in the temporary
// folder ("HelvaranQor-" and the user's id, mode 0700). Empty when neither can be had (the
// temporary folder's one is taken by someone else): every start then runs as an instance.
QString localInstancePath();
// The same for a runtime folder (empty when unset) and a temporary folder.
QString localInstancePathIn(const QString& runtimeFolder, const QString& temporaryFolder);

// The socket file at `path` is this user's (not a link), and `socket`'s peer runs as this user.
bool isOwnSocketFile(const QString& path);
bool isOwnPeer(const QLocalSocket& socket);

class LocalSingleInstance final : public SingleInstance {
 public:
  explicit LocalSingleInstance(QString name = localInstancePath());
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
  LocalInstanceServer(Handler handler, QString name = localInstancePath(),
                      QObject* parent = nullptr);
  ~LocalInstanceServer() override;

  // False when another live instance of this user already listens under the name (a start that
  // raced the first one's window), or there is no name: this one then runs without receiving. A
  // socket of another user under the name is replaced.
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
