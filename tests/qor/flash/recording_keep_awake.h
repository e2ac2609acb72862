// The system's sleep control as the flash guard's tests see it: every lookup and every call
// recorded, and lookups that fail while the test says so.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "zumbralo/qor/flash/fw_flash_guard.h"

namespace zumbralo::test_support {

struct KeepAwakeRecord {
  bool available = true;
  int lookups = 0;
  std::vector<std::uint32_t> calls;
};

class RecordingKeepAwake final : public KeepAwake {
 public:
  explicit RecordingKeepAwake(std::shared_ptr<KeepAwakeRecord> record) : record_(std::move(record)) {}
  bool find() override {
    ++record_->lookups;
    return record_->available;
  }
  void setExecutionState(std::uint32_t flags) override { record_->calls.push_back(flags); }

 private:
  std::shared_ptr<KeepAwakeRecord> record_;
};

}  // namespace zumbralo::test_support
