// The one lock wait loop, fed a script of tries and a waiter that records
// what it was asked to say.
#include <gtest/gtest.h>

#include <vector>

#include "store/lock_wait.h"

namespace {

struct scripted_waiter : lock_waiter {
  std::vector<std::pair<long, bool>> said;
  std::vector<wait_step> steps;  // one a pause, `again` once they run out
  size_t pauses = 0;
  void say_waiting(long other, bool first) override { said.emplace_back(other, first); }
  wait_step pause() override { return pauses < steps.size() ? steps[pauses++] : (++pauses, wait_step::again); }
};

// Each try takes the next holder from `holders`: -1 takes the lock, -2 stops.
auto scripted(const std::vector<long>& holders, size_t& tries) {
  return [&holders, &tries](long& other) {
    long h = holders[tries++];
    if (h == -1) return lock_attempt::taken;
    if (h == -2) return lock_attempt::stop;
    other = h;
    return lock_attempt::busy;
  };
}

TEST(LockWait, SaysEachNewHolderOnceAndEndsAsTheTryOrTheWaiterSays) {
  struct row {
    const char* name;
    std::vector<long> holders;
    std::vector<wait_step> steps;
    wait_result result;
    std::vector<std::pair<long, bool>> said;
    long holder;
  };
  const auto again = wait_step::again;
  const row rows[] = {
      {"taken at once", {-1}, {}, wait_result::taken, {}, -7},  // no holder found
      {"taken after a wait", {7, 7, 9, 9, -1}, {}, wait_result::taken, {{7, true}, {9, false}}, 9},
      {"a holder not known is said too", {0, 0, 4, 0, -1}, {}, wait_result::taken,
       {{0, true}, {4, false}, {0, false}}, 0},
      {"stopped by a try", {5, -2}, {}, wait_result::stopped, {{5, true}}, 5},
      {"given up", {5, 5}, {again, wait_step::gave_up}, wait_result::gave_up, {{5, true}}, 5},
      {"timed out", {5, 6}, {again, wait_step::timed_out}, wait_result::timed_out, {{5, true}, {6, false}}, 6},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    scripted_waiter waiter;
    waiter.steps = r.steps;
    size_t tries = 0;
    long holder = -7;
    EXPECT_EQ(wait_for_lock(scripted(r.holders, tries), &waiter, holder), r.result);
    EXPECT_EQ(tries, r.holders.size());
    EXPECT_EQ(waiter.said, r.said);
    EXPECT_EQ(holder, r.holder);
  }
}

TEST(LockWait, WithoutAWaiterTheFirstBusyTryEndsIt) {
  const std::vector<long> holders = {12, -1};
  size_t tries = 0;
  long holder = 0;
  EXPECT_EQ(wait_for_lock(scripted(holders, tries), nullptr, holder), wait_result::busy);
  EXPECT_EQ(tries, 1u);
  EXPECT_EQ(holder, 12);
}

}  // namespace
