// libtarvik.so is assembled from the archives of tarvik/reader, tarvik/engine
// and tarvik/faces; loading it builds nothing (all state is made on first use)
// but says what a forked child forgets before its first call, and what the
// process's exit waits for.
#include <openssl/crypto.h>

#include <cstdlib>

#include "platform/library_lock.h"
#include "tarvik/faces/face_state.h"
#include "tarvik/reader/process_life.h"

namespace {

// The child's own reads start from nothing of its parent's: no connection,
// no card thread, no card data.
void forget_inherited() noexcept {
    tarvik::reader::forget_inherited();
    clear_card_cache();
}

__attribute__((constructor)) void tarvik_attach() {
    kit::forget_inherited_state_with(forget_inherited);
    // OpenSSL registers its exit code when first initialised: before ours,
    // so that it runs after it.
    OPENSSL_init_crypto(0, nullptr);
    std::atexit(tarvik::reader::exit_step);
}

// At an unload while the process goes on, and at exit before pcsc-lite's
// own exit code. A library kept loaded never runs this.
__attribute__((destructor)) void tarvik_detach() { tarvik::reader::release_at_unload(); }

}  // namespace
