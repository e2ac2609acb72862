// The virtual NAM pedals' model store: what it lists and serves, how it takes uploads page by
// page on each firmware image it imitates, its renames, clears, shed reports and theme setting,
// and that a virtual NAM pedal answers the store's messages through it.
#include "zumbralo/qor/demo/nam_mock_store.h"

#include <gtest/gtest.h>

#include "nam_a2r_converter/src/nam3_file.h"
#include "tests/qor/demo/mock_pedal_harness.h"
#include "zumbralo/model/nam_edition.h"
#include "zumbralo/model/nam_factory_model.h"
#include "zumbralo/model/nam_store_messages.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using testing::PedalHarness;
using Replies = std::optional<std::vector<Bytes>>;

// The last byte is the status: 0 for taken, 1 for refused. Status 0 alone does not prove that a
// page was kept, since the m1l image also answers it to pages it turns down.
const Bytes kAck0{0x14, 0x08, 0x00};
const Bytes kAck1{0x14, 0x08, 0x01};
// Follows the ack when a change has taken effect: after the page that completes a pair, and after
// a rename or a clear on an image that allows one. Its absence is how these tests see that nothing
// was committed.
const Bytes kCommit{0x12, 0x1B, 0x03, 0x00};

// An empty optional means the store does not take the message at all, unlike a refusal, which is a
// reply. One message can draw several replies, in the order they go out. The info and its setter
// matter only to the theme setting, so the other tests leave them out.
Replies send(NamMockStore& store, const Bytes& message, std::optional<QorInfo> info = std::nullopt,
             std::function<void(QorInfo)> setInfo = {}) {
  return store.handle(message, info, setInfo);
}

// The DSP page is the first 4096 bytes of a model file and the MCU page is the rest, so a file
// must hold at least 4096 bytes.
Bytes dspOf(const Bytes& file) { return Bytes(file.begin(), file.begin() + 4096); }
Bytes mcuOf(const Bytes& file) { return Bytes(file.begin() + 4096, file.end()); }

// The demo re-cut for the store and renamed, so that it is another model's pages for the store.
Bytes modelFor(NamMockImage image, const std::string& name) {
  // The split must match the image, or the store refuses the pages. An image that describes no
  // store keeps the demo's own split. The new name goes into the file itself, where m1l takes it
  // from.
  Bytes file = namFactoryModel();
  const auto info = namMockStoreInfo(image);
  if (info) file = nam_a2r::resplitNam3(file, info->split);
  return nam_a2r::renameNam3(file, name);
}

// Names come ten to a reply, so the second request starts at slot 11. The result is indexed from
// 0: list(store)[4] is slot 5.
std::vector<NamSlotName> list(NamMockStore& store) {
  std::vector<NamSlotName> all = parseNamNames(send(store, namNamesRequest(1))->at(0));
  const auto second = parseNamNames(send(store, namNamesRequest(11))->at(0));
  all.insert(all.end(), second.begin(), second.end());
  return all;
}

