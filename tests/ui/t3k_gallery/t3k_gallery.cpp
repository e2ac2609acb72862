// The online model service's brand and the credit of a picked tone for a person to look at: the
// word mark and the short mark at the sizes the dialogs use, "Powered by", avatars with a letter
// and with a picture, the creator-and-licence line; the one-line attribution at 30, 72 and 200
// units, centred in a wide panel and with a long creator name; the attribution dialog.
#include <QBuffer>
#include <QDir>
#include <QPainter>

#include "tests/ui/kit/gallery/gallery_sheet.h"
#include "zumbralo/platform/http_client.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/t3k/t3k_service.h"
#include "zumbralo/ui/t3k/t3k_brand.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/zumb_surface.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// A small portrait: a warm gradient with a lighter disc, as a creator's picture might be.
QByteArray portrait() {
  // A QImage made from a size has undefined pixels, so the gradient must cover the whole of it
  // before anything else is drawn.
  QImage image(64, 64, QImage::Format_ARGB32);
  QPainter p(&image);
  QLinearGradient fill(0, 0, 64, 64);
  fill.setColorAt(0, QColor(0xE0, 0x7A, 0x3A));
  fill.setColorAt(1, QColor(0x7A, 0x2E, 0x8C));
  p.fillRect(image.rect(), fill);
  p.setBrush(QColor(255, 230, 200));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QRectF(20, 12, 24, 24));
  // Reaches from y = 40 to 80 in an image 64 high, so the lower part is cut off and the rest looks
  // like shoulders under the head.
  p.drawEllipse(QRectF(10, 40, 44, 40));
  // Painting has to be finished before the image is read for saving.
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Answers in place of the network. Only a path ending in "/ada.png" gets the portrait; any other
// address gets a 404, which is how the sheets show a picture that fails to load.
QCoro::Task<HttpResult> answer(HttpRequest request) {
  HttpResponse response;
  if (request.url.path().endsWith("/ada.png")) {
    response.status = 200;
    response.body = portrait();
  } else {
    response.status = 404;
  }
  co_return HttpResult(response);
}

std::vector<Override> pictures() {
  return {t3kHttpClientProvider.overrideWithValue(std::make_shared<InProcessHttpClient>(answer))};
}

// The sample credit for the sheets. A different creator or picture can be passed in, and
// std::nullopt stands for a creator without a picture. The slot name is the title cut to ten
// characters: "Plexi Crunch" becomes "Plexi Crun".
T3kAttribution plexi(std::string creator = "Ada Lovelace", std::optional<std::string> avatar = "https://pictures.example.com/ada.png") {
  return T3kAttribution{.toneId = 9001,
                        .toneTitle = "Plexi Crunch",
                        .tonePage = "https://t3k.example.com/tones/9001",
                        .modelName = "Plexi Crunch Standard (high gain)",
                        .creatorName = std::move(creator),
                        .creatorUsername = "ada",
                        .creatorUrl = "https://t3k.example.com/ada",
                        .avatarUrl = std::move(avatar),
                        .license = "cc-by",
                        .format = "nam",
                        .slotName = "Plexi Crun"};
}

struct Sheet : gallery::GallerySheet {
  // The picture override goes into the sheet's own container, so widgets must be given that
  // container to get the prepared answers.
  Sheet(const char* colourway, QSize size) : GallerySheet(size, colourway, new gallery::ShellPage, {24, 20, 24, 20}, pictures()) {}
  bool saveAs(const QString& folder, const QString& name) {
    // Lets a dialog's transition run to its end, so that the picture does not catch it half faded
    // in.
    advance(DialogLayer::transition);
    // The name "brand-graphite" becomes "t3k-brand-graphite.png" in the folder.
    return save(QDir(folder).filePath("t3k-" + name + ".png"));
  }
};

QWidget* plate(QWidget* content, int width) {
  auto* surface = new ZumbSurface(content, {.padding = {18, 16, 18, 16}, .radius = 14, .elevation = 1});
  surface->setFixedWidth(width);
  return surface;
}

QWidget* labelled(const QString& label, QWidget* view) {
  auto* host = new QWidget;
  QVBoxLayout* column = bareColumn(host);
  column->addWidget(keyedText("", label, kitFont(11, 400), inkDimOf));
  column->addSpacing(6);
  // Aligned to the left so that the view keeps its own width; without that the column would
  // stretch it and the size named in the label would not be what is seen.
  column->addWidget(view, 0, Qt::AlignLeft);
  return host;
}

