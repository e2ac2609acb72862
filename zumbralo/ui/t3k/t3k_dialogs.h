// The dialogs of a pick from the model service: the sign-in splash, the wait for the sign-in
// window, the model picker, the busy note, and mock mode's simulated picker with the sign-in
// window it stands for. Each is a view built from its inputs; its answer is what it closes its
// route with. Only the splash (starting a sign-in) and the simulated picker (the mock's fault)
// call the service.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/completer.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/t3k/t3k_client.h"
#include "zumbralo/t3k/t3k_config.h"
#include "zumbralo/t3k/t3k_models.h"
#include "zumbralo/t3k/t3k_popup.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {

class KitText;
class T3kMockBackend;
class T3kService;
class ZumbButton;
template <typename T>
class ZumbSegmented;

// How a sign-in goes on after the splash (also made by the pick flow for a resumed sign-in).
struct T3kStart {
  std::shared_ptr<T3kPopup> window{};
  // Empty when none is needed.
  QUrl authorizeUri{};
  // "2" for A2, none for the standard A1.
  std::optional<std::string> architecture{};
  // The sign-in goes through a redirect of this window rather than a window of its own.
  bool redirect = false;
};

struct T3kPickModel {
  T3kModel model;
};
struct T3kBrowseAgain {};
inline constexpr T3kBrowseAgain kT3kBrowseAgain{};
using T3kPickerResult = std::variant<T3kPickModel, T3kBrowseAgain>;

// The three paragraphs shown when the service has no client id.
QString t3kNotConfiguredMessage(const T3kConfig& config);

// The sign-in window of mock mode: there is none, and nothing completes its result.
class T3kMockPopup final : public T3kPopup {
 public:
  explicit T3kMockPopup(QUrl authorizeUri) : authorizeUri_(std::move(authorizeUri)) {}
  const QUrl& authorizeUri() const { return authorizeUri_; }
  QCoro::Task<T3kQuery> result() override;
  bool hasResult() const { return result_.isCompleted(); }

 private:
  QUrl authorizeUri_;
  Completer<T3kQuery> result_;
};

// "1 model", "2 models"; "file(s)" for an IR slot.
QString t3kModelCount(std::size_t count, QorKind kind);
// The model row's detail: its size and "A" + its architecture version, joined by " · ".
QString t3kModelDetail(const T3kModel& model);
// The picker's detail line: format label, gear, count.
QString t3kToneDetail(const T3kTone& tone, std::size_t count, QorKind kind);
// "User IR" or "User Profile".
QString t3kSlotLabel(QorKind kind);

class T3kSplashDialog final : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    std::shared_ptr<T3kService> service;
    QorKind kind = QorKind::ir;
    int slotNumber = 1;
    std::function<void()> signOut{};
    std::function<QCoro::Task<void>()> disconnect{};
    bool redirect = false;
    ProviderContainer* container = nullptr;
  };
  static constexpr double maxWidth = 520;

  T3kSplashDialog(Params params, ZumbDialogRoute<T3kStart> route, QWidget* parent = nullptr);

  bool signedIn() const { return signedIn_; }
  const std::optional<std::string>& architecture() const { return architecture_; }
  const std::optional<QString>& errorLine() const { return error_; }
  // The three step lines as shown.
  QStringList steps() const;
  // What the main button does.
  void start();

 private:
  void rebuildButtons();
  void applyArchitecture();
  void showError();
  static QCoro::Task<void> disconnectThen(QPointer<T3kSplashDialog> self, std::function<QCoro::Task<void>()> disconnect);

  Params params_;
  ZumbDialogRoute<T3kStart> route_;
  bool signedIn_;
  std::optional<std::string> architecture_{"2"};
  std::optional<QString> error_{};
  std::shared_ptr<T3kMockPopup> mockPopup_{};
  std::vector<KitText*> steps_;
  KitText* errorText_ = nullptr;
  QWidget* buttons_ = nullptr;
  ZumbSegmented<QString>* architectureControl_ = nullptr;
};

class T3kWaitDialog final : public QWidget {
  Q_OBJECT

 public:
  static constexpr double maxWidth = 440;
  static constexpr Millis tick{1000};

  T3kWaitDialog(std::shared_ptr<T3kPopup> window, ZumbDialogRoute<T3kQuery> route, QWidget* parent = nullptr);
  ~T3kWaitDialog() override;

  bool seemsClosed() const { return seemsClosed_; }
  QString body() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  static QCoro::Task<void> await(QPointer<T3kWaitDialog> self, std::shared_ptr<T3kPopup> window);
  void onTick();

  std::shared_ptr<T3kPopup> window_;
  ZumbDialogRoute<T3kQuery> route_;
  bool seemsClosed_ = false;
  bool active_ = false;
  std::shared_ptr<Clock> clock_;
  std::optional<TimerId> timer_;
  KitText* body_ = nullptr;
};

class T3kModelPickerDialog final : public QWidget {
  Q_OBJECT

 public:
  static constexpr double maxWidth = 560;

  struct Params {
    T3kTone tone;
    std::vector<T3kModel> models;
    QorKind kind = QorKind::ir;
    int slotNumber = 1;
    ProviderContainer* container = nullptr;
  };

  T3kModelPickerDialog(Params params, ZumbDialogRoute<T3kPickerResult> route, QWidget* parent = nullptr);

  std::size_t selected() const { return selected_; }
  void select(std::size_t index);

 private:
  void paintRows();

  Params params_;
  std::size_t selected_ = 0;
  std::vector<QWidget*> rows_;
};

class T3kBusyDialog final : public QWidget {
  Q_OBJECT

 public:
  static constexpr double maxWidth = 420;
  explicit T3kBusyDialog(const QString& text, QWidget* parent = nullptr);
};

class T3kMockSelectDialog final : public QWidget {
  Q_OBJECT

 public:
  static constexpr double maxWidth = 520;

  T3kMockSelectDialog(const QUrl& authorizeUri, std::shared_ptr<T3kMockBackend> mock, ZumbDialogRoute<T3kQuery> route,
                      QWidget* parent = nullptr);

  // What "Pick" on the tone's row answers.
  T3kQuery pickAnswer(std::int64_t toneId) const;
  T3kQuery cancelAnswer() const;

 private:
  std::shared_ptr<T3kMockBackend> mock_;
  std::string state_;
};

}  // namespace zumbralo
