#include "platform/library_lock.h"

#include <pthread.h>

#include <time.h>

#include <atomic>

namespace kit {

namespace {

pthread_mutex_t g_lock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
// Counts the forks this process descends from; changed only in the child
// handler, read under the lock.
unsigned g_generation = 0;
unsigned g_generation_seen = 0;
std::atomic<ForgetInherited> g_forget{nullptr};

// The child's one thread may find the lock held by a thread it does not
// have; nothing the lock guards is used before the first call forgets it.
void renew_in_child() noexcept {
    pthread_mutex_t fresh = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
    g_lock = fresh;
    ++g_generation;
}

[[maybe_unused]] const bool g_registered = pthread_atfork(nullptr, nullptr, renew_in_child) == 0;

}  // namespace

LibraryCall::LibraryCall() noexcept {
    pthread_mutex_lock(&g_lock);
    if (g_generation_seen != g_generation) {
        g_generation_seen = g_generation;
        if (const ForgetInherited forget = g_forget.load(std::memory_order_acquire)) forget();
    }
}

LibraryCall::~LibraryCall() { pthread_mutex_unlock(&g_lock); }

namespace {

// pthread_mutex_timedlock counts on the realtime clock: the deadline is
// carried over to it.
bool lock_until(std::chrono::steady_clock::time_point deadline) noexcept {
    const auto left = deadline - std::chrono::steady_clock::now();
    const auto until_real =
        std::chrono::system_clock::now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(left);
    const auto since_epoch = until_real.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
    timespec until{};
    until.tv_sec = static_cast<time_t>(seconds.count());
    until.tv_nsec = static_cast<long>(std::chrono::nanoseconds(since_epoch - seconds).count());
    return pthread_mutex_timedlock(&g_lock, &until) == 0;
}

}  // namespace

bool run_locked_until(std::chrono::steady_clock::time_point deadline, void (*work)() noexcept) noexcept {
    if (!lock_until(deadline)) return false;
    work();
    pthread_mutex_unlock(&g_lock);
    return true;
}

void forget_inherited_state_with(ForgetInherited forget) noexcept { g_forget.store(forget, std::memory_order_release); }

}  // namespace kit
