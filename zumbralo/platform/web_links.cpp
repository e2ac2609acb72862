#include "zumbralo/platform/web_links.h"

#include <QDesktopServices>

#include "zumbralo/platform/test_run.h"
#include "zumbralo/platform/web_fetch.h"

namespace zumbralo {

namespace {

bool hasBlankOrControl(const QString& text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u <= 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F) || c.isSpace()) return true;
  }
  return false;
}

}  // namespace

bool isOpenableWebLink(const QUrl& uri) {
  if (!isWebUri(uri)) return false;
  const QByteArray encoded = uri.toEncoded();
  return !hasBlankOrControl(QString::fromLatin1(encoded)) && !hasBlankOrControl(QUrl::fromPercentEncoding(encoded));
}

void openWebLinkWith(const QUrl& uri, const LinkOpener& launch) {
  if (isTestRun() || !isOpenableWebLink(uri) || !launch) return;
  launch(uri);
}

void openQorLink(const QUrl& uri) {
  // The desktop's opener takes the address as one value: on Windows the shell's URL handler, on
  // Linux the desktop's. Its answer is of no use to the user here.
  openWebLinkWith(uri, [](const QUrl& link) { (void)QDesktopServices::openUrl(link); });
}

const StateProvider<LinkOpener> qorOpenLinkProvider("qorOpenLinkProvider", [](Ref&) { return LinkOpener(openQorLink); });

}  // namespace zumbralo