TEST(NamMockStore, AFreshStoreHoldsTheDemoInSlotOne) {
  NamMockStore store(NamMockImage::m1l, namFactoryModel());
  const auto names = list(store);
  ASSERT_EQ(names.size(), 20u);
  EXPECT_EQ(names[0], (NamSlotName{1, true, "NAM A2 demo"}));
  for (int i = 1; i < 20; ++i) EXPECT_EQ(names[static_cast<std::size_t>(i)], (NamSlotName{i + 1, false, "Empty"}));

  Bytes dsp, mcu;
  // Nine chunks, 0 to 8, make up each page. The DSP request and the MCU calls count slots from 1,
  // while the DSP reply parser counts from 0, so slot 1 is checked as 0 there.
  for (int chunk = 0; chunk < 9; ++chunk) {
    const auto [ds, dd] = parseQorSlotReadReply(send(store, namDspReadRequest(1, chunk))->at(0), 0, 0, chunk);
    const auto [ms, md] = parseNamMcuReadReply(send(store, namMcuReadRequest(1, chunk))->at(0), 1, chunk);
    EXPECT_EQ(ds, 0);
    EXPECT_EQ(ms, 0);
    dsp.insert(dsp.end(), dd.begin(), dd.end());
    mcu.insert(mcu.end(), md.begin(), md.end());
  }
  // DSP before MCU is the order of the file, so the joined pages must equal it byte for byte.
  dsp.insert(dsp.end(), mcu.begin(), mcu.end());
  EXPECT_EQ(dsp, namFactoryModel());
  EXPECT_EQ(nam_a2r::parseNam3(namFactoryModel()).fileId, kNamFactoryModelId);
  EXPECT_EQ(nam_a2r::parseNam3(namFactoryModel()).name, kNamFactoryModelName);
  // Status 1 is an empty slot and status 2 a chunk past the last. Slot 2 is empty in both reads,
  // so the chunk range is judged before the slot's content.
  EXPECT_EQ(parseQorSlotReadReply(send(store, namDspReadRequest(2, 0))->at(0), 0, 1, 0).first, 1);
  EXPECT_EQ(parseQorSlotReadReply(send(store, namDspReadRequest(2, 9))->at(0), 0, 1, 9).first, 2);
}

TEST(NamMockStore, AnUploadOnM1lGoesPageByPageAndShowsInTheLink) {
  NamMockStore store(NamMockImage::m1l, namFactoryModel());
  const Bytes file = modelFor(NamMockImage::m1l, "Plexi crunch");
  // The MCU page goes first and draws only an ack, and the DSP page then completes the pair and
  // draws the commit. The name in the message has no effect here: slot 5 ends up with the name
  // inside the file.
  EXPECT_EQ(send(store, namUploadMessage(5, mcuOf(file), "ignored on m1l")), (std::vector<Bytes>{kAck0}));
  EXPECT_EQ(send(store, namUploadMessage(5, dspOf(file), "ignored on m1l")), (std::vector<Bytes>{kAck0, kCommit}));
  const auto status = parseNamLinkStatus(send(store, namLinkStatusRequest())->at(0));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->flags, 8);
  EXPECT_EQ(status->verdict, 0x82);
  EXPECT_EQ(list(store)[4], (NamSlotName{5, true, "Plexi crunch"}));
}

TEST(NamMockStore, RefusedPagesByImage) {
  struct Case {
    const char* what;
    NamMockImage image;
    bool mcuFirst;
    std::optional<std::array<int, 3>> cut;  // none: the store's own split
    int slot;
    // A lone ack, with no commit. m1l answers 0 even to a refused page, so there the verdict alone
    // shows the refusal, while m1j and planA answer 1.
    Bytes ack;
    int verdict;
  };
  const Case cases[] = {
      {"DSP page alone on m1l", NamMockImage::m1l, false, std::nullopt, 3, kAck0, 0xD1},
      {"DSP page alone on m1j", NamMockImage::m1j, false, std::nullopt, 3, kAck1, 0xD1},
      {"planA's cut on m1l", NamMockImage::m1l, true, std::array{11, 14, 20}, 3, kAck0, 0x49},
      {"m1l's cut on planA", NamMockImage::planA, true, std::array{14, 14, 20}, 3, kAck1, 0x49},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NamMockStore store(c.image, namFactoryModel());
    Bytes file = modelFor(c.image, "Other");
    // Cuts the file again after modelFor has fitted it to the image, so the split is what makes
    // the page unacceptable.
    if (c.cut) file = nam_a2r::resplitNam3(file, *c.cut);
    const Bytes page = c.mcuFirst ? mcuOf(file) : dspOf(file);
    EXPECT_EQ(send(store, namUploadMessage(c.slot, page, "Other")), (std::vector<Bytes>{c.ack}));
    EXPECT_EQ(store.verdict(), c.verdict);
    // isPair, name and mcuPage count slots from 0, the messages from 1.
    EXPECT_FALSE(store.isPair(c.slot - 1));
  }

  // planA takes the demo without a new cut, and it names the slot from the message. Of the 19
  // characters sent, 15 are kept.
  NamMockStore planA(NamMockImage::planA, namFactoryModel());
  const Bytes file = namFactoryModel();
  EXPECT_EQ(send(planA, namUploadMessage(3, mcuOf(file), "A name of twenty ch")), (std::vector<Bytes>{kAck0}));
  EXPECT_EQ(send(planA, namUploadMessage(3, dspOf(file), "A name of twenty ch")), (std::vector<Bytes>{kAck0, kCommit}));
  EXPECT_EQ(planA.name(2), "A name of twent");
  EXPECT_TRUE(planA.isPair(2));

  // An invalid model id is refused as an invalid slot.
  Bytes bad = namUploadMessage(3, mcuOf(file), "x");
  // Slot 3 has just taken an upload, so this byte alone causes the refusal.
  bad[6] = 0x14;
  EXPECT_EQ(send(planA, bad), (std::vector<Bytes>{kAck1}));
  EXPECT_EQ(planA.verdict(), 0x69);
}

