// The virtual pedal behind a wire that counts the stock messages (preset selects among them) the
// app sends it, for the tests that check when a backup makes the pedal change presets.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/qor/demo/mock_qor_pedal.h"
#include "zumbralo/qor/qor_wire.h"

namespace zumbralo::testing {

class StockCountingWire final : public QorWire {
 public:
  explicit StockCountingWire(std::shared_ptr<MockQorPedal> pedal) : pedal_(std::move(pedal)) {}
  Broadcast<Bytes>& messages() override { return pedal_->messages(); }
  QCoro::Task<void> sendFrame(std::string frame) override {
    if (const auto m = QorProtocol::appMessageOfFrame(frame); m && !m->empty() && (*m)[0] == 0xF0) ++stockSent;
    return pedal_->sendFrame(std::move(frame));
  }
  bool isMock() const override { return true; }
  int stockSent = 0;

 protected:
  QCoro::Task<void> runExclusive(std::function<QCoro::Task<void>()> section) override { co_await section(); }

 private:
  std::shared_ptr<MockQorPedal> pedal_;
};

}  // namespace zumbralo::testing
