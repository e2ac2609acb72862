/*
 * Draws the service's marks and builds its credit widgets, the larger ones put together in their
 * constructors from pictures, links, an avatar and short texts. A tap on a T3kLink looks up an
 * opener and hands it the address; a tap on the one-line credit opens a dialog that nests the
 * creator line and the "Powered by" line. An avatar shows a letter at first and may start a load
 * from its constructor, whose coroutine stores the picture and asks for a repaint. The container
 * is passed down as a plain pointer, so it must outlive the links and credit rows that keep it.
 */
#include "zumbralo/ui/t3k/t3k_brand.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QTextBoundaryFinder>

#include "zumbralo/platform/http_client.h"
#include "zumbralo/platform/web_links.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/t3k/t3k_service.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/click_press.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/symbol_icon.h"
#include "zumbralo/ui/kit/wrap_layout.h"
#include "zumbralo/ui/kit/zumb_button.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

QColor accentOf(const AppTheme& theme) { return qcolor(theme.accent); }

// Called at each tap, not when the link is built, so the opener is the one the container holds at
// that moment. A null container falls back to openQorLink.
LinkOpener openerOf(ProviderContainer* container) {
  if (!container) return openQorLink;
  return container->read(qorOpenLinkProvider);
}

QFont textFont(double size, int weight = QFont::Normal) { return kitFont(size, weight); }

// A short text that never breaks inside a wrapping row.
KitText* word(const char* key, const QString& text, const QFont& font, KitText::Ink ink = {}) {
  auto* view = new KitText({.spans = {{text}}, .font = font, .ink = std::move(ink), .maxLines = 1});
  view->setObjectName(key);
  // As wide as the text: a one-line text would otherwise give its width up to the row.
  view->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return view;
}

}  // namespace

// --- pictures ---

T3kBrandPicture::T3kBrandPicture(const char* asset, double aspect, double height, QWidget* parent)
    : QWidget(parent), path_(assetPath(asset)) {
  // Rounded up so that the whole mark has room: a word mark of height 20 needs 20 * 6.5625 =
  // 131.25 and gets a box of 132 by 20.
  setFixedSize(static_cast<int>(std::ceil(height * aspect)), static_cast<int>(std::ceil(height)));
  setAccessibleName("TONE3000");
  // Clicks pass through to the widget around the mark, which lets the one-line credit react to a
  // tap on it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The picture serves only as a stencil: it is rendered off screen at device resolution, recoloured
// there and then drawn in one go. At a ratio of 1.5 a box of 36 by 12 becomes an image of 54 by 18
// pixels. The lower bound of 1 keeps the image from being null, which a painter could not open.
void T3kBrandPicture::paintEvent(QPaintEvent*) {
  QSvgRenderer svg(path_);
  if (!svg.isValid()) return;
  const qreal ratio = devicePixelRatioF();
  QImage image(QSize(std::max(1, qRound(width() * ratio)), std::max(1, qRound(height() * ratio))),
               QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p, QRectF(QPointF(0, 0), QSizeF(image.size())));
    // SourceIn keeps the alpha already in the image and replaces its colour, so the fill lands
    // only where the picture has drawn and soft edges stay soft. On the widget itself it would
    // also affect what lies behind the mark, hence the separate image.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), inheritedInk(this));
  }
  // Set only after the rendering above, which works in raw pixels; set earlier, the painter would
  // scale those coordinates a second time. From here on the image counts as its logical size.
  image.setDevicePixelRatio(ratio);
  QPainter painter(this);
  // A disabled control around the mark dims it with its label.
  painter.setOpacity(groupOpacity(this));
  painter.drawImage(QPointF(0, 0), image);
}

T3kWordmark::T3kWordmark(double height, QWidget* parent) : T3kBrandPicture(kT3kLogoAsset, aspect, height, parent) {
  setObjectName("t3k-wordmark");
}

T3kMark::T3kMark(double height, QWidget* parent) : T3kBrandPicture(kT3kMarkAsset, aspect, height, parent) {
  setObjectName("t3k-mark");
}

// --- links ---

T3kLink::T3kLink(const QString& text, const QString& target, QFont font, ProviderContainer* container, QWidget* parent)
    : KitText(text, [&font] {
        // The base class takes the font in its own initialiser, so the underline has to be added
        // inside the expression that passes it.
        font.setUnderline(true);
        return font;
      }(), accentOf, parent),
      target_(target),
      container_(container) {
  setCursor(Qt::PointingHandCursor);
}