TEST(NamMockStore, TheDemoSlotStaysInRomButNotOnPlanA) {
  NamMockStore m1l(NamMockImage::m1l, namFactoryModel());
  EXPECT_EQ(send(m1l, namRenameMessage(1, "Mine")), (std::vector<Bytes>{kAck1}));
  EXPECT_EQ(send(m1l, namDeleteMessage(1)), (std::vector<Bytes>{kAck1}));
  const Bytes file = modelFor(NamMockImage::m1l, "Other");
  // On m1l the upload to slot 1 ends with an ack but no commit. The link flags read 4, against 8
  // after a good upload, and the demo keeps its name.
  send(m1l, namUploadMessage(1, mcuOf(file), "Other"));
  EXPECT_EQ(send(m1l, namUploadMessage(1, dspOf(file), "Other")), (std::vector<Bytes>{kAck0}));
  EXPECT_EQ(m1l.linkFlags(), 4);
  EXPECT_EQ(m1l.name(0), "NAM A2 demo");

  NamMockStore planA(NamMockImage::planA, namFactoryModel());
  EXPECT_EQ(send(planA, namRenameMessage(1, "Mine")), (std::vector<Bytes>{kAck0, kCommit}));
  EXPECT_EQ(list(planA)[0], (NamSlotName{1, true, "Mine"}));
  EXPECT_EQ(send(planA, namDeleteMessage(1)), (std::vector<Bytes>{kAck0, kCommit}));
  EXPECT_EQ(list(planA)[0], (NamSlotName{1, false, "Empty"}));
  // The MCU page is still held, but it no longer pairs.
  EXPECT_TRUE(planA.mcuPage(0));
  // Reading goes by the pair, not by the page held, so the slot answers as empty with status 1.
  // For the same reason the rename below is refused.
  EXPECT_EQ(parseNamMcuReadReply(send(planA, namMcuReadRequest(1, 0))->at(0), 1, 0).first, 1);
  EXPECT_EQ(send(planA, namRenameMessage(1, "Gone")), (std::vector<Bytes>{kAck1}));
}

TEST(NamMockStore, ShedReportsFollowThePeriod) {
  NamMockStore store(NamMockImage::m1l, namFactoryModel());
  // Until shedBits is set, the reply does not parse as a shed report.
  EXPECT_FALSE(parseNamShed(send(store, namShedRequest())->at(0)));
  store.shedBits = 7;
  store.shedPeriod = 5;
  // With a period of 5, polls 1 to 5 report 7, polls 6 to 10 report 0 and polls 11 to 15 report 7
  // again. The request made before the bits were set does not shift this count.
  for (int poll = 1; poll <= 15; ++poll) {
    const auto shed = parseNamShed(send(store, namShedRequest())->at(0));
    ASSERT_TRUE(shed);
    EXPECT_EQ(shed->active(), poll <= 5 || poll > 10 ? 7 : 0) << poll;
  }
}

