#include "tarvik/reader/card_thread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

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

    bool run(const std::shared_ptr<CardCall>& call, CardClock::time_point deadline) {
        auto entry = std::make_shared<Entry>(Entry{call});
        std::unique_lock lock(mutex_);
        if (stopped_) return false;
        ensure_thread();
        queue_.push_back(entry);
        lock.unlock();
        wake_.notify_one();
        lock.lock();
        if (done_.wait_until(lock, deadline, [&] { return entry->finished; })) return entry->ran;
        entry->abandoned = true;
        return false;
    }

    void stop(CardClock::time_point deadline) {
        std::unique_lock lock(mutex_);
        stopped_ = true;
        done_.wait_until(lock, deadline, [&] { return !busy_; });
    }

private:
    // The thread runs this library's code for the rest of the process, so
    // the library stays loaded whatever the host unloads.
    void ensure_thread() {
        if (started_) return;
        started_ = true;
        kit::platform::keep_module_loaded(reinterpret_cast<const void*>(&run_on_card_thread));
        std::thread([this] { serve(); }).detach();
    }

    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !queue_.empty(); });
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
    bool started_ = false;
    bool busy_ = false;
    bool stopped_ = false;
};

// Never destroyed: the thread waits on it until the process ends.
CardThread* g_thread = nullptr;
CardThread* g_inherited_threads = nullptr;

CardThread& card_thread() {
    if (!g_thread) g_thread = new CardThread;
    return *g_thread;
}

}  // namespace

bool run_on_card_thread(const std::shared_ptr<CardCall>& call, CardClock::time_point deadline) {
    return card_thread().run(call, deadline);
}

void stop_card_thread(CardClock::time_point deadline) noexcept {
    if (g_thread) g_thread->stop(deadline);
}

void forget_inherited_card_thread() noexcept {
    if (g_thread == nullptr) return;
    g_thread->inherited = g_inherited_threads;
    g_inherited_threads = g_thread;
    g_thread = nullptr;
}

}  // namespace tarvik::reader
