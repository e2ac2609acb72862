/*
 * Checks the open and save file windows through a fake whose answers are queued beforehand and
 * whose files live in memory. Two helpers run the coroutines to their end and turn the result into
 * plain values. The tests then look at what the caller got, what the windows were asked to show
 * and what was written.
 */
#include <gtest/gtest.h>

#include "zumbralo/platform/fake_file_windows.h"
#include "zumbralo/runtime/task_utils.h"

using namespace zumbralo;

namespace {

// The fake's windows answer at once, so the work has ended when detach returns.
std::optional<PickedFile> pick(FakeFileWindows& windows, std::vector<std::string> extensions) {
  std::optional<PickedFile> out;
  detach([](FakeFileWindows& w, std::vector<std::string> e, std::optional<PickedFile>& o) -> QCoro::Task<void> {
    o = co_await w.pickOneFile("Import preset", e);
  }(windows, std::move(extensions), out));
  return out;
}

// A path means saved and an error text means failed; with neither, the user cancelled.
struct SaveOutcome {
  std::optional<std::string> path;
  std::string error;
};

SaveOutcome save(FakeFileWindows& windows, Bytes bytes, std::string name, std::vector<std::string> extensions) {
  SaveOutcome out;
  detach([](FakeFileWindows& w, Bytes b, std::string n, std::vector<std::string> e, SaveOutcome& o) -> QCoro::Task<void> {
    try {
      // Exceptions are caught inside the coroutine and kept as text, so a test can compare the
      // message after detach returns.
      o.path = co_await w.saveBytesFile(b, "Export preset", n, e);
    } catch (const std::exception& error) {
      o.error = error.what();
    }
  }(windows, std::move(bytes), std::move(name), std::move(extensions), out));
  return out;
}

}  // namespace

TEST(FileWindows, OpenWindowReadsTheChosenFileWhole) {
  FakeFileWindows windows;
  windows.scriptPick("/home/u/presets/Lead.PRST", Bytes{1, 2, 3});
  const auto picked = pick(windows, {"json", "prst"});
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->bytes, (Bytes{1, 2, 3}));
  // The name is the last part of the path with its case kept.
  EXPECT_EQ(picked->name, "Lead.PRST");
  ASSERT_EQ(windows.openWindows.size(), 1u);
  EXPECT_EQ(windows.openWindows[0].title, "Import preset");
  EXPECT_EQ(windows.openWindows[0].typeLabel, "Files (*.json,*.prst)");
  EXPECT_EQ(windows.openWindows[0].typePatterns, "*.json;*.prst");

  // Cancelled, and a file that cannot be read: none, not an error.
  EXPECT_FALSE(pick(windows, {"json"}));
  // Only the answer is queued, with no contents behind the path, so the read fails after the
  // choice.
  windows.openAnswers.push_back("C:\\gone.json");
  EXPECT_FALSE(pick(windows, {"json"}));
  // An empty file is still a file.
  windows.scriptPick("C:\\empty.json", Bytes{});
  const auto empty = pick(windows, {"json"});
  ASSERT_TRUE(empty);
  // A backslash separates folders as well as a slash does.
  EXPECT_EQ(empty->name, "empty.json");
}

TEST(FileWindows, SaveWindowWritesOrStaysSilent) {
  FakeFileWindows windows;
  // The old content is longer than the new, so writing over it without truncating would leave 98
  // old bytes behind.
  windows.files["/tmp/a.json"] = Bytes(100, 7);
  windows.saveAnswers.push_back("/tmp/a.json");
  const SaveOutcome saved = save(windows, Bytes{'{', '}'}, "a.json", {"json"});
  EXPECT_EQ(saved.path, "/tmp/a.json");
  EXPECT_EQ(windows.files["/tmp/a.json"], (Bytes{'{', '}'}));  // the whole content replaced
  EXPECT_EQ(windows.saveWindows[0].suggestedName, "a.json");

  windows.files.clear();
  // The only queued answer was used above, so this window is cancelled and must write nothing.
  const SaveOutcome cancelled = save(windows, Bytes{1}, "b.json", {});
  EXPECT_FALSE(cancelled.path);
  EXPECT_TRUE(cancelled.error.empty());
  EXPECT_TRUE(windows.files.empty());
  // An empty extension list means no filter.
  EXPECT_EQ(windows.saveWindows[1].typeLabel, "All Files (*.*)");

  windows.saveAnswers.push_back("/ro/c.json");
  windows.writeError = "disk full";
  EXPECT_EQ(save(windows, Bytes{1}, "c.json", {"json"}).error, "disk full");
}

TEST(FileWindows, ASuggestedNameWithAPathCharacterIsRefusedBeforeAnyWindow) {
  FakeFileWindows windows;
  for (const std::string name : {"A:B.json", "a/b.json", "a\\b", "a<b", "a>b", "a|b", "a?b", "a*b", "a\"b"}) {
    // An answer is ready, so a name that slipped through would open a window and write a file,
    // which the checks after the loop would notice.
    windows.saveAnswers.push_back("/tmp/x.json");
    const SaveOutcome out = save(windows, Bytes{1}, name, {"json"});
    EXPECT_EQ(out.error, "illegal file name: " + name);
    // The refused save leaves its answer in the queue; without clearing, answers would pile up and
    // reach the later save.
    windows.saveAnswers.clear();
  }
  EXPECT_TRUE(windows.saveWindows.empty());
  EXPECT_TRUE(windows.files.empty());

  windows.saveAnswers.push_back("/tmp/long.json");
  (void)save(windows, Bytes{1}, std::string(300, 'x'), {});
  // Long names are cut to 259 characters, not refused.
  EXPECT_EQ(windows.saveWindows.at(0).suggestedName, std::string(259, 'x'));
  std::string accents;
  for (int i = 0; i < 300; ++i) accents += "é";
  // The limit counts characters and not bytes: each "é" takes two bytes in UTF-8, so 518 remain. A
  // cut at 259 bytes would split one in half.
  EXPECT_EQ(checkedSuggestedName(accents).size(), 259u * 2);
}
