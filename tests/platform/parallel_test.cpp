#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/parallel.h"

namespace {

struct Item {
    int n = 0;
    long long prepared = -1;  // set by prepare
    int prepare_calls = 0;
    unsigned slot = 0;
};

long long square(int n) { return static_cast<long long>(n) * n; }

std::unique_ptr<platform::WorkerPool> make_pool(unsigned threads) {
    return threads ? std::make_unique<platform::WorkerPool>(threads) : nullptr;
}

}  // namespace

TEST(BatchPipeline, ConsumesEveryItemPreparedOnceAndInPushOrder) {
    struct Case {
        unsigned threads;  // 0: no pool
        std::size_t batch;
        int items;
        int finish_after;  // also finish() after this many pushes (-1: never)
    };
    const Case cases[] = {
        {0, 1, 5, -1}, {0, 4, 0, -1}, {0, 4, 9, 3},       {1, 3, 10, -1},
        {4, 1, 7, 2},  {4, 3, 3, -1}, {4, 16, 1000, 500}, {6, 256, 2000, 257},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("threads " + std::to_string(c.threads) + ", batch " + std::to_string(c.batch) +
                     ", items " + std::to_string(c.items));
        auto pool = make_pool(c.threads);
        std::vector<Item> consumed;
        {
            platform::BatchPipeline<Item> pipe(
                pool.get(), c.batch,
                [](Item& it, unsigned slot) {
                    it.prepared = square(it.n);
                    it.slot = slot;
                    ++it.prepare_calls;
                },
                [&](Item& it) { consumed.push_back(it); });
            EXPECT_EQ(pipe.slots(), c.threads ? c.threads : 1u);
            for (int i = 0; i < c.items; ++i) {
                pipe.push({i});
                if (i + 1 == c.finish_after) {
                    pipe.finish();
                    EXPECT_EQ(consumed.size(), static_cast<std::size_t>(c.finish_after));
                }
            }
            pipe.finish();
        }
        ASSERT_EQ(consumed.size(), static_cast<std::size_t>(c.items));
        for (int i = 0; i < c.items; ++i) {
            EXPECT_EQ(consumed[i].n, i);
            EXPECT_EQ(consumed[i].prepared, square(i));
            EXPECT_EQ(consumed[i].prepare_calls, 1);
            EXPECT_LT(consumed[i].slot, c.threads ? c.threads : 1u);
        }
    }
}

TEST(BatchPipeline, PrepareFailureSurfacesInTheItemsTurn) {
    for (unsigned threads : {0u, 4u}) {
        auto pool = make_pool(threads);
        std::vector<int> consumed;
        platform::BatchPipeline<Item> pipe(
            pool.get(), 4,
            [](Item& it, unsigned) {
                if (it.n == 6) throw std::runtime_error("item 6");
            },
            [&](Item& it) { consumed.push_back(it.n); });
        try {
            for (int i = 0; i < 20; ++i) pipe.push({i});
            pipe.finish();
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "item 6");
        }
        EXPECT_EQ(consumed, (std::vector<int>{0, 1, 2, 3, 4, 5})) << threads;
    }
}

TEST(BatchPipeline, PipelinesSharingAPoolKeepTheirOrder) {
    // The first pipeline's consumer feeds the second, both on one pool, as
    // a job drawing pages into a document that compresses them.
    auto pool = make_pool(5);
    std::vector<long long> out;
    platform::BatchPipeline<Item> second(
        pool.get(), 7, [](Item& it, unsigned) { it.prepared = square(it.n) + 1; },
        [&](Item& it) { out.push_back(it.prepared); });
    platform::BatchPipeline<Item> first(
        pool.get(), 5, [](Item& it, unsigned) { it.prepared = square(it.n); },
        [&](Item& it) { second.push({static_cast<int>(it.prepared % 1000)}); });
    for (int i = 0; i < 500; ++i) first.push({i});
    first.finish();
    second.finish();
    ASSERT_EQ(out.size(), 500u);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(out[i], square(static_cast<int>(square(i) % 1000)) + 1) << i;
}
