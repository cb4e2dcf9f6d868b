#include "tarvik/reader/process_life.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <PCSC/winscard.h>

#include "platform/dynamic_library.h"
#include "platform/kit_trace.h"
#include "platform/library_lock.h"
#include "tarvik/reader/card_thread.h"
#include "tarvik/reader/card_turns.h"
#include "tarvik/reader/hcl.h"

namespace tarvik::reader {

namespace {

// Long enough for a loaded machine to start a thread and reach the daemon.
constexpr auto kTrialWait = std::chrono::seconds(2);

// Shared with the trial's thread, which may outlive every wait for it: one
// that did not answer in time is never freed.
struct Trial {
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
};

// Set in a child until its first PC/SC use has been tried.
bool g_untried = false;
// A trial that has not answered: PC/SC is not used while there is one.
Trial* g_pending = nullptr;
// A parent's trial still waiting, kept reachable: its thread is not here.
Trial* g_inherited_trial = nullptr;
// Set by the exit step; read by threads that do not hold the lock.
std::atomic<bool> g_exiting{false};
// No thread of the kit is inside pcsc-lite once the exit step has run.
bool g_pcsc_left = false;

void mark_exiting() noexcept { g_exiting.store(true, std::memory_order_release); }

void run_trial(Trial* trial) {
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) == SCARD_S_SUCCESS)
        SCardReleaseContext(context);
    {
        const std::lock_guard lock(trial->mutex);
        trial->done = true;
    }
    trial->done_changed.notify_all();
}

bool finished_within(Trial& trial, std::chrono::milliseconds wait) {
    std::unique_lock lock(trial.mutex);
    return trial.done_changed.wait_for(lock, wait, [&] { return trial.done; });
}

// The first PC/SC use of a child, on a thread of its own. The thread may
// outlive the wait and run after the host has unloaded the library: the
// library stays loaded from here on.
bool try_pcsc_in_child() {
    kit::platform::keep_module_loaded(reinterpret_cast<const void*>(&run_trial));
    auto trial = std::make_unique<Trial>();
    std::thread thread(run_trial, trial.get());
    if (finished_within(*trial, kTrialWait)) {
        // Joined, so that no thread is still ending when the child exits.
        thread.join();
        return true;
    }
    thread.detach();
    g_pending = trial.release();
    kit::trace("pcsc_usable", "%s",
             "PC/SC does not answer in this forked child: its lock was held at the fork");
    return false;
}

}  // namespace

void forget_inherited() noexcept {
    HCL_forget_inherited();
    forget_inherited_card_thread();
    close_turn_file();
    if (g_pending) g_inherited_trial = std::exchange(g_pending, nullptr);
    g_untried = true;
}

bool pcsc_exiting() noexcept { return g_exiting.load(std::memory_order_acquire); }

void exit_step() noexcept {
    static std::atomic_flag ran = ATOMIC_FLAG_INIT;
    if (ran.test_and_set()) return;
    const CardClock::time_point deadline = holder_deadline();
    // Set under the lock, so that no call sees it change midway; past the
    // deadline a call still running is left to itself.
    if (!kit::run_locked_until(deadline, mark_exiting)) mark_exiting();
    g_pcsc_left = stop_card_thread(deadline);
}

void release_at_unload() noexcept {
    exit_step();
    if (!g_pcsc_left) return;
    kit::run_locked_until(holder_deadline(), HCL_release_connection);
    close_turn_file();
}

bool pcsc_usable() {
    if (pcsc_exiting()) return false;
    if (g_untried) {
        g_untried = false;
        return try_pcsc_in_child();
    }
    // A trial that answers late was only slow.
    if (g_pending && !finished_within(*g_pending, std::chrono::milliseconds(0))) return false;
    delete std::exchange(g_pending, nullptr);
    return true;
}

}  // namespace tarvik::reader
