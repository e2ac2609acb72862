// The pieces the firmware and app notices are built from, so that every banner of the notice
// pop-ups looks alike: a recessed panel filled with the theme's selection fill, its bold title,
// its body, and a row of buttons that ends at the right and wraps. Every text is plain text:
// much of it comes from the site's feeds.
#pragma once

#include <functional>
#include <vector>

#include <QString>
#include <QWidget>

namespace zumbralo {

class KitText;
class ZumbButton;

// A well holding `content` on the selection fill, its texts in the selection ink.
QWidget* qorNoticePanel(QWidget* content);
// The title: bold, 15 points.
KitText* qorNoticeHeading(const char* key, const QString& text);
// The body: 14 points.
KitText* qorNoticeBody(const char* key, const QString& text);
// A button of a notice; the main action wears the footswitch face.
ZumbButton* qorNoticeButton(const char* key, const QString& label, std::function<void()> onPressed, bool main = false);
// The buttons right-aligned, 8 apart, wrapping onto further rows.
QWidget* qorNoticeButtonRow(const std::vector<QWidget*>& buttons);

}  // namespace zumbralo
