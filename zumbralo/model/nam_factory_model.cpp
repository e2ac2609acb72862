/*
 * Decodes base64 text compiled into the program, anew at each call.
 */
#include "zumbralo/model/nam_factory_model.h"

#include <QByteArray>

namespace zumbralo {

namespace {
constexpr const char kBase64[] =
#include "zumbralo/model/nam_factory_model.inc"
    ;
}  // namespace

Bytes namFactoryModel() {
  // Minus one leaves out the literal's closing null.
  const QByteArray bytes = QByteArray::fromBase64(QByteArray(kBase64, sizeof kBase64 - 1));
  return Bytes(bytes.begin(), bytes.end());
}

}  // namespace zumbralo
