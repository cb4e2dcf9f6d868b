// libtarvik.so is assembled from the archives of tarvik/reader, tarvik/engine
// and tarvik/faces; loading it builds nothing (all state is made on first use)
// but says what a forked child forgets before its first call, and what the
// process's exit waits for.
#include <openssl/crypto.h>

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
// neither.
void exit_step() noexcept { tarvik::reader::stop_using_pcsc(tarvik::reader::holder_deadline()); }

__attribute__((constructor)) void tarvik_attach() {
    kit::forget_inherited_state_with(forget_inherited);
    // OpenSSL registers its exit code when first initialised: before ours,
    // so that it runs after it.
    OPENSSL_init_crypto(0, nullptr);
    std::atexit(exit_step);
}

}  // namespace
