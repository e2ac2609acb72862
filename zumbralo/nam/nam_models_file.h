// The models backup file: the models of a NAM edition pedal's store, each as its whole 8192-byte
// NAM3 file, in one JSON text, so that they can go back into the same slots later, also on
// another pedal. The reader checks every entry on its own and reports what it skipped.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QDateTime>

#include "zumbralo/protocol/bytes.h"

namespace zumbralo {

struct NamBackupSlot {
  int slot = 0;
  std::string name;
  Bytes nam3;
  bool operator==(const NamBackupSlot&) const = default;
};

struct NamBackupRead {
  std::vector<NamBackupSlot> models;
  // One line per entry skipped, or the one reason the file is not usable.
  std::vector<std::string> problems;
};

// `firmware` is the pedal's version text, none when not known; `now` is the time of writing.
// Each model's NAM3 file must read (its file id goes into the entry): a nam_a2r::Nam3Error
// otherwise.
std::string namBackupEncode(const std::vector<NamBackupSlot>& models, const std::optional<std::string>& firmware,
                            const QDateTime& now = QDateTime::currentDateTimeUtc());
// Never throws: what cannot be used is a problem.
NamBackupRead namBackupDecode(const std::string& text);

// "helvaran-nam-models-20240506-1004.nammodels.json" for the local time `now`.
std::string namBackupFileName(const QDateTime& now = QDateTime::currentDateTime());

}  // namespace zumbralo
