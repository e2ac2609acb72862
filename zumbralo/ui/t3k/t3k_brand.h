// The model service's brand and the credit of a picked tone: the word mark and the short mark,
// link texts, the "Powered by" line, a creator's avatar, the creator-and-licence line, the
// one-line attribution beside a slot, the attribution dialog it opens, and the frame every dialog
// of the service sits in. A view that opens links or loads a picture reaches the app's link
// opener and HTTP client through the container it is given; without one it opens nothing and
// shows the avatar's letter.
#pragma once

#include <optional>
#include <string>

#include <QCoroTask>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "zumbralo/runtime/provider.h"
#include "zumbralo/t3k/t3k_attribution.h"
#include "zumbralo/t3k/t3k_models.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {

class HttpClient;

inline constexpr const char* kT3kLogoAsset = "images/tone3000_logo.svg";
inline constexpr const char* kT3kMarkAsset = "images/tone3000_t3k_mark.svg";

// A shipped one-colour picture drawn in the ink around it into a box `aspect` times as wide as
// `height`, with the accessibility label "TONE3000".
class T3kBrandPicture : public QWidget {
  Q_OBJECT

 public:
  T3kBrandPicture(const char* asset, double aspect, double height, QWidget* parent = nullptr);
  QSize sizeHint() const override { return size(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString path_;
};

// The word mark, 6.5625 times as wide as high.
class T3kWordmark final : public T3kBrandPicture {
  Q_OBJECT
 public:
  static constexpr double aspect = 105.0 / 16.0;
  explicit T3kWordmark(double height, QWidget* parent = nullptr);
};

// The short mark, 2.9375 times as wide as high.
class T3kMark final : public T3kBrandPicture {
  Q_OBJECT
 public:
  static constexpr double aspect = 47.0 / 16.0;
  explicit T3kMark(double height, QWidget* parent = nullptr);
};

// A text in the accent colour, underlined, under the hand cursor; a tap opens the target through
// the app's link opener (web addresses only), a target that does not parse opens nothing.
class T3kLink final : public KitText {
  Q_OBJECT

 public:
  T3kLink(const QString& text, const QString& target, QFont font, ProviderContainer* container,
          QWidget* parent = nullptr);
  const QString& target() const { return target_; }
  // What a tap does.
  void open() const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QString target_;
  ProviderContainer* container_;
};

// The bare domain of the service's web site, which "Powered by" links to.
QString t3kSiteDomain();

// "Powered by", the word mark a unit taller than the text, and the site's domain as a link.
class T3kPoweredBy final : public QWidget {
  Q_OBJECT
 public:
  T3kPoweredBy(double textSize, ProviderContainer* container, QWidget* parent = nullptr);
};

// The first user-perceived character of the name in upper case, "?" for an empty name.
QString t3kAvatarLetter(const QString& name);

// The largest avatar picture loaded.
inline constexpr std::int64_t kT3kAvatarCap = 512 * 1024;

// A circle of the selection fill with the name's letter, or the creator's picture clipped to the
// circle once it has loaded; any failure to load keeps the letter.
class T3kAvatar final : public QWidget {
  Q_OBJECT

 public:
  T3kAvatar(const QString& name, const std::optional<std::string>& pictureUrl, double diameter,
            ProviderContainer* container, QWidget* parent = nullptr);
  const QString& letter() const { return letter_; }
  bool showsPicture() const { return !picture_.isNull(); }
  // Whether a load is under way.
  bool loading() const { return loading_; }
  QSize sizeHint() const override { return size(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  static QCoro::Task<void> load(QPointer<T3kAvatar> self, std::shared_ptr<HttpClient> http, QUrl url);

  QString letter_;
  double diameter_;
  QImage picture_;
  bool loading_ = false;
};

struct T3kCreatorLicenseParams {
  QString creatorName{};
  T3kLicense license{};
  std::optional<std::string> pictureUrl{};
  std::optional<std::string> creatorUrl{};
  double avatarDiameter = 28;
  double textSize = 14;
  ProviderContainer* container = nullptr;
};

// The avatar, then "by", the creator (a link to their page when there is one), "·", "License:"
// and the licence's label as a link to its text, wrapping as the width needs.
class T3kCreatorLicense final : public QWidget {
  Q_OBJECT
 public:
  explicit T3kCreatorLicense(T3kCreatorLicenseParams params, QWidget* parent = nullptr);
};

// The credit beside a slot: the short mark, the avatar when there is room for it (106.25 units
// and more), and "by <creator> · <licence>" on one line, cut with an ellipsis; nothing below
// 35.25 units. A tap opens the attribution dialog.
class T3kAttributionInline final : public QWidget {
  Q_OBJECT

 public:
  static constexpr double markHeight = 12;
  static constexpr double markWidth = markHeight * T3kMark::aspect;
  static constexpr double avatarRoom = markWidth + 71;

  T3kAttributionInline(T3kAttribution attribution, double textSize, bool centred, ProviderContainer* container,
                       QWidget* parent = nullptr);

  const T3kAttribution& attribution() const { return attribution_; }
  bool showsMark() const;
  bool showsAvatar() const;
  // The text as laid out now (elided to the room it has).
  QString shownText() const;
  QString fullText() const { return text_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {0, 0}; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void relayout();

  T3kAttribution attribution_;
  bool centred_;
  ProviderContainer* container_;
  T3kMark* mark_;
  T3kAvatar* avatar_;
  KitText* label_;
  QString text_;
};

// A dialog of the service: a dialog plate of that maximum width whose content scrolls, with the
// inner margins 24, 22, 24 and 18.
class T3kDialogFrame final : public ZumbDialog {
  Q_OBJECT
 public:
  T3kDialogFrame(QWidget* content, double maxWidth, QWidget* parent = nullptr);
};

// What a picked tone's credit says in full: the word mark, the title, the model when it differs,
// the creator and licence, the tone's page, the slot's name, "Powered by" and "OK".
class T3kAttributionDialog final : public QWidget {
  Q_OBJECT
 public:
  T3kAttributionDialog(const T3kAttribution& attribution, std::function<void()> close, ProviderContainer* container,
                       QWidget* parent = nullptr);
};

// Opens the attribution dialog over the window of `context` (a tap beside it closes it too).
QCoro::Task<void> showT3kAttributionDialog(QWidget* context, T3kAttribution attribution, ProviderContainer* container);

}  // namespace zumbralo
