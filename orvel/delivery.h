// How a line or hex dump reaches the output, all under the trace lock: the
// hook's phase 1, the bytes, the hook's phase 2. A file or descriptor with
// the default writer gets the bytes in one write() after the rotation
// check; a host's writer gets each piece. So lines reach a writer whole, one
// thread at a time, in order, and never after the call that replaced the
// writer has returned. A line or dump traced from inside the writer or hook
// is held and delivered, the same way, once the one being delivered is
// finished.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace orvel {

// The bytes of a line or of a whole dump, and where each piece ends.
struct Pieces {
    std::string_view bytes;
    std::span<const std::size_t> ends;
};

// Lock held. Writes the entry, written with these options, to the current
// output: the writer (none: only the hook runs) and the hook around it. May
// throw std::bad_alloc when it is called from inside a writer or hook.
void deliver(unsigned options, Pieces pieces);

}  // namespace orvel
