#include "delivery.h"

#include "rotation.h"
#include "trace_state.h"

#include <algorithm>
#include <string>
#include <vector>

namespace orvel {

namespace {

// A line or dump traced from inside a writer or hook, kept until the entry
// being delivered is finished.
struct HeldEntry {
    unsigned options;
    std::string bytes;
    std::vector<std::size_t> ends;
};

// The entries held while one is delivered; null when none is. Only the
// thread that holds the lock delivers, so a nested call finds it set.
std::vector<HeldEntry>* held_entries = nullptr;

void call_hook(int phase) {
    if (trace_state.hook != nullptr) trace_state.hook(trace_state.fd.load(std::memory_order_relaxed), phase);
}

// A writer that replaces itself (by __settracer, say) gets no piece once
// that call has returned.
void write_pieces(orvel_writer_fn writer, Pieces pieces) {
    std::size_t start = 0;
    for (const std::size_t end : pieces.ends) {
        if (trace_state.writer != writer) return;
        writer(trace_state.fd.load(std::memory_order_relaxed), pieces.bytes.data() + start,
               static_cast<unsigned>(end - start));
        start = end;
    }
}

// Rotation check, then the bytes with one write() to the descriptor that is
// current after it.
void write_to_file(unsigned options, std::string_view bytes) {
    const RotationHold rotation(options);
    const int fd = trace_state.fd.load(std::memory_order_relaxed);
    // Only a dump of hundreds of megabytes needs more than one call.
    constexpr std::size_t kMaxCall = std::size_t{1} << 30;
    for (std::size_t at = 0; at < bytes.size(); at += kMaxCall) {
        const std::size_t length = std::min(kMaxCall, bytes.size() - at);
        default_writer(fd, bytes.data() + at, static_cast<unsigned>(length));
    }
}

void deliver_one(unsigned options, Pieces pieces) {
    call_hook(1);
    const orvel_writer_fn writer = trace_state.writer;
    if (writer == default_writer) {
        if (!pieces.bytes.empty()) write_to_file(options, pieces.bytes);
    } else if (writer != nullptr) {
        write_pieces(writer, pieces);
    }
    call_hook(2);
}

// Sets held_entries for its lifetime.
class Holding {
public:
    explicit Holding(std::vector<HeldEntry>& entries) noexcept { held_entries = &entries; }
    ~Holding() { held_entries = nullptr; }
    Holding(const Holding&) = delete;
    Holding& operator=(const Holding&) = delete;
};

}  // namespace

void deliver(unsigned options, Pieces pieces) {
    if (held_entries != nullptr) {
        held_entries->push_back({options, std::string(pieces.bytes), {pieces.ends.begin(), pieces.ends.end()}});
        return;
    }
    std::vector<HeldEntry> held;
    const Holding holding(held);
    deliver_one(options, pieces);
    // Entries held meanwhile may hold more in turn: they follow in order.
    for (std::size_t i = 0; i < held.size(); ++i) {
        const HeldEntry entry = std::move(held[i]);
        deliver_one(entry.options, {entry.bytes, entry.ends});
    }
}

}  // namespace orvel
