// Tone, models and user replies of the web API, read as the client reads a reply, through their
// readers: never a crash, every text valid UTF-8, the slot name in the pedal's font and within
// its limit.
#include <cstdint>
#include <string>

#include <QString>
#include <nlohmann/json.hpp>

#include "zumbralo/t3k/t3k_client.h"
#include "zumbralo/t3k/t3k_models.h"

namespace {
bool validUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdString() == text;
}
void check(bool ok) {
  if (!ok) {
    __builtin_trap();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zumbralo;
  // Read as the client reads a reply: refused past the nesting bound before it is parsed.
  HttpResponse response;
  response.status = 200;
  response.body = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  std::optional<nlohmann::json> body;
  try {
    body = t3kReplyJson(response);
  } catch (const T3kException& e) {
    check(e.kind() == T3kErrorKind::server);
    return 0;
  }
  if (!body) {
    return 0;
  }
  const nlohmann::json& reply = *body;
  const T3kTone tone = T3kTone::fromJson(reply.contains("tone") ? reply["tone"] : reply);
  check(validUtf8(tone.title) && validUtf8(tone.format) && validUtf8(tone.user.name()) && validUtf8(tone.pageUrl()));
  const T3kLicense license = T3kLicense::of(tone.license, tone.pageUrl());
  check(validUtf8(license.label) && validUtf8(license.link));
  std::vector<T3kModel> models;
  const nlohmann::json& list = reply.contains("data") ? reply["data"] : reply;
  if (list.is_array()) {
    for (const nlohmann::json& item : list) {
      models.push_back(T3kModel::fromJson(item));
    }
  }
  for (const QorKind kind : {QorKind::ir, QorKind::clone}) {
    for (const T3kModel& model : t3kFilterModels(tone, models, kind)) {
      check(!model.downloadUrl.empty() && validUtf8(model.name));
      const std::string name = t3kSlotName(tone, model, 16);
      check(!name.empty() && name.size() <= 16 && QorProtocol::fontName(name) == name);
    }
  }
  return 0;
}
