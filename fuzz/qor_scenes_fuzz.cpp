// Scene messages of a custom-firmware pedal: the state reply, the scene data reply with its
// blob (under any subcode) and the scene block write the virtual pedal reads. Each parser
// refuses, or gives a value that its builder writes back to the same value; a blob with values
// that are not numbers is refused by the builder, never written.
#include <cstdint>
#include <map>
#include <span>

#include "zumbralo/qor/qor_scenes.h"

namespace {

std::map<int, zumbralo::QorSceneBlock> bySlot(const zumbralo::QorSceneBlocks& blocks) {
  std::map<int, zumbralo::QorSceneBlock> out;
  for (const auto& [slot, block] : blocks) out.emplace(slot, block);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zumbralo;
  const std::span<const std::uint8_t> message(data, size);
  try {
    const QorSceneState state = parseQorSceneState(message);
    if (parseQorSceneState(buildQorSceneStateReply(state)) != state) __builtin_trap();
  } catch (const FormatError&) {
  }
  if (size >= 2) {
    try {
      const QorSceneBlocks blocks = parseQorSceneData(message, data[1]);
      const Bytes blob = buildQorSceneBlob(blocks);
      Bytes reply{0x12, data[1]};
      reply.insert(reply.end(), blob.begin(), blob.end());
      // The builder writes the blocks in slot order, whatever order the blob had them in.
      if (bySlot(parseQorSceneData(reply, data[1])) != bySlot(blocks)) __builtin_trap();
      for (const auto& [slot, block] : blocks) (void)block.toString();
    } catch (const FormatError&) {
    } catch (const ArgumentError&) {
    }
  }
  if (const std::optional<QorSceneBlock> block = parseQorSceneBlockWrite(message)) {
    try {
      const Bytes write = qorSceneBlockWrite(*block);
      const std::optional<QorSceneBlock> again = parseQorSceneBlockWrite(write);
      if (!again || (block->enabled && !(*again == *block))) __builtin_trap();
    } catch (const ArgumentError&) {
    }
  }
  return 0;
}
