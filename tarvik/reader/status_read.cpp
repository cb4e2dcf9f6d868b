#include "tarvik/reader/status_read.h"

#include <cstring>

#include "tarvik/reader/process_life.h"
#include "tarvik/reader/pcsc_result.h"

namespace tarvik::reader {

namespace {

int32_t read_status(SCARDHANDLE card, StatusCalls& calls) {
    char name[kStatusNameSize] = {};
    DWORD name_length = kStatusNameSize;
    calls.atr_len = kStatusAtrCapacity;
    const int32_t result = narrow(
        SCardStatus(card, name, &name_length, &calls.state, &calls.protocol, calls.atr.data(), &calls.atr_len));
    if (result == kSuccess) {
        calls.named = true;
        calls.name.fill('\0');
        std::memcpy(calls.name.data(), name, strnlen(name, kStatusNameSize - 1));
    }
    return result;
}

// A card in the reader that the connection sees with no protocol was
// powered up again behind it: pcscd saw the card put back only after the
// connection had been reconnected to it. Exchanges fail until the next
// reconnect.
bool card_without_protocol(const StatusCalls& calls) {
    constexpr int kPresent = 2;  // present, swallowed, powered, negotiable, specific
    return card_state_value(calls.state) >= kPresent && calls.protocol == SCARD_PROTOCOL_UNDEFINED;
}

// A new context for the service that came back, and a connection to the
// same reader in it; the connect's result, or the failure to establish
// (the old context is then kept, and the failure it gave).
int32_t renew_context(const char* reader_name, int32_t failure, StatusCalls& calls) {
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS) return failure;
    calls.renewed = std::make_shared<RenewedContext>(context);
    const int32_t connected = connect_card(context, reader_name, &calls.connected);
    if (connected != kSuccess) calls.connected = 0;
    return connected;
}

constexpr DWORD kBothProtocols = SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1;

}  // namespace

RenewedContext::~RenewedContext() {
    if (!taken_.load() && !pcsc_exiting()) SCardReleaseContext(context_);
}

SCARDCONTEXT RenewedContext::take() noexcept {
    taken_.store(true);
    return context_;
}

int32_t connect_card(SCARDCONTEXT context, const char* reader_name, SCARDHANDLE* card) {
    DWORD protocol = 0;
    return narrow(SCardConnect(context, reader_name, SCARD_SHARE_SHARED, kBothProtocols, card, &protocol));
}

int32_t reconnect_card(SCARDHANDLE card) {
    DWORD protocol = 0;
    return narrow(SCardReconnect(card, SCARD_SHARE_SHARED, kBothProtocols, SCARD_RESET_CARD, &protocol));
}

bool card_changed(int32_t result) {
    return result == narrow(SCARD_W_REMOVED_CARD) || result == narrow(SCARD_W_RESET_CARD) ||
           result == narrow(SCARD_E_PROTO_MISMATCH);
}

bool service_lost(int32_t result) {
    return result == narrow(SCARD_E_NO_SERVICE) || result == narrow(SCARD_E_SERVICE_STOPPED);
}

StatusCalls make_status_calls(SCARDCONTEXT context, SCARDHANDLE card, const char* reader_name) {
    StatusCalls calls;
    if (pcsc_exiting()) {
        calls.first = narrow(SCARD_E_NO_SERVICE);
        return calls;
    }
    if (card == 0) {
        calls.first = connect_card(context, reader_name, &calls.connected);
        if (calls.first != kSuccess) calls.connected = 0;
    } else {
        calls.first = read_status(card, calls);
        if (calls.first != kSuccess || card_without_protocol(calls)) calls.first = reconnect_card(card);
    }
    if (service_lost(calls.first)) calls.first = renew_context(reader_name, calls.first, calls);
    if (calls.first == kSuccess) calls.again = read_status(calls.card_after(card), calls);
    return calls;
}

}  // namespace tarvik::reader
