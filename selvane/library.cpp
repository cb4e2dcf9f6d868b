// libselvane.so is assembled from the selvane_core archive; its exports are
// listed in include/selvane.h and selvane.map. Loading it loads and binds
// libtarvik.so; a failed binding leaves every slot empty, so the exports
// answer their failure codes instead of the load failing.
#include <chrono>
#include <cstdlib>

#include "platform/kit_trace.h"
#include "platform/export_guard.h"
#include "platform/library_lock.h"
#include "selvane/tarvik_binding.h"

namespace {

// Once exit() has started, the calls in progress are waited for (as long as
// a wait for a held card lasts), so that they are out before tarvik's exit
// step waits for its own.
void calls_have_returned() noexcept {}

void exit_step() noexcept {
    kit::run_locked_until(std::chrono::steady_clock::now() + std::chrono::seconds(10), calls_have_returned);
}

// Out of memory while binding is traced; the host still loads.
__attribute__((constructor)) void selvane_attach() try {
    if (const int result = selvane::load_tarvik(); result != selvane::kTarvikLoaded)
        kit::trace(ORVEL_ERR, "selvane_attach", "tarvik not bound (%d)", result);
    // After tarvik's, so it runs first: selvane's calls end before tarvik's exit step waits.
    std::atexit(exit_step);
} catch (...) {
    kit::export_failure(__func__, 0);
}

// Under the lock: a thread calling in while the process exits never reads
// the table half cleared.
__attribute__((destructor)) void selvane_detach() {
    const kit::LibraryCall call;
    selvane::unload_tarvik();
}

}  // namespace
