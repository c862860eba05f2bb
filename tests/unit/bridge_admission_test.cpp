// Who makes room for a newcomer when the bridge's slots are all taken, on a clock the test
// sets: the connection idle the longest among those that never asked or have been idle past
// the bound; never one with a request in flight.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/admission.h"

namespace velmora::bridge {
namespace {

using namespace std::chrono_literals;
using Clock = Admission::Clock;

class Slots : public ::testing::Test {
 protected:
  Clock::time_point at(std::chrono::seconds s) const { return Clock::time_point() + 1h + s; }

  // Admits `name` at second `s`: its id, and the name of the one that made room ("" for
  // none, "refused" when nobody could).
  std::pair<uint64_t, std::string> admit(const std::string& name, std::chrono::seconds s) {
    auto admitted = slots.admit(at(s), [this, name] { closed.push_back(name); });
    if (!admitted) return {0, "refused"};
    size_t before = closed.size();
    if (admitted->evicted) admitted->evicted();
    return {admitted->id, closed.size() > before ? closed.back() : ""};
  }

  Admission slots{3, 60s};
  std::vector<std::string> closed;
};

TEST_F(Slots, NewcomersTakeTheSlotOfTheLongestIdleThatMayGo) {
  auto [a, a_made_room] = admit("a", 0s);
  EXPECT_EQ(a_made_room + admit("b", 1s).second + admit("c", 2s).second, "");
  // a asked and was answered at 10 s; b and c never asked.
  slots.request_started(a);
  slots.request_finished(a, at(10s));

  struct Step {
    const char* name;
    std::chrono::seconds when;
    std::string made_room;
  } steps[] = {
      {"d", 20s, "b"},  // the oldest that never asked, not a, which asked within the bound
      {"e", 21s, "c"},
      {"f", 22s, "d"},  // a newcomer that never asked goes next
      {"g", 75s, "a"},  // a, idle since 10 s, is past the bound and idle the longest
  };
  for (const auto& s : steps) EXPECT_EQ(admit(s.name, s.when).second, s.made_room) << s.name;
  EXPECT_EQ(slots.size(), 3u);
}

TEST_F(Slots, ARequestInFlightKeepsItsSlotHoweverOld) {
  uint64_t a = admit("a", 0s).first, b = admit("b", 1s).first, c = admit("c", 2s).first;
  for (uint64_t id : {a, b, c}) slots.request_started(id);
  EXPECT_EQ(admit("d", 3600s).second, "refused");

  // Answered within the bound: still no room. Past it: the longest idle goes.
  slots.request_finished(b, at(3600s));
  slots.request_finished(c, at(3601s));
  EXPECT_EQ(admit("d", 3620s).second, "refused");
  EXPECT_EQ(admit("d", 3661s).second, "b");
  EXPECT_EQ(admit("e", 3662s).second, "c");
  EXPECT_EQ(admit("f", 99999s).second, "d");  // a is still busy
  EXPECT_EQ(closed, (std::vector<std::string>{"b", "c", "d"}));
}

TEST_F(Slots, ALeavingConnectionFreesItsSlotOnce) {
  uint64_t a = admit("a", 0s).first, b = admit("b", 1s).first;
  admit("c", 2s);
  EXPECT_EQ(admit("d", 3s).second, "a");
  slots.leave(a);  // its task ends after it was closed: the newcomer keeps the slot
  EXPECT_EQ(slots.size(), 3u);
  slots.leave(b);
  EXPECT_EQ(slots.size(), 2u);
  EXPECT_EQ(admit("e", 4s).second, "");
  slots.request_started(a);  // calls for a connection that is gone change nothing
  slots.request_finished(a, at(5s));
  EXPECT_EQ(admit("f", 5s).second, "c");
}

}  // namespace
}  // namespace velmora::bridge