TEST(NamMockStore, StoreDescriptionsAndTheThemeSetting) {
  // The m1i image does answer, but not with a store description. Dereferencing the unique_ptr
  // gives the lvalue that send needs, and the store lives until the end of the statement.
  EXPECT_FALSE(parseNamStoreInfo(*send(*std::make_unique<NamMockStore>(NamMockImage::m1i, namFactoryModel()),
                                       namStoreInfoRequest())->begin()));
  NamMockStore up(NamMockImage::m1iUp, namFactoryModel());
  EXPECT_EQ(parseNamStoreInfo(send(up, namStoreInfoRequest())->at(0)), (NamStoreInfo{{14, 14, 20}, 6, 1}));
  // On an image without link status, 12 29 FE reads as a names page the application does not take.
  EXPECT_EQ(send(up, namLinkStatusRequest())->at(0)[2], 1);

  PedalHarness h(QorMockVariant::namQor);
  const std::optional<QorInfo> info = h.pedal->info();
  const int themes = static_cast<int>(namThemeNamesOf(info).size());
  std::optional<QorInfo> set;
  const auto setInfo = [&](QorInfo next) { set = std::move(next); };
  NamMockStore store(NamMockImage::m1l, namFactoryModel());
  // Theme values run from 0 to themes - 1. The value just past the end gets status 2 and must
  // leave the setter uncalled; the last valid one is acknowledged and handed on through setInfo.
  EXPECT_EQ(send(store, {0x11, 0x2A, 1, static_cast<std::uint8_t>(themes)}, info, setInfo), (std::vector<Bytes>{{0x14, 0x08, 2}}));
  EXPECT_FALSE(set);
  EXPECT_EQ(send(store, {0x11, 0x2A, 1, static_cast<std::uint8_t>(themes - 1)}, info, setInfo), (std::vector<Bytes>{kAck0}));
  ASSERT_TRUE(set);
  EXPECT_EQ(set->setting(1), themes - 1);
  EXPECT_EQ(send(store, {0x11, 0x2A, 5, 1}, info, setInfo), (std::vector<Bytes>{kAck1}));
  // Setting 2 and the two messages below are not the store's to answer, so it returns no reply
  // list, not even a refusal.
  EXPECT_FALSE(send(store, {0x11, 0x2A, 2, 1}, info, setInfo));
  EXPECT_FALSE(send(store, {0x12, 0x1E, 0x09}));
  EXPECT_FALSE(send(store, {0x11, 0x27, 0, 0, 0, 0x0E}));
}

TEST(NamMockStore, AVirtualNamPedalAnswersThroughItsStore) {
  PedalHarness h(QorMockVariant::namQor);
  const auto heard = h.exchange(namNamesRequest(1), 10ms);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(parseNamNames(heard[0].message)[0], (NamSlotName{1, true, "NAM A2 demo"}));

  // The first reply 4 ms after the message, the commit 30 ms after it.
  const Bytes file = modelFor(NamMockImage::m1l, "Through the pedal");
  // The 200 ms window lets the MCU page's replies finish before the timed message goes out.
  h.exchange(namUploadMessage(6, mcuOf(file), "x"), 200ms);
  const Millis sent = h.clock->now();
  const auto replies = h.exchange(namUploadMessage(6, dspOf(file), "x"), 200ms);
  // The checks look at the last two replies, so earlier traffic in the window does no harm. The
  // virtual clock makes the times exact.
  ASSERT_GE(replies.size(), 2u);
  EXPECT_EQ(replies.back().message, kCommit);
  EXPECT_EQ(replies[replies.size() - 2].message, kAck0);
  EXPECT_EQ(replies[replies.size() - 2].at, sent + 4ms);
  EXPECT_EQ(replies.back().at, sent + 30ms);
}

}  // namespace
}  // namespace zumbralo
