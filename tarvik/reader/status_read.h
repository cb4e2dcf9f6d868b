// The PC/SC calls of one card-status read, kept apart from the reader
// object so that they can also run on the begin waiter's thread: while
// another process holds the card, pcsc-lite makes each of them wait. The
// read also brings the connection back after a card was put back (a
// reconnect) or the PC/SC service was restarted (a new context and a
// connection to the same reader), deciding from PC/SC results alone.
#ifndef TARVIK_READER_STATUS_READ_H
#define TARVIK_READER_STATUS_READ_H

#include <PCSC/winscard.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tarvik::reader {

inline constexpr std::size_t kStatusAtrCapacity = 64;
inline constexpr std::size_t kStatusNameSize = 1024;

// A context the status read established. It is released when it dies,
// unless the reader object took it: a read given up on the waiter's thread
// leaves nothing open behind.
class RenewedContext {
public:
    explicit RenewedContext(SCARDCONTEXT context) : context_(context) {}
    ~RenewedContext();
    RenewedContext(const RenewedContext&) = delete;
    RenewedContext& operator=(const RenewedContext&) = delete;
    SCARDCONTEXT take() noexcept;

private:
    const SCARDCONTEXT context_;
    std::atomic<bool> taken_{false};
};

struct StatusCalls {
    // Connect when there is no connection yet; else a status read, and a
    // reconnect when it failed or found the card without a protocol. When
    // that answered that the service is gone: a new context and a connect.
    int32_t first = 0;
    SCARDHANDLE connected = 0;  // the handle a successful connect made
    // Set when the old context is gone with its service: the reader object
    // takes this one, and its card handle is `connected` (0 when the
    // connect failed).
    std::shared_ptr<RenewedContext> renewed{};
    // The status read after a successful first step, and what it gave.
    int32_t again = 0;
    DWORD state = 0;
    DWORD protocol = 0;
    DWORD atr_len = kStatusAtrCapacity;
    std::array<unsigned char, kStatusAtrCapacity> atr{};
    // PC/SC's own name for the reader, from the last successful read.
    bool named = false;
    std::array<char, kStatusNameSize> name{};

    // The card handle after these calls: the one a connect made (none when
    // the context was renewed without one), else the one the read was given.
    SCARDHANDLE card_after(SCARDHANDLE card) const {
        if (connected != 0 || renewed) return connected;
        return card;
    }
};

// A shared connection (T=0 or T=1) to the reader, and the reconnect that
// resets the card; the PC/SC results, narrowed.
int32_t connect_card(SCARDCONTEXT context, const char* reader_name, SCARDHANDLE* card);
int32_t reconnect_card(SCARDHANDLE card);

// An exchange failed because the card was put back or reset under the
// connection (pcsc-lite unsets the protocol when it powers a card it sees
// put back): a reconnect makes the handle serve again.
bool card_changed(int32_t result);
// The PC/SC service is gone (stopped, or restarted under the context):
// only a new context reaches it again.
bool service_lost(int32_t result);

// Touches nothing but PC/SC and the result. reader_name is used to connect
// when card is 0, and when the service came back under a new context.
StatusCalls make_status_calls(SCARDCONTEXT context, SCARDHANDLE card, const char* reader_name);

}  // namespace tarvik::reader

#endif
