// Texts the pedal and the user hand over: a firmware version text through the edition label and
// the features, a model file's path through the model name. The first two bytes are the second
// capability word's low half, the rest the text. The label always starts "NAM Qor"; a model name
// holds only the pedal's font, at most 30 characters, no blank at either end, and cleaning it again
// changes nothing.
#include <cstdint>
#include <string>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/model/nam_edition.h"
#include "zumbralo/model/nam_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zumbralo;
  fuzz::FuzzInput in(data, size);
  const std::uint32_t caps2 = static_cast<std::uint32_t>(in.byte()) << 8 | in.byte();
  const std::string text = in.restText();

  const std::string label = namEditionLabel(text);
  fuzz::require(label.rfind("NAM Qor", 0) == 0, "the label starts with NAM Qor");
  if (label.size() > 7) fuzz::require(text.find(label.substr(8)) != std::string::npos, "the version as written");
  fuzz::require(!namFxOf(caps2, text) || namEngineOf(caps2, text), "delay and reverb only on the engine");
  fuzz::require(!namIrOf(caps2, text) || namEngineOf(caps2, text), "the cab IR only on the engine");

  const std::string name = namNameOfFile(text);
  fuzz::require(name.size() <= 30, "at most 30 characters");
  fuzz::require(name.empty() || (name.front() != ' ' && name.back() != ' '), "no blank at either end");
  for (const char c : name) fuzz::require(c >= 32 && c <= 126 && c != '"' && c != '`', "the pedal's font");
  fuzz::require(namCleanName(name) == name, "a clean name stays as it is");
  const Bytes field = namNameField(name, 32);
  fuzz::require(field.size() == 32 && field.back() == 0, "a field ends in a zero byte");
  return 0;
}
