#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/parallel.h"
#include "platform/per_thread.h"

// Every index of a job is called once, on a slot below threads(), by the
// time wait() returns; a job started while one runs starts only once that
// one is done, so the jobs of a pool take turns.
TEST(WorkerPool, CallsEveryIndexOnceOnItsSlotsAndJobsTakeTurns) {
    struct Case {
        unsigned threads;
        std::size_t n;
    };
    const Case cases[] = {{1, 5}, {2, 0}, {2, 1}, {4, 7}, {8, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE("threads " + std::to_string(c.threads) + ", n " + std::to_string(c.n));
        platform::WorkerPool pool(c.threads);
        EXPECT_EQ(pool.threads(), c.threads);
        std::vector<std::atomic<int>> first(c.n);
        std::vector<std::atomic<int>> second(c.n);
        std::vector<unsigned> slots(c.n, ~0u);  // each written by the one call of its index
        std::atomic<int> early{0};              // calls of the second job before the first was done
        pool.start(c.n, [&](std::size_t i, unsigned slot) {
            first[i].fetch_add(1);
            slots[i] = slot;
        });
        pool.start(c.n, [&](std::size_t i, unsigned) {
            for (const auto& f : first) {
                if (f.load() != 1) early.fetch_add(1);
            }
            second[i].fetch_add(1);
        });
        pool.wait();
        pool.wait();  // nothing left: returns at once
        EXPECT_EQ(early.load(), 0);
        for (std::size_t i = 0; i < c.n; ++i) {
            EXPECT_EQ(first[i].load(), 1) << i;
            EXPECT_EQ(second[i].load(), 1) << i;
            EXPECT_LT(slots[i], c.threads) << i;
        }
    }
}

namespace {

// Counts the objects alive, and holds heap memory as real scratch does.
struct Scratch {
    static inline std::atomic<int> alive{0};
    std::vector<int> data = std::vector<int>(1000, 7);
    Scratch() { ++alive; }
    ~Scratch() { --alive; }
};

}  // namespace

// Each thread gets its own object on first use, the same one on every use
// after, and it is destroyed, with what it holds, when the thread ends.
TEST(PerThread, OneObjectAThreadGoneWithItsThread) {
    platform::PerThread<Scratch> scratch;
    Scratch* mine = &scratch.get();
    EXPECT_EQ(&scratch.get(), mine);
    EXPECT_EQ(Scratch::alive.load(), 1);
    std::vector<Scratch*> theirs(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < theirs.size(); ++i) {
        threads.emplace_back([&, i] {
            theirs[i] = &scratch.get();
            EXPECT_EQ(&scratch.get(), theirs[i]);
            EXPECT_EQ(theirs[i]->data.size(), 1000u);
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(Scratch::alive.load(), 1);  // the threads' went with them; this one's stays
    for (Scratch* s : theirs) EXPECT_NE(s, mine);
}
