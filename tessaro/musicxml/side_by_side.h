#pragma once
// Work on a large score shared between this thread and one more, where the
// machine has a second core.

#include <atomic>
#include <cstddef>
#include <exception>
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

}  // namespace tessaro::musicxml
