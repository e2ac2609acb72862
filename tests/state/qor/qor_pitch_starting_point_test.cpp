// A pitch model's starting point written value by value: in the stored order, each after the one
// before, twice when picked twice, and never onto another model or another preset.
#include "zumbralo/state/qor/qor_pitch_starting_point.h"

#include <gtest/gtest.h>

#include "zumbralo/runtime/completer.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/preset_state.h"

namespace zumbralo {
namespace {

// Values are compared exactly, which holds because 0.5, 12.0 and 1.0 have exact binary forms.
struct Write {
  int block;
  std::int64_t parameter;
  double value;
  bool operator==(const Write&) const = default;
};

// The result is stored only when the task has finished, so an empty out means it is still waiting.
// The variable behind out must outlive the detached task.
QCoro::Task<void> runInto(QCoro::Task<int> task, std::optional<int>& out) { out = co_await std::move(task); }

class QorPitchStartingPointTest : public ::testing::Test {
 protected:
  QorPitchStartingPointTest() {
    SelectedEffects selected;
    // Block 6 holds the same effect id as point.fxId below; without that match nothing would be
    // written.
    selected.set(6, 651);
    container.set(currentSelectedEffectsProvider, selected);
    container.set(currentPresetProvider, std::optional<PresetRef>(PresetRef{PresetBank::user, 3}));
    point.name = "Octave up";
    point.fxId = 651;
    // The parameter ids have gaps, so a writer that passed the position in the list instead of the
    // id would show up.
    point.values = {{0, Number(0.5)}, {2, Number(12.0)}, {4, Number(1.0)}};
  }
  // Each write waits until the test lets it finish.
  QorParameterWrite held() {
    // The lambda is no coroutine itself; it hands its arguments to a static one. A coroutine
    // lambda would read its capture from the closure object, which may be gone by the time it
    // resumes, whereas parameters are kept in the coroutine's own frame.
    return [this](int block, std::int64_t parameter, double value) -> QCoro::Task<void> {
      return heldWrite(this, block, parameter, value);
    };
  }
  static QCoro::Task<void> heldWrite(QorPitchStartingPointTest* self, int block, std::int64_t parameter, double value) {
    // Recorded before the wait, so writes lists what has been started, not what has finished.
    self->writes.push_back({block, parameter, value});
    Completer<void> gate;
    self->gates.push_back(gate);
    co_await gate;
  }
  void release() {
    // The list is emptied before any gate opens, because completing one may resume the task at
    // once and push the gate of the next write. Looping over gates itself would then walk a vector
    // that is growing. This way one release() finishes one write.
    std::vector<Completer<void>> open = std::exchange(gates, {});
    for (Completer<void>& g : open) g.complete();
  }

  ProviderContainer container;
  QorPitchStartingPoint point;
  std::vector<Write> writes;
  std::vector<Completer<void>> gates;
};

TEST_F(QorPitchStartingPointTest, ValuesGoOneAfterAnotherInTheirOrderAndAgainWhenPickedAgain) {
  std::optional<int> done;
  detach(runInto(qorApplyPitchStartingPoint(container, 6, point, held()), done));
  EXPECT_EQ(writes, (std::vector<Write>{{6, 0, 0.5}})) << "the next waits for the first";
  release();
  release();
  // Two releases have finished two writes and started the third, which still holds the task back.
  EXPECT_FALSE(done);
  release();
  EXPECT_EQ(done, 3);
  EXPECT_EQ(writes, (std::vector<Write>{{6, 0, 0.5}, {6, 2, 12.0}, {6, 4, 1.0}}));

  writes.clear();
  std::optional<int> again;
  detach(runInto(qorApplyPitchStartingPoint(container, 6, point, held()), again));
  release();
  release();
  release();
  EXPECT_EQ(again, 3) << "the same point twice sets its values twice";
}

TEST_F(QorPitchStartingPointTest, AnotherModelOrPresetMeanwhileStopsTheRest) {
  struct Case {
    const char* what;
    std::function<void(ProviderContainer&)> change;
  };
  // Each change happens while the first write is held. That write still counts once released,
  // hence a result of 1, and the second is not started.
  for (const Case& c : {Case{"another FX2 model",
                             [](ProviderContainer& k) {
                               SelectedEffects s;
                               s.set(6, 652);
                               k.set(currentSelectedEffectsProvider, s);
                             }},
                        Case{"another preset",
                             [](ProviderContainer& k) {
                               k.set(currentPresetProvider, std::optional<PresetRef>(PresetRef{PresetBank::user, 4}));
                             }},
                        Case{"a preset loading", [](ProviderContainer& k) { k.set(presetLoadingProvider, true); }}}) {
    SCOPED_TRACE(c.what);
    ProviderContainer fresh;
    SelectedEffects selected;
    selected.set(6, 651);
    fresh.set(currentSelectedEffectsProvider, selected);
    // The fixture's list is shared by the cases, while each case has its own container.
    writes.clear();
    std::optional<int> done;
    detach(runInto(qorApplyPitchStartingPoint(fresh, 6, point, held()), done));
    c.change(fresh);
    release();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(writes.size(), 1u);
  }
  SelectedEffects other;
  other.set(6, 700);
  container.set(currentSelectedEffectsProvider, other);
  std::optional<int> none;
  // No release() is needed: the model is checked before the first write, so the task ends at once
  // with 0.
  detach(runInto(qorApplyPitchStartingPoint(container, 6, point, held()), none));
  EXPECT_EQ(none, 0) << "a point of another model writes nothing";
}

}  // namespace
}  // namespace zumbralo
