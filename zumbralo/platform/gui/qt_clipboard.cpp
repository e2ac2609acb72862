/*
 * Sets the clipboard text and reads it straight back to confirm it.
 */
#include "zumbralo/platform/gui/qt_clipboard.h"

#include <stdexcept>

#include <QClipboard>
#include <QGuiApplication>

namespace zumbralo {

void QtClipboard::setText(const std::string& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) throw std::runtime_error("clipboard: none on this platform");
  const QString value = QString::fromStdString(text);
  clipboard->setText(value);
  // Compares the converted text, so bytes changed by the UTF-8 conversion cause no mismatch.
  if (clipboard->text() != value) throw std::runtime_error("clipboard: the text did not stick");
}

}  // namespace zumbralo
