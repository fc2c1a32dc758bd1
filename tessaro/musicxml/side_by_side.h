#pragma once
// Work on a large score shared between this thread and one more, where the
// machine has a second core.

#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

namespace tessaro::musicxml {

// Runs here() on this thread and there() on one more, when `share` holds
// and there is a second core; else one after the other. Returns when both
// are done. Neither may touch what the other writes. A failure of there()
// is rethrown once here() is done; one of here() comes first.
template <typename Here, typename There>
void RunSideBySide(bool share, Here here, There there) {
    if (!share || std::thread::hardware_concurrency() < 2) {
        here();
        there();
        return;
    }
    std::exception_ptr failure;
    {
        std::jthread other([&] {
            try {
                there();
            } catch (...) {
                failure = std::current_exception();
            }
        });
        here();
    }
    if (failure) std::rethrow_exception(failure);
}

// Calls work(i) once for every i below count, shared as RunSideBySide
// shares. work(i) must touch nothing another index touches. Rethrows the
// failure of the lowest index that failed, the one a loop in order would
// have met first.
template <typename Work>
void ForEachSideBySide(std::size_t count, bool share, Work work) {
    std::vector<std::exception_ptr> failures(count);
    std::atomic<std::size_t> next{0};
    auto take = [&] {
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
            try {
                work(i);
            } catch (...) {
                failures[i] = std::current_exception();
            }
        }
    };
    RunSideBySide(share && count > 1, take, take);
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

// Calls produce(i) once for every i below count, shared as
// ForEachSideBySide shares, and consume(i) on this thread in the order of
// i, each as soon as produce(i) is done: consuming the first results
// overlaps producing the last. produce(i) must touch nothing another index
// or consume touches. Failures are reported as producing all, then
// consuming all in order, would report them: the failure of the lowest
// index that failed to produce, else the first failure to consume; no
// consume(i) follows a failure.
template <typename Produce, typename Consume>
void PipelineSideBySide(std::size_t count, bool share, Produce produce, Consume consume) {
    if (!share || count < 2 || std::thread::hardware_concurrency() < 2) {
        ForEachSideBySide(count, false, produce);
        for (std::size_t i = 0; i < count; ++i) consume(i);
        return;
    }
    std::vector<std::exception_ptr> failures(count);
    const std::unique_ptr<std::atomic<bool>[]> produced(new std::atomic<bool>[count]);
    for (std::size_t i = 0; i < count; ++i) produced[i].store(false, std::memory_order_relaxed);
    std::atomic<std::size_t> next{0};
    // Produces the next unclaimed index; false when none is left.
    auto produceOne = [&] {
        const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
        if (i >= count) return false;
        try {
            produce(i);
        } catch (...) {
            failures[i] = std::current_exception();
        }
        produced[i].store(true, std::memory_order_release);
        produced[i].notify_one();
        return true;
    };
    std::exception_ptr consumeFailure;
    {
        std::jthread other([&] {
            while (produceOne()) {
            }
        });
        // Consume in order; produce while the next result is not ready.
        // After a failure the rest is still produced, to find the lowest.
        bool stopped = false;
        for (std::size_t c = 0; c < count; ++c) {
            while (!produced[c].load(std::memory_order_acquire))
                if (!produceOne()) produced[c].wait(false, std::memory_order_acquire);
            stopped = stopped || failures[c];
            if (stopped) continue;
            try {
                consume(c);
            } catch (...) {
                consumeFailure = std::current_exception();
                stopped = true;
            }
        }
    }
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
    if (consumeFailure) std::rethrow_exception(consumeFailure);
}

}  // namespace tessaro::musicxml
