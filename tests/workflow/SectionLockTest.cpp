#include "workflow/SectionLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace linkhaul {
namespace {

// Whether another thread could take the lock right now.
bool freeForAnotherThread(SectionLock& lock) {
    return std::async(std::launch::async,
                      [&] {
                          const bool entered = lock.tryEnter();
                          if (entered)
                              lock.leave();
                          return entered;
                      })
        .get();
}

TEST(SectionLock, EachEnterIsUndoneByOneLeave) {
    SectionLock lock;
    lock.enter();
    lock.enter();
    EXPECT_TRUE(lock.tryEnter());  // the holder enters again at once
    EXPECT_FALSE(freeForAnotherThread(lock));
    lock.leave();
    lock.leave();
    EXPECT_FALSE(freeForAnotherThread(lock)) << "one level is still held";
    lock.leave();
    EXPECT_TRUE(freeForAnotherThread(lock));
}

TEST(SectionLock, AnotherThreadWaitsForTheLastLeave) {
    SectionLock lock;
    lock.enter();
    lock.enter();
    std::promise<void> trying;
    std::atomic<bool> entered{false};
    auto waiter = std::async(std::launch::async, [&] {
        trying.set_value();
        lock.enter();
        entered = true;
        lock.leave();
    });
    trying.get_future().wait();
    // The waiter is at the lock; as long as one level is held it stays out.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered);
    lock.leave();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered) << "one level is still held";
    lock.leave();
    waiter.get();
    EXPECT_TRUE(entered);
    EXPECT_TRUE(freeForAnotherThread(lock));
}

}  // namespace
}  // namespace linkhaul
