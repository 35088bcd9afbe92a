#include "measure/row_scheduler.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "measure/size_search.h"

namespace framefit {
namespace {

// The state the threads share, guarded by Mutex (the counted calls too).
struct Rounds {
  const std::vector<FrameSize>& Sizes;
  std::size_t Recommended;
  double TargetKbps;
  const RowBudget& Budget;
  const RowMeasure& Measure;
  const RowCount& Counted;
  std::atomic<bool>& Abort;

  std::mutex Mutex{};
  std::condition_variable Wake{};
  std::vector<std::optional<MeasuredSize>> Rows = std::vector<std::optional<MeasuredSize>>(Sizes.size());
  std::deque<std::size_t> Queued{};
  std::size_t Running = 0;
  std::uint64_t Held = 0;  // the budget's bytes of the rows running
  bool Searched = false;
  std::exception_ptr Failure{};
  std::uint32_t Done = 0;
  std::uint32_t Total = 0;

  void PlanRound() {
    std::vector<std::size_t> next = NextRowsToMeasure(Rows, Recommended, TargetKbps);
    std::stable_sort(next.begin(), next.end(), [&](std::size_t a, std::size_t b) {
      return std::int64_t{Sizes[a].Width} * Sizes[a].Height > std::int64_t{Sizes[b].Width} * Sizes[b].Height;
    });
    Queued.insert(Queued.end(), next.begin(), next.end());
    Total += static_cast<std::uint32_t>(next.size());
    Searched = next.empty();
  }

  std::uint64_t BytesOf(std::size_t row) const { return Budget.Bytes > 0 ? Budget.RowBytes(row) : 0; }

  // Whether the next row may start now.
  bool NextFits() const { return Running == 0 || Held + BytesOf(Queued.front()) <= Budget.Bytes; }

  // One thread's share: rows off the queue until the search is done or a row failed.
  void Work() {
    std::unique_lock lock(Mutex);
    for (;;) {
      Wake.wait(lock, [&] { return Failure || (Queued.empty() ? Searched : NextFits()); });
      if (Failure || Queued.empty()) return;
      const std::size_t row = Queued.front();
      Queued.pop_front();
      ++Running;
      const std::uint64_t bytes = BytesOf(row);
      Held += bytes;
      lock.unlock();
      try {
        MeasuredSize measured = Measure(row);
        lock.lock();
        Rows[row] = measured;
        --Running;
        Held -= bytes;
        ++Done;
        // Planned before the count goes out, so that its total already counts the next round.
        if (Queued.empty() && Running == 0) PlanRound();
        if (Counted) Counted(Done, Total, Rows);
      } catch (...) {
        if (!lock.owns_lock()) lock.lock();
        if (!Failure) Failure = std::current_exception();
        Abort = true;
      }
      Wake.notify_all();
    }
  }
};

}  // namespace

std::vector<std::optional<MeasuredSize>> MeasureRowsOfSearch(const std::vector<FrameSize>& sizes,
                                                             std::size_t recommended, double target_kbps,
                                                             std::size_t threads, const RowBudget& budget,
                                                             const RowMeasure& measure, const RowCount& counted,
                                                             std::atomic<bool>& abort) {
  Rounds rounds{sizes, recommended, target_kbps, budget, measure, counted, abort};
  rounds.PlanRound();
  if (counted) counted(0, rounds.Total, rounds.Rows);
  std::vector<std::thread> workers;
  try {
    for (std::size_t i = 1; i < threads; ++i) workers.emplace_back([&rounds] { rounds.Work(); });
  } catch (const std::system_error&) {
    // No memory or process left for another thread: the rows go to those there are.
  }
  rounds.Work();
  for (std::thread& worker : workers) worker.join();
  if (rounds.Failure) std::rethrow_exception(rounds.Failure);
  return std::move(rounds.Rows);
}

}  // namespace framefit