bool drawBrand(const QString& folder, const char* colourway) {
  Sheet s(colourway, {900, 620});
  auto* content = new QWidget;
  QVBoxLayout* column = bareColumn(content);
  column->setSpacing(14);
  auto* marks = new QHBoxLayout;
  marks->setSpacing(24);
  for (double h : {12.0, 18.0, 20.0, 26.0}) marks->addWidget(labelled(QString("word mark %1").arg(h), new T3kWordmark(h)));
  marks->addWidget(labelled("short mark 12", new T3kMark(12)));
  marks->addWidget(labelled("short mark 24", new T3kMark(24)));
  marks->addStretch(1);
  column->addLayout(marks);
  column->addWidget(labelled("Powered by, 13", new T3kPoweredBy(13, &s.container)));
  column->addWidget(labelled("Powered by, 12", new T3kPoweredBy(12, &s.container)));
  auto* avatars = new QHBoxLayout;
  avatars->setSpacing(16);
  avatars->addWidget(labelled("picture 28", new T3kAvatar("Ada", std::string("https://pictures.example.com/ada.png"), 28, &s.container)));
  // The address answers with 404, so this shows what the avatar falls back to when there is a name
  // but no picture.
  avatars->addWidget(labelled("picture fails", new T3kAvatar("bo", std::string("https://pictures.example.com/bo.png"), 28, &s.container)));
  avatars->addWidget(labelled("no name", new T3kAvatar("", std::nullopt, 28, &s.container)));
  // The name starts with a letter that takes two bytes in UTF-8, so the avatar must take a whole
  // character as its initial. fromUtf8 decodes the literal explicitly.
  avatars->addWidget(labelled("é, 14", new T3kAvatar(QString::fromUtf8("émile"), std::nullopt, 14, &s.container)));
  avatars->addWidget(labelled("40", new T3kAvatar("Zed", std::nullopt, 40, &s.container)));
  avatars->addStretch(1);
  column->addLayout(avatars);
  column->addWidget(labelled("creator with a page", new T3kCreatorLicense({.creatorName = "Ada Lovelace",
                                                                           .license = T3kLicense::of("cc-by"),
                                                                           .pictureUrl = "https://pictures.example.com/ada.png",
                                                                           .creatorUrl = "https://t3k.example.com/ada",
                                                                           .container = &s.container})));
  // The licence id is not a known one and there is no creator page, so the line has to do without
  // both.
  column->addWidget(labelled("creator without a page, unknown licence",
                             new T3kCreatorLicense({.creatorName = "bo", .license = T3kLicense::of("house-rules"),
                                                    .container = &s.container})));
  s.column->addWidget(plate(content, 840), 0, Qt::AlignTop | Qt::AlignLeft);
  s.column->addStretch(1);
  return s.saveAs(folder, QString("brand-%1").arg(colourway));
}

// The line is fixed to the given width and set in a box of the same size, so the layout around it
// cannot give it more room than the label says.
QWidget* lineAt(int width, T3kAttribution attribution, bool centred, ProviderContainer* container) {
  auto* line = new T3kAttributionInline(std::move(attribution), 11, centred, container);
  line->setFixedSize(width, 14);
  auto* box = new QWidget;
  box->setFixedSize(width, 14);
  line->setParent(box);
  return box;
}

bool drawInline(const QString& folder, const char* colourway) {
  Sheet s(colourway, {900, 420});
  auto* content = new QWidget;
  QVBoxLayout* column = bareColumn(content);
  column->setSpacing(16);
  // From a width with hardly any room to one that holds more of the credit, to show how the line
  // shortens itself.
  for (int width : {30, 72, 200}) {
    column->addWidget(labelled(QString("%1 units").arg(width), lineAt(width, plexi(), false, &s.container)));
  }
  column->addWidget(labelled("200 units, long creator name",
                             lineAt(200, plexi("Alexandrina Wilhelmina of the Long Names"), false, &s.container)));
  // Wider than the credit needs, so that the centring can be seen; the plate of 560 leaves room
  // for it.
  column->addWidget(labelled("460 units, centred (slot panel)", lineAt(460, plexi(), true, &s.container)));
  column->addWidget(labelled("200 units, picture fails", lineAt(200, plexi("bo", "https://pictures.example.com/bo.png"), false, &s.container)));
  s.column->addWidget(plate(content, 560), 0, Qt::AlignTop | Qt::AlignLeft);
  s.column->addStretch(1);
  return s.saveAs(folder, QString("attribution-inline-%1").arg(colourway));
}

bool drawDialog(const QString& folder, const char* colourway, T3kAttribution attribution, const QString& name) {
  Sheet s(colourway, {900, 640});
  s.advance(10ms);
  // The dialog's task ends only when the dialog is closed, which nobody does here. It is therefore
  // left running while the sheet is saved with the dialog open.
  detach(showT3kAttributionDialog(s.page, std::move(attribution), &s.container));
  return s.saveAs(folder, name);
}

}  // namespace
}  // namespace zumbralo

int main(int argc, char** argv) {
  return zumbralo::gallery::runSheets(argc, argv, [](const QString& folder) {
    using namespace zumbralo;
    bool ok = drawBrand(folder, "graphite");
    // The drawing stands before "&& ok", so it runs even when an earlier sheet failed. The other
    // way round, the first failure would skip every sheet after it.
    ok = drawBrand(folder, "clear-white") && ok;
    ok = drawInline(folder, "graphite") && ok;
    ok = drawInline(folder, "clear-white") && ok;
    ok = drawDialog(folder, "graphite", plexi(), "attribution-dialog") && ok;
    // The hard case for the dialog: a creator name too long for one line and no picture.
    T3kAttribution same = plexi("Alexandrina Wilhelmina Konstantinopoulou-Fairweather of the Very Long Creator Names", std::nullopt);
    // Makes the model's name equal to the tone's title, to show the dialog when the two would say
    // the same thing.
    same.modelName = same.toneTitle;
    same.creatorUrl = std::nullopt;
    ok = drawDialog(folder, "clear-white", same, "attribution-dialog-long-name") && ok;
    return ok;
  });
}
