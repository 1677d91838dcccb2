#include "workflow/SectionLock.h"

#include <gtest/gtest.h>

#include <future>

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
    std::promise<void> entered;
    auto waiter = std::async(std::launch::async, [&] {
        lock.enter();
        entered.set_value();
        lock.leave();
    });
    lock.leave();
    entered.get_future().get();
    waiter.get();
    EXPECT_TRUE(freeForAnotherThread(lock));
}

}  // namespace
}  // namespace linkhaul
