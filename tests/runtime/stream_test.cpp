/*
 * Drives a StreamController from one end and records at the other what a listener hears. An added
 * event has already reached the listener when add returns, so the expectations follow directly,
 * with no event loop in between.
 */
#include "zumbralo/runtime/stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zumbralo {
namespace {

TEST(Stream, ControllerBuffersUntilListenedThenDeliversInOrderAndEnds) {
  StreamController<int> c;
  auto s = c.stream();
  c.add(1);
  c.add(2);
  std::vector<int> got;
  bool done = false;
  // The events 1 and 2 were added before this call and must arrive ahead of 3, which is added
  // after it.
  auto sub = s.listen([&](int v) { got.push_back(v); }, [&] { done = true; });
  c.add(3);
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(done);
  c.close();
  EXPECT_TRUE(done);
  c.add(4);
  EXPECT_EQ(got.size(), 3u);
}

TEST(Stream, IsSingleSubscription) {
  StreamController<int> c;
  auto s = c.stream();
  auto sub = s.listen([](int) {});
  EXPECT_THROW((void)s.listen([](int) {}), std::logic_error);
}

TEST(Stream, TransformEmitsAnyNumberPerEventAndCancelReachesTheSource) {
  StreamController<std::string> c;
  auto words = c.stream().transform<char>([](const std::string& s, const std::function<void(const char&)>& push) {
    for (char ch : s) push(ch);
  });
  std::string got;
  bool done = false;
  auto sub = words.listen([&](char ch) { got += ch; }, [&] { done = true; });
  c.add("ab");
  // An empty string makes the transform push nothing, so one event may become two characters, none
  // or one.
  c.add("");
  c.add("c");
  EXPECT_EQ(got, "abc");
  EXPECT_TRUE(c.hasListener());
  sub.cancel();
  EXPECT_FALSE(c.hasListener());
  c.add("zz");
  c.close();
  EXPECT_EQ(got, "abc");
  EXPECT_FALSE(done) << "a cancelled stream does not report its end";
}

TEST(Stream, MapAndEndPropagate) {
  StreamController<int> c;
  std::vector<std::string> got;
  bool done = false;
  auto sub = c.stream().map([](int v) { return std::to_string(v * 2); }).listen(
      [&](const std::string& s) { got.push_back(s); }, [&] { done = true; });
  c.add(21);
  c.close();
  EXPECT_EQ(got, (std::vector<std::string>{"42"}));
  EXPECT_TRUE(done);
}

TEST(Stream, ListenerMayCancelWhileHandlingAnEvent) {
  StreamController<int> c;
  std::vector<int> got;
  Subscription sub;
  // The handler cancels through a reference to sub, so the first event is added only after listen
  // has returned and sub holds the subscription.
  sub = c.stream().listen([&](int v) {
    got.push_back(v);
    sub.cancel();
  });
  c.add(1);
  c.add(2);
  EXPECT_EQ(got, (std::vector<int>{1}));
}

}  // namespace
}  // namespace zumbralo
