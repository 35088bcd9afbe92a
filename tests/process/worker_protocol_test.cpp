// The deadline as --timeout gives it and as the messages say it.

#include "process/worker_protocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>

namespace framefit {
namespace {

using std::chrono::milliseconds;

TEST(WorkerProtocolTest, SecondsBecomeADeadlineThatARequestCarries) {
  const struct {
    double Seconds;
    std::optional<milliseconds> Deadline;
  } cases[] = {
      {10, milliseconds(10'000)},
      {2.5, milliseconds(2'500)},
      {0.0001, milliseconds(1)},        // rounded up: never 0
      {0.0015, milliseconds(2)},
      {4294967.295, MaxAnalysisTimeout},  // the largest a request carries
      {4294968, MaxAnalysisTimeout},      // one more would wrap to 705 ms
      {1e300, MaxAnalysisTimeout},
      {std::numeric_limits<double>::infinity(), MaxAnalysisTimeout},
      {0, std::nullopt},
      {-1, std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DeadlineFromSeconds(c.Seconds), c.Deadline) << c.Seconds;
  }
  EXPECT_EQ(MaxAnalysisTimeout.count(), 4'294'967'295);
}

TEST(WorkerProtocolTest, DeadlineTextSaysSecondsAsAPersonWould) {
  EXPECT_EQ(DeadlineText(milliseconds(10'000)), "10 seconds");
  EXPECT_EQ(DeadlineText(milliseconds(1'000)), "1 second");
  EXPECT_EQ(DeadlineText(milliseconds(500)), "0.5 seconds");
  EXPECT_EQ(DeadlineText(milliseconds(1)), "0.001 seconds");
  EXPECT_EQ(DeadlineText(milliseconds(2'250)), "2.25 seconds");
  EXPECT_EQ(DeadlineText(milliseconds(123'456'700)), "123456.7 seconds");
  EXPECT_EQ(DeadlineText(MaxAnalysisTimeout), "4294967.295 seconds");
}

// Every deadline a request carries is waited for as it is: 25 days of milliseconds do not fit an
// int, and a wait that wrapped to a negative count would be a wait without end.
TEST(WorkerProtocolTest, WaitsOfAnyLengthKeepTheirLength) {
  using namespace std::chrono_literals;
  const struct {
    std::chrono::nanoseconds Wait;
    time_t Seconds;
    long Nanoseconds;
  } cases[] = {
      {1500ms, 1, 500'000'000},
      {1ns, 0, 1},
      {0ns, 0, 0},
      {-5ms, 0, 0},
      {std::chrono::hours(24 * 25), 2'160'000, 0},
      {MaxAnalysisTimeout + WorkerKillGrace, 4'294'968, 295'000'000},
  };
  for (const auto& c : cases) {
    const timespec wait = WaitTimespec(c.Wait);
    EXPECT_EQ(wait.tv_sec, c.Seconds) << c.Wait.count();
    EXPECT_EQ(wait.tv_nsec, c.Nanoseconds) << c.Wait.count();
  }
}

}  // namespace
}  // namespace framefit
