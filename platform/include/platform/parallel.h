// Running independent pieces of work on several cores. Used only for pure
// computations whose results are then consumed in order, so what a job
// writes never depends on how many cores it had.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

// The cores this process may run on (its affinity mask where the system
// has one), at least 1.
unsigned usable_cores();

// A fixed set of threads for pure work. A pool is owned by whoever makes it
// and lent to the units that use it; it must outlive them all. It is driven
// from one thread: jobs from several users of the same pool take turns.
class WorkerPool {
public:
    // A pool of `threads` threads in all, the caller of parallel_for included.
    explicit WorkerPool(unsigned threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned threads() const { return static_cast<unsigned>(workers_.size()) + 1; }

    // Calls f(i, slot) for every i below n, spread over the pool, and returns
    // when all calls have returned. `slot` (below threads()) tells which
    // thread runs the call, for per-thread scratch space. f must not throw.
    void parallel_for(std::size_t n, std::function<void(std::size_t, unsigned)> f);

    // Starts the same work on the pool's own threads and returns at once;
    // wait() then helps with what is left and returns when all is done. One
    // job at a time: start() waits for the one before. Without worker
    // threads the work is done by wait().
    void start(std::size_t n, std::function<void(std::size_t, unsigned)> f);
    void wait();

private:
    void work(unsigned slot);
    void run_items(unsigned slot);

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::function<void(std::size_t, unsigned)> job_;
    bool active_ = false;
    std::size_t count_ = 0;
    std::size_t next_ = 0;
    std::size_t finished_ = 0;
    unsigned long long generation_ = 0;
    bool stop_ = false;
};

// A two-stage pipeline over a stream of items taken in batches of a fixed
// size: while the pool prepares batch N, the caller consumes batch N - 1.
//
// - prepare(item, slot) turns an item into what consume needs. It may run on
//   any of the pool's threads, in any order, and must touch only its item and
//   the slot's own scratch space (slot < slots()). Without a pool it runs on
//   the caller's thread with slot 0.
// - consume(item) runs on the caller's thread, once per item, in the order
//   the items were pushed, after that item's prepare has returned.
// - An exception thrown by prepare is kept and rethrown, in the item's turn,
//   by the push() or finish() that would consume it; the items before it are
//   consumed first. An exception from consume leaves push() or finish() at
//   once. Either way the pipeline is then only fit to be destroyed.
// - So what is consumed, and in which order, is that of preparing and
//   consuming each item in turn, whatever the pool and its size.
// - push() and finish() are called from one thread; the pool may be shared
//   with other pipelines on that thread (consume may even feed another
//   pipeline on the same pool): their batches take turns on the pool.
// - Destroying the pipeline waits for the batch being prepared and drops
//   the items not yet consumed.
template <class Item>
class BatchPipeline {
public:
    using Prepare = std::function<void(Item&, unsigned slot)>;
    using Consume = std::function<void(Item&)>;

    // Tells, as an item is pushed, how many bytes it holds or will hold once
    // prepared (an estimate from above will do).
    using Weigh = std::function<std::size_t(const Item&)>;

    // `pool` may be null: everything then runs on the caller's thread. A
    // batch holds `batch_size` items, or fewer when `weigh` is given and its
    // items reach `batch_bytes`: then at most about three batches' worth of
    // bytes (and never fewer than three items) are in flight at once.
    BatchPipeline(WorkerPool* pool, std::size_t batch_size, Prepare prepare, Consume consume,
                  std::size_t batch_bytes = 0, Weigh weigh = {})
        : pool_(pool),
          batch_size_(batch_size ? batch_size : 1),
          batch_bytes_(batch_bytes),
          prepare_(std::move(prepare)),
          consume_(std::move(consume)),
          weigh_(std::move(weigh)) {}
    ~BatchPipeline() { wait_prepared(); }
    BatchPipeline(const BatchPipeline&) = delete;
    BatchPipeline& operator=(const BatchPipeline&) = delete;

    // The number of scratch slots prepare may be handed.
    unsigned slots() const { return pool_ ? pool_->threads() : 1; }

    // Adds an item. When it completes a batch, that batch is started on the
    // pool and the batch before it is consumed.
    void push(Item item) {
        if (weigh_) filling_bytes_ += weigh_(item);
        filling_.push_back({std::move(item), nullptr});
        if (filling_.size() < batch_size_ && !(weigh_ && filling_bytes_ >= batch_bytes_)) return;
        filling_bytes_ = 0;
        wait_prepared();
        std::swap(ready_, preparing_);
        std::swap(preparing_, filling_);
        start(preparing_);
        consume(ready_);
    }

    // Prepares and consumes every item pushed so far, in order; pushing may
    // go on afterwards.
    void finish() {
        filling_bytes_ = 0;
        wait_prepared();
        consume(preparing_);
        std::swap(preparing_, filling_);
        start(preparing_);
        wait_prepared();
        consume(preparing_);
    }

private:
    struct Slot {
        Item item;
        std::exception_ptr error;
    };

    void start(std::vector<Slot>& batch) {
        if (batch.empty()) return;
        auto run = [this, &batch](std::size_t i, unsigned slot) {
            try {
                prepare_(batch[i].item, slot);
            } catch (...) {
                batch[i].error = std::current_exception();
            }
        };
        if (!pool_) {
            for (std::size_t i = 0; i < batch.size(); ++i) run(i, 0);
            return;
        }
        pool_->start(batch.size(), run);
        in_flight_ = true;
    }

    void wait_prepared() {
        if (!in_flight_) return;
        pool_->wait();
        in_flight_ = false;
    }

    void consume(std::vector<Slot>& batch) {
        for (Slot& s : batch) {
            if (s.error) std::rethrow_exception(s.error);
            consume_(s.item);
        }
        batch.clear();
    }

    WorkerPool* pool_;
    std::size_t batch_size_;
    std::size_t batch_bytes_;
    Prepare prepare_;
    Consume consume_;
    Weigh weigh_;
    std::size_t filling_bytes_ = 0;  // what the items of filling_ weigh
    std::vector<Slot> filling_;      // pushed, not yet started
    std::vector<Slot> preparing_;    // started on the pool
    std::vector<Slot> ready_;        // prepared, being consumed
    bool in_flight_ = false;         // preparing_ was started on the pool and not yet waited for
};

}  // namespace platform
