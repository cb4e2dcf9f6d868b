// libtarvik.so is assembled from the archives of tarvik/reader, tarvik/engine
// and tarvik/faces; loading it builds nothing (all state is made on first use)
// but says what a forked child forgets before its first call, and what the
// process's exit waits for.
#include <openssl/crypto.h>

#include <atomic>
#include <cstdlib>

#include "platform/library_lock.h"
#include "tarvik/faces/face_state.h"
#include "tarvik/reader/card_thread.h"
#include "tarvik/reader/hcl.h"
#include "tarvik/reader/pcsc_availability.h"

namespace {

// The child's own reads start from nothing of its parent's: no connection,
// no begin in flight, no card data.
void forget_inherited() noexcept {
    HCL_forget_inherited();
    clear_card_cache();
}

// Once exit() has started, no thread of the kit is inside pcsc-lite or
// OpenSSL when their own exit code runs: the calls in progress, and the card
// thread's, are waited for (within the holder bound), and later calls use
// neither. Runs once, from whichever comes first of the atexit handler and
// the destructor: a library linked with the program runs its destructors
// before the handlers it registered itself.
bool g_pcsc_left = false;

void exit_step() noexcept {
    static std::atomic_flag ran = ATOMIC_FLAG_INIT;
    if (ran.test_and_set()) return;
    g_pcsc_left = tarvik::reader::stop_using_pcsc(tarvik::reader::holder_deadline());
}

__attribute__((constructor)) void tarvik_attach() {
    kit::forget_inherited_state_with(forget_inherited);
    // OpenSSL registers its exit code when first initialised: before ours,
    // so that it runs after it.
    OPENSSL_init_crypto(0, nullptr);
    std::atexit(exit_step);
}

// At an unload while the process goes on, and at exit before pcsc-lite's
// own exit code: the reader's connection is released, unless a thread of
// the kit is still inside pcsc-lite or holds the library's lock. A library
// kept loaded never runs this.
__attribute__((destructor)) void tarvik_detach() {
    exit_step();
    if (g_pcsc_left) kit::run_locked_until(tarvik::reader::holder_deadline(), HCL_release_connection);
}

}  // namespace