void T3kLink::open() const {
  const QUrl url(target_, QUrl::StrictMode);
  // An address such as "example.com/page" parses as a valid relative URL, so the missing scheme
  // needs its own test. Which schemes are then followed is left to the opener.
  if (!url.isValid() || url.scheme().isEmpty()) return;
  const LinkOpener opener = openerOf(container_);
  if (opener) opener(url);
}

void T3kLink::mousePressEvent(QMouseEvent* event) { takeClickPress(event); }

// Qt sends the release to the widget that took the press even when the pointer has left it, so the
// test against the rectangle lets a user cancel by dragging off.
void T3kLink::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) open();
}

QString t3kSiteDomain() { return QUrl(QString::fromStdString(t3kHomePage())).host(); }

T3kPoweredBy::T3kPoweredBy(double textSize, ProviderContainer* container, QWidget* parent) : QWidget(parent) {
  setObjectName("t3k-powered-by");
  auto* row = new WrapLayout(this, 6);
  row->setLeftAligned(true);
  row->addWidget(word("t3k-powered-by-text", "Powered by", textFont(textSize), inkMutedOf));
  // At a text size of 12 the mark is 13 high and, with 85.3125 rounded up, 86 wide.
  row->addWidget(new T3kWordmark(textSize + 1));
  auto* link = new T3kLink(t3kSiteDomain(), QString::fromStdString(t3kHomePage()), textFont(textSize), container);
  link->setObjectName("t3k-powered-by-link");
  row->addWidget(link);
}

// --- avatar ---

QString t3kAvatarLetter(const QString& name) {
  if (name.isEmpty()) return "?";
  // Cutting after one QChar would split a letter followed by a combining accent, or an emoji
  // stored as a surrogate pair. If no boundary is found the result is -1 and one QChar is taken.
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
  const qsizetype end = graphemes.toNextBoundary();
  return name.left(end > 0 ? end : 1).toUpper();
}

T3kAvatar::T3kAvatar(const QString& name, const std::optional<std::string>& pictureUrl, double diameter,
                     ProviderContainer* container, QWidget* parent)
    : QWidget(parent), letter_(t3kAvatarLetter(name)), diameter_(diameter) {
  setObjectName("t3k-avatar");
  const int side = static_cast<int>(std::ceil(diameter));
  setFixedSize(side, side);
  // From here on each early return leaves the letter in place and loading_ false. Only an absolute
  // http or https address with a host starts a request.
  if (!pictureUrl || pictureUrl->empty() || !container) return;
  const QUrl url(QString::fromStdString(*pictureUrl), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != "https" && scheme != "http") || url.host().isEmpty()) return;
  // Set before the coroutine starts, because load clears it and may run to its end before the call
  // returns.
  loading_ = true;
  detach(load(QPointer<T3kAvatar>(this), container->read(t3kHttpClientProvider), url), "avatar picture");
}

// Static, with its arguments by value, so that the pointer, the client and the address live in the
// coroutine's frame across the wait. The code after the wait uses self without a check and so
// relies on whileShown to resume it only while the avatar exists.
QCoro::Task<void> T3kAvatar::load(QPointer<T3kAvatar> self, std::shared_ptr<HttpClient> http, QUrl url) {
  HttpRequest request;
  request.url = url;
  request.timeout = 15s;
  request.cap = kT3kAvatarCap;
  const HttpResult result = co_await whileShown(self, http->send(std::move(request)));
  // Cleared before the result is looked at, so that a failed request, a status such as 404 and an
  // undecodable body all end the loading state too.
  self->loading_ = false;
  const auto* response = std::get_if<HttpResponse>(&result);
  if (!response || response->status < 200 || response->status > 299) co_return;
  QImage picture;
  // Decoded into a local image first, so picture_ changes only on success and paintEvent never
  // meets a half-read one.
  if (!picture.loadFromData(response->body) || picture.isNull()) co_return;
  self->picture_ = std::move(picture);
  self->update();
}

