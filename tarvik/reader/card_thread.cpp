#include "tarvik/reader/card_thread.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/dynamic_library.h"

namespace tarvik::reader {

namespace {

// A call in the thread's queue; guarded by the thread's mutex.
struct Entry {
    std::shared_ptr<CardCall> call;
    bool finished = false;
    bool ran = false;
    bool abandoned = false;
};

class CardThread {
public:
    // In a child: the threads of the processes it descends from, never used
    // again but kept reachable, so that leak checkers do not count them lost.
    CardThread* inherited = nullptr;

    // False when the call did not run before deadline; a kept call runs
    // all the same, later.
    bool run(const std::shared_ptr<CardCall>& call, CardClock::time_point deadline, bool kept = false) {
        auto entry = std::make_shared<Entry>(Entry{call});
        std::unique_lock lock(mutex_);
        if (stopped_) return false;
        ensure_thread();
        queue_.push_back(entry);
        lock.unlock();
        wake_.notify_one();
        lock.lock();
        if (done_.wait_until(lock, deadline, [&] { return entry->finished; })) return entry->ran;
        if (kept) return true;
        entry->abandoned = true;
        lock.unlock();
        // The call may still be inside pcsc-lite when the host unloads the
        // library: its code must stay.
        kit::platform::keep_module_loaded(reinterpret_cast<const void*>(&run_on_card_thread));
        return false;
    }

    // At exit, or at an unload (no call is waited for then): the thread
    // ends once it is in no call, and is joined.
    bool stop(CardClock::time_point deadline) {
        std::unique_lock lock(mutex_);
        stopped_ = true;
        if (!done_.wait_until(lock, deadline, [&] { return !busy_; })) return false;
        quit_ = true;
        lock.unlock();
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
        return true;
    }

private:
    void ensure_thread() {
        if (!thread_.joinable()) thread_ = std::thread([this] { serve(); });
    }

    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !queue_.empty() || quit_; });
            if (queue_.empty()) return;
            const auto entry = queue_.front();
            queue_.pop_front();
            if (!entry->abandoned && !stopped_) run_entry(*entry, lock);
            entry->finished = true;
            lock.unlock();
            done_.notify_all();
            lock.lock();
        }
    }

    // The calls themselves run without the mutex: they may wait for seconds.
    void run_entry(Entry& entry, std::unique_lock<std::mutex>& lock) {
        busy_ = true;
        lock.unlock();
        entry.call->run();
        lock.lock();
        entry.ran = true;
        if (entry.abandoned && !stopped_) {
            lock.unlock();
            entry.call->undo();
            lock.lock();
        }
        busy_ = false;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<std::shared_ptr<Entry>> queue_;
    std::thread thread_;
    bool busy_ = false;
    bool stopped_ = false;
    bool quit_ = false;
};

// Destroyed only once its thread has ended: a thread given up on may wait
// on it until the process ends, and a child's inherited one holds a thread
// the child does not have.
CardThread* g_thread = nullptr;
CardThread* g_inherited_threads = nullptr;
// Set by the exit step: no call runs on the card thread any more.
std::atomic<bool> g_stopped{false};

CardThread& card_thread() {
    if (!g_thread) g_thread = new CardThread;
    return *g_thread;
}

}  // namespace

bool run_on_card_thread(const std::shared_ptr<CardCall>& call, CardClock::time_point deadline) {
    return !g_stopped.load(std::memory_order_acquire) && card_thread().run(call, deadline);
}

void release_on_card_thread(const std::shared_ptr<CardCall>& call, CardClock::time_point deadline) {
    if (g_stopped.load(std::memory_order_acquire) || !card_thread().run(call, deadline, true)) call->run();
}

bool stop_card_thread(CardClock::time_point deadline) noexcept {
    g_stopped.store(true, std::memory_order_release);
    if (g_thread == nullptr) return true;
    if (!g_thread->stop(deadline)) return false;
    delete std::exchange(g_thread, nullptr);
    return true;
}

void forget_inherited_card_thread() noexcept {
    if (g_thread == nullptr) return;
    g_thread->inherited = g_inherited_threads;
    g_inherited_threads = g_thread;
    g_thread = nullptr;
}

}  // namespace tarvik::reader