void T3kAvatar::paintEvent(QPaintEvent*) {
  const AppTheme& theme = appTheme(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF circle(0, 0, diameter_, diameter_);
  if (!picture_.isNull()) {
    QPainterPath clip;
    clip.addEllipse(circle);
    painter.setClipPath(clip);
    // The picture covers the circle, its middle kept.
    const QSizeF scaled = QSizeF(picture_.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
    // A picture of 200 by 100 in a circle of 28 scales to 56 by 28 and is drawn from x = 14 - 28 =
    // -14, so the clip cuts 14 units from either side.
    const QRectF target(circle.center().x() - scaled.width() / 2, circle.center().y() - scaled.height() / 2,
                        scaled.width(), scaled.height());
    painter.drawImage(target, picture_);
    return;
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(qcolor(theme.selectFill));
  painter.drawEllipse(circle);
  QFont font = kitFont(diameter_ * 0.45, QFont::Bold);
  painter.setFont(font);
  painter.setPen(qcolor(theme.selectInk));
  painter.drawText(circle, Qt::AlignCenter, letter_);
}

// --- creator and licence ---

T3kCreatorLicense::T3kCreatorLicense(T3kCreatorLicenseParams params, QWidget* parent) : QWidget(parent) {
  setObjectName("t3k-creator-license");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(new T3kAvatar(params.creatorName, params.pictureUrl, params.avatarDiameter, params.container), 0,
                 Qt::AlignVCenter);
  // The words get a widget of their own, with all the stretch, so that wrapped lines continue
  // beside the avatar instead of under it.
  auto* run = new QWidget;
  auto* words = new WrapLayout(run, 6);
  words->setLeftAligned(true);
  const QFont font = textFont(params.textSize);
  words->addWidget(word("t3k-creator-by", "by", font, inkMutedOf));
  if (params.creatorUrl && !params.creatorUrl->empty()) {
    auto* name = new T3kLink(params.creatorName, QString::fromStdString(*params.creatorUrl), font, params.container);
    name->setObjectName("t3k-creator-name");
    words->addWidget(name);
  } else {
    // Carries the same object name as the link above, so a lookup by name finds the creator in
    // both cases.
    words->addWidget(keyedText("t3k-creator-name", params.creatorName, font));
  }
  words->addWidget(word("t3k-creator-dot", QString::fromUtf8("·"), font, inkMutedOf));
  words->addWidget(word("t3k-creator-license-word", "License:", font, inkMutedOf));
  auto* license = new T3kLink(QString::fromStdString(params.license.label), QString::fromStdString(params.license.link), font,
                              params.container);
  license->setObjectName("t3k-creator-license-link");
  words->addWidget(license);
  row->addWidget(run, 1);
}

// --- one-line attribution ---

T3kAttributionInline::T3kAttributionInline(T3kAttribution attribution, double textSize, bool centred,
                                           ProviderContainer* container, QWidget* parent)
    : QWidget(parent),
      attribution_(std::move(attribution)),
      centred_(centred),
      container_(container),
      mark_(new T3kMark(markHeight, this)),
      avatar_(new T3kAvatar(QString::fromStdString(attribution_.creatorName), attribution_.avatarUrl, 14, container, this)),
      text_(QString::fromStdString("by " + attribution_.creatorName + " · " + attribution_.licenseInfo().label)) {
  setObjectName("t3k-attribution-inline");
  // Built in the body because label_ is declared before text_: in the initialiser list it would
  // read text_ before that was constructed.
  label_ = new KitText({.spans = {{text_}}, .font = textFont(textSize), .ink = inkMutedOf, .maxLines = 1}, this);
  label_->setObjectName("t3k-attribution-inline-text");
  label_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The label and the avatar let clicks through, as the mark does by itself, so the whole row acts
  // as one target.
  avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  relayout();
}

// isHidden reports what relayout chose even before the window is shown, when isVisible would still
// be false.
bool T3kAttributionInline::showsMark() const { return !mark_->isHidden(); }
bool T3kAttributionInline::showsAvatar() const { return !avatar_->isHidden(); }

QString T3kAttributionInline::shownText() const {
  if (label_->isHidden() || label_->width() <= 0) return {};
  const QStringList lines = wrapText(text_, label_->params().font, label_->width(), 1);
  return lines.isEmpty() ? QString() : lines.front();
}

QSize T3kAttributionInline::sizeHint() const {
  const double text = QFontMetricsF(label_->params().font).horizontalAdvance(text_);
  // The parts are mark, gap, avatar, gap and text: 35.25 + 4 + 14 + 4 = 57.25 plus the text, so a
  // text of 100 asks for 158. The height is the avatar's diameter.
  return {static_cast<int>(std::ceil(markWidth + 4 + 14 + 4 + text)), 14};
}

void T3kAttributionInline::resizeEvent(QResizeEvent*) { relayout(); }

// Places the children by hand, as the row has no layout. With a width of 200, a text of 100 and
// centring, the content is 157.25 wide and starts at 21; the avatar follows at 60 and the text at
// 78.
void T3kAttributionInline::relayout() {
  const double room = width();
  const bool any = room >= markWidth;
  // avatarRoom is 106.25 and the lead with the avatar 57.25, so the avatar appears only when at
  // least 49 units remain for the text.
  const bool withAvatar = room >= avatarRoom;
  mark_->setVisible(any);
  avatar_->setVisible(withAvatar);
  label_->setVisible(any);
  if (!any) return;
  const double lead = markWidth + 4 + (withAvatar ? 14 + 4 : 0);
  const double natural = std::ceil(QFontMetricsF(label_->params().font).horizontalAdvance(text_));
  // Just above the mark's own width the lead of 39.25 can exceed the room; the text then gets 0
  // rather than a negative width, and shownText returns an empty string.
  const double textWidth = std::max(0.0, std::min(natural, room - lead));
  const double content = lead + textWidth;
  const double left = centred_ ? std::floor((room - content) / 2) : 0;
  const int middle = height() / 2;
  mark_->move(static_cast<int>(left), middle - mark_->height() / 2);
  double x = left + markWidth + 4;
  if (withAvatar) {
    avatar_->move(static_cast<int>(std::round(x)), middle - avatar_->height() / 2);
    x += 14 + 4;
  }
  // Needs a font sized in pixels, since pixelSize() is -1 for one sized in points. A size of 10
  // gives a line of 12.
  const int lineHeight = static_cast<int>(std::ceil(label_->params().font.pixelSize() * 1.2));
  label_->setGeometry(static_cast<int>(std::round(x)), middle - lineHeight / 2, static_cast<int>(textWidth), lineHeight);
}

void T3kAttributionInline::mousePressEvent(QMouseEvent* event) { takeClickPress(event, showsMark()); }

void T3kAttributionInline::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !showsMark() || !rect().contains(event->position().toPoint())) return;
  // The dialog takes its own copy of the attribution, so what it shows does not depend on this row
  // staying alive.
  detach(showT3kAttributionDialog(this, attribution_, container_), "attribution dialog");
}

// --- dialogs ---

T3kDialogFrame::T3kDialogFrame(QWidget* content, double maxWidth, QWidget* parent)
    : ZumbDialog(content, {.maxWidth = maxWidth, .padding = QMarginsF(24, 22, 24, 18)}, parent) {}

T3kAttributionDialog::T3kAttributionDialog(const T3kAttribution& attribution, std::function<void()> close,
                                           ProviderContainer* container, QWidget* parent)
    : QWidget(parent) {
  setObjectName("t3k-attribution-dialog");
  QVBoxLayout* column = bareColumn(this);
  column->addWidget(new T3kWordmark(20), 0, Qt::AlignLeft);
  column->addSpacing(14);
  column->addWidget(dialogTitle("t3k-attribution-title", QString::fromStdString(attribution.toneTitle)));
  // Left out together with its spacing when it would be empty or only repeat the title.
  if (!attribution.modelName.empty() && attribution.modelName != attribution.toneTitle) {
    column->addSpacing(4);
    column->addWidget(keyedText("t3k-attribution-model", QString::fromStdString(attribution.modelName), textFont(14), inkMutedOf));
  }
  column->addSpacing(14);
  column->addWidget(new T3kCreatorLicense({.creatorName = QString::fromStdString(attribution.creatorName),
                                           .license = T3kLicense::of(attribution.license, attribution.tonePage),
                                           .pictureUrl = attribution.avatarUrl,
                                           .creatorUrl = attribution.creatorUrl,
                                           .container = container}));
  column->addSpacing(12);
  auto* page = new T3kLink("View this tone on TONE3000", QString::fromStdString(attribution.tonePage), textFont(13), container);
  page->setObjectName("t3k-attribution-page");
  // The alignment gives the link the width of its size hint instead of the column's, so the space
  // to its right does not belong to it.
  column->addWidget(page, 0, Qt::AlignLeft);
  column->addSpacing(10);
  column->addWidget(keyedText("t3k-attribution-slot",
                              "On the pedal as \"" + QString::fromStdString(attribution.slotName) + "\".", textFont(12),
                              inkMutedOf));
  column->addSpacing(14);
  column->addWidget(new T3kPoweredBy(12, container));
  column->addSpacing(18);
  QHBoxLayout* buttons = bareRow(column);
  buttons->addStretch(1);
  auto* ok = new ZumbButton({.label = "OK", .onPressed = std::move(close), .height = 44, .minWidth = 104, .footswitch = true});
  ok->setObjectName("t3k-attribution-ok");
  buttons->addWidget(ok);
}

QCoro::Task<void> showT3kAttributionDialog(QWidget* context, T3kAttribution attribution, ProviderContainer* container) {
  // The builder and the close callback capture by value, so neither refers to this function's
  // locals. OK pops the route with true, but the result is dropped: callers learn only that the
  // dialog has ended.
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [attribution, container](ZumbDialogRoute<bool> route) {
    return new T3kDialogFrame(new T3kAttributionDialog(attribution, [route] { route.pop(true); }, container), 460);
  };
  co_await showZumbDialog<bool>(build, context);
}

}  // namespace zumbralo
