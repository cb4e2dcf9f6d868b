#include "tarvik/reader/pcsc_common.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/kit_trace.h"
#include "platform/markup_text.h"
#include "platform/secret_wipe.h"
#include "platform/sleep.h"
#include "tarvik/reader/card_thread.h"
#include "tarvik/reader/card_turns.h"
#include "tarvik/reader/outside_interfaces.h"
#include "tarvik/reader/pcsc_result.h"
#include "tarvik/reader/process_life.h"
#include "tarvik/reader/status_read.h"
#include "tarvik/reader/sync_omnikey.h"

using tarvik::reader::card_removed;
using tarvik::reader::CardClock;
using tarvik::reader::kSuccess;
using tarvik::reader::narrow;
using tarvik::reader::StatusCalls;

namespace tarvik::reader {

// What one begin on the card thread gave.
struct BeginOutcome {
    // The status read made first, when one was asked for; no begin was
    // made when it failed.
    std::optional<StatusCalls> status;
    bool begun = false;
    int32_t result = 0;  // the begin's PC/SC result (narrowed)
};

}  // namespace tarvik::reader

using tarvik::reader::BeginOutcome;

namespace {

constexpr int kRetryWaitMs = 250;
constexpr int kSle4418 = 4418;


// Releases a listing context and the list PC/SC allocated for it.
struct ListingContext {
    SCARDCONTEXT context = 0;
    char* list = nullptr;
    bool established = false;
    ~ListingContext() {
        if (list) SCardFreeMemory(context, list);
        if (established) SCardReleaseContext(context);
    }
};

std::string format_reader_list(int mode, const char* list) {
    std::string text;
    if (mode == 1) text = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><PCSC_Get_devices>";
    for (const char* name = list; *name; name += std::strlen(name) + 1) {
        if (mode == 1) {
            text.append("<reader>");
            kit::platform::append_xml_escaped(text, name);
            text.append("</reader>");
        } else
            text.append(name).append("\n");
    }
    if (mode == 1) text += "</PCSC_Get_devices>";
    return text;
}

using ReaderName = std::array<char, Pcsc_Common::kReaderNameSize>;

// Nobody takes what a begin given up got: the card is let go, and a
// connection its status read made is closed.
void undo_begin(SCARDHANDLE card, const BeginOutcome& outcome, int turn_fd) {
    if (outcome.status) card = outcome.status->card_after(card);
    if (outcome.begun && outcome.result == kSuccess) {
        SCardEndTransaction(card, SCARD_LEAVE_CARD);
        tarvik::reader::let_go_card(turn_fd);
    }
    if (outcome.status && outcome.status->connected != 0) SCardDisconnect(outcome.status->connected, SCARD_LEAVE_CARD);
}

// The card as far as the kit's other processes go, then (when asked) its
// status, then the begin; the kit's hold is kept only with the card.
BeginOutcome status_then_begin(SCARDCONTEXT context, SCARDHANDLE card, const ReaderName& name, bool with_status,
                               int turn_fd) {
    tarvik::reader::hold_card(turn_fd);
    BeginOutcome outcome;
    if (with_status) {
        outcome.status = tarvik::reader::make_status_calls(context, card, name.data());
        if (outcome.status->first == kSuccess) card = outcome.status->card_after(card);
    }
    if (!outcome.status || outcome.status->first == kSuccess) {
        outcome.begun = true;
        outcome.result =
            tarvik::reader::pcsc_exiting() ? narrow(SCARD_E_NO_SERVICE) : narrow(SCardBeginTransaction(card));
    }
    if (!outcome.begun || outcome.result != kSuccess) tarvik::reader::let_go_card(turn_fd);
    return outcome;
}

// Every call that may wait for another process's hold: within the holder
// bound, on the card thread, and unless this process holds the card, after
// the turns of the kit's processes that wait for it, saying meanwhile that
// this one waits.
template <typename Result, typename Work, typename Undo>
std::optional<Result> when_card_free(CardClock::time_point deadline, int turn_fd, bool held, Work work, Undo undo) {
    const tarvik::reader::CardTurn turn(held ? -1 : turn_fd, deadline);
    return tarvik::reader::on_card_thread<Result>(deadline, std::move(work), std::move(undo));
}

bool status_says_absent(int32_t result) {
    return result == narrow(SCARD_E_READER_UNAVAILABLE) || card_removed(result);
}

}  // namespace

Pcsc_Common::~Pcsc_Common() { delete sync_omnikey; }

int Pcsc_Common::getReaders(int mode, char* text) {
    constexpr const char* kName = "Pcsc_Common::getReaders";
    kit::trace(kName, "%s", kName);
    if (!text) return narrow(SCARD_E_INVALID_PARAMETER);
    if (!tarvik::reader::pcsc_usable()) return narrow(SCARD_E_NO_SERVICE);
    ListingContext listing;
    const int32_t established = narrow(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &listing.context));
    if (established != kSuccess) {
        kit::trace(kName, "ERROR in Pcsc_Common::getReaders() while calling SCardEstablishContext(). Error code: %d",
                   established);
        return established;
    }
    listing.established = true;
    DWORD length = SCARD_AUTOALLOCATE;
    const int32_t listed =
        narrow(SCardListReaders(listing.context, nullptr, reinterpret_cast<LPSTR>(&listing.list), &length));
    if (listed == narrow(SCARD_E_NO_READERS_AVAILABLE)) return -1;
    if (listed != kSuccess) return listed;
    const std::string addition = format_reader_list(mode, listing.list);
    const std::size_t held = strnlen(text, kReaderListMax);
    if (held + addition.size() >= kReaderListMax) return narrow(SCARD_E_INSUFFICIENT_BUFFER);
    std::memcpy(text + held, addition.c_str(), addition.size() + 1);
    return 1;
}

void Pcsc_Common::releaseConnection() { releaseWithin(tarvik::reader::holder_deadline()); }

void Pcsc_Common::releaseWithin(CardClock::time_point deadline) {
    if (transaction_held != 0) tarvik::reader::let_go_card(tarvik::reader::turn_file(reader_name));
    struct Release final : tarvik::reader::CardCall {
        Release(SCARDHANDLE c, SCARDCONTEXT x) : card(c), context(x) {}
        void run() override {
            if (card != 0) SCardDisconnect(card, SCARD_LEAVE_CARD);
            if (context != 0 && context != static_cast<SCARDCONTEXT>(-1)) SCardReleaseContext(context);
        }
        void undo() override {}
        SCARDHANDLE card;
        SCARDCONTEXT context;
    };
    if (card != 0 || (context != 0 && context != static_cast<SCARDCONTEXT>(-1)))
        tarvik::reader::release_on_card_thread(std::make_shared<Release>(card, context), deadline);
    card = 0;
    transaction_held = 0;
    context = 0;
}

void Pcsc_Common::forgetConnection() noexcept {
    context = 0;
    card = 0;
    transaction_held = 0;
}

int Pcsc_Common::openReader(const char* name) {
    constexpr const char* kName = "Pcsc_Common::openReader";
    kit::trace(kName, "%s", kName);
    // One bound for the whole open: a release waits for a call given up on
    // the old connection, and the connect for another process's hold.
    const CardClock::time_point deadline = tarvik::reader::holder_deadline();
    if (tarvik::reader::pcsc_usable())
        releaseWithin(deadline);
    else
        forgetConnection();  // no PC/SC call may be made now
    reader_kind = 0;
    if (!name) return -1;
    context = static_cast<SCARDCONTEXT>(-1);
    std::memset(reader_name, 0, sizeof reader_name);
    std::memcpy(reader_name, name, strnlen(name, sizeof reader_name - 1));
    if (!tarvik::reader::pcsc_usable() ||
        SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS) {
        kit::trace(kName, "ERROR in Pcsc_Common::openReader() while calling SCardEstablishContext()");
        context = 0;
        return -2;
    }
    const int32_t connected = connectWithin(deadline);
    if (connected != kSuccess && !card_removed(connected)) {
        kit::trace(kName, "ERROR in Pcsc_Common::openReader() while calling "
                 "SCardConnect(). Error code: %d", connected);
        releaseWithin(deadline);
        return -1;
    }
    const std::string_view opened(reader_name);
    if (opened.find("Cherry") != std::string_view::npos || opened.find("OMNIKEY") != std::string_view::npos)
        reader_kind = kReaderKindSync;
    else if (opened.find("ACS") != std::string_view::npos)
        reader_kind = kReaderKindAcs;
    return 0;
}

int32_t Pcsc_Common::connect() { return connectWithin(tarvik::reader::holder_deadline()); }

int32_t Pcsc_Common::connectWithin(CardClock::time_point deadline) {
    if (!tarvik::reader::pcsc_usable()) return narrow(SCARD_E_NO_SERVICE);
    struct Connected {
        int32_t result = narrow(SCARD_E_TIMEOUT);
        SCARDHANDLE card = 0;
    };
    const SCARDCONTEXT on = context;
    const ReaderName name = readerNameCopy();
    const auto connected = when_card_free<Connected>(
        deadline, tarvik::reader::turn_file(name.data()), transaction_held != 0,
        [on, name] {
            Connected c;
            c.result = tarvik::reader::connect_card(on, name.data(), &c.card);
            return c;
        },
        [](const Connected& c) {
            if (c.result == kSuccess) SCardDisconnect(c.card, SCARD_LEAVE_CARD);
        });
    if (!connected) return narrow(SCARD_E_TIMEOUT);
    if (connected->result == kSuccess) {
        card = connected->card;
        transaction_held = 0;  // a new connection holds none
    }
    return connected->result;
}

int32_t Pcsc_Common::reconnect() {
    if (!tarvik::reader::pcsc_usable()) return narrow(SCARD_E_NO_SERVICE);
    const SCARDHANDLE on = card;
    const auto result = when_card_free<int32_t>(
        tarvik::reader::holder_deadline(), tarvik::reader::turn_file(reader_name), transaction_held != 0,
        [on] { return tarvik::reader::reconnect_card(on); }, [](int32_t) {});
    return result ? *result : narrow(SCARD_E_TIMEOUT);
}

int Pcsc_Common::applyStatus(const StatusCalls& calls, int* powered, int* absent, unsigned char* atr,
                             unsigned int* atr_len) {
    if (calls.renewed) {
        // The old context and its card handle went with the old service.
        releaseConnection();
        context = calls.renewed->take();
    }
    if (calls.connected != 0) {
        card = calls.connected;
        transaction_held = 0;  // a new connection holds none
    }
    if (calls.named) {
        // PC/SC's own name for the reader replaces the one we were given.
        std::memset(reader_name, 0, sizeof reader_name);
        std::memcpy(reader_name, calls.name.data(), strnlen(calls.name.data(), sizeof reader_name - 1));
        if (atr) std::memcpy(atr, calls.atr.data(), std::min<std::size_t>(calls.atr_len, kAtrCapacity));
    }
    int result = calls.first;
    if (result == kSuccess) {
        if (card_removed(calls.again)) {
            card_absent = 1;
            card_powered = 0;
        } else if (calls.again == kSuccess) {
            switch (tarvik::reader::card_state_value(calls.state)) {
                case 1: card_absent = 1, card_powered = 0; break;
                case 2: card_absent = 0; break;
                case 3: card_absent = 0, card_powered = 0; break;
                case 4: case 5: case 6: card_absent = 0, card_powered = 1; break;
                default: break;
            }
        }
    } else if (status_says_absent(result)) {
        card_absent = 1;
        card_powered = 0;
        result = 1;
    }
    if (atr_len) *atr_len = static_cast<unsigned int>(calls.atr_len);
    if (powered) *powered = card_powered;
    if (absent) *absent = card_absent;
    return result;
}

int Pcsc_Common::getStatus(int* powered, int* absent, unsigned char* atr, unsigned int* atr_len) {
    std::optional<StatusCalls> calls;
    if (tarvik::reader::pcsc_usable()) {
        const SCARDCONTEXT on = context;
        const SCARDHANDLE held = card;
        const ReaderName name = readerNameCopy();
        calls = when_card_free<StatusCalls>(
            tarvik::reader::holder_deadline(), tarvik::reader::turn_file(name.data()), transaction_held != 0,
            [on, held, name] { return tarvik::reader::make_status_calls(on, held, name.data()); },
            [](const StatusCalls& made) {
                if (made.connected != 0) SCardDisconnect(made.connected, SCARD_LEAVE_CARD);
            });
        if (!calls) calls = StatusCalls{.first = narrow(SCARD_E_TIMEOUT)};
    } else {
        calls = StatusCalls{.first = narrow(SCARD_E_NO_SERVICE)};
    }
    return applyStatus(*calls, powered, absent, atr, atr_len);
}

int Pcsc_Common::readSyncCard(int type, int length, int address, unsigned char* buffer) {
    if (type != kSle4418) return 1;
    return readSle4418Card(static_cast<uint8_t>(length & 0xFF), address, buffer);
}

int Pcsc_Common::readSle4418Card(uint8_t length, int address, unsigned char* buffer) {
    constexpr const char* kName = "Pcsc_Common::readSle4418Card";
    kit::trace(kName, "Pcsc_Common::readSle4418Card");
    if (reader_kind != kReaderKindSync) {
        kit::trace(kName, "ERR_SLE4418_NOT_SUPPORTED");
        return kSyncNotSupported;
    }
    if (!sync_omnikey) {
        auto loader = std::make_unique<SyncOmnikey>();
        if (loader->load_omnikey_dll() != 0) {
            kit::trace(kName, "ERR_SLE4418_NOT_SUPPORTED");
            return kSyncNotSupported;
        }
        sync_omnikey = loader.release();
    }
    const auto read = scardsyn_entry_points().SCard3WBPReadData;
    if (!read || !buffer || address < 0 || !tarvik::reader::pcsc_usable()) return kSyncNotSupported;
    // The library's exchanges would wait for another process's hold without
    // end: the card is held first, within the holder bound.
    const bool own = transaction_held == 0;
    if (own) {
        const int32_t begun = beginOwnTransaction();
        if (begun != kSuccess) return begun;
    }
    const int result = static_cast<int>(read(card, length, buffer, static_cast<unsigned long>(address)));
    if (own) endOwnTransaction();
    return result;
}

int Pcsc_Common::beginTransaction(int timeout_ms) {
    const std::time_t deadline = std::time(nullptr) + timeout_ms / 1000;
    if (!tarvik::reader::pcsc_usable()) return kTransactionTimeout;
    const auto outcome = awaitBegin(false);
    if (!outcome) return kTransactionTimeout;
    return grantOrRetry(outcome->result, deadline);
}

int Pcsc_Common::statusThenBegin(int timeout_ms, int* begun, int* powered, int* absent, unsigned char* atr,
                                 unsigned int* atr_len) {
    const std::time_t deadline = std::time(nullptr) + timeout_ms / 1000;
    *begun = kNotBegun;
    if (!tarvik::reader::pcsc_usable()) return getStatus(powered, absent, atr, atr_len);
    const auto outcome = awaitBegin(true);
    if (!outcome || !outcome->status) return kTransactionTimeout;
    const int status = applyStatus(*outcome->status, powered, absent, atr, atr_len);
    if (outcome->begun) *begun = grantOrRetry(outcome->result, deadline);
    return status;
}

// Nothing when no answer came within the holder bound.
std::optional<BeginOutcome> Pcsc_Common::awaitBegin(bool with_status) {
    const ReaderName name = readerNameCopy();
    const SCARDCONTEXT on = context;
    const SCARDHANDLE held = card;
    const int turn_fd = tarvik::reader::turn_file(name.data());
    return when_card_free<BeginOutcome>(
        tarvik::reader::holder_deadline(), turn_fd, transaction_held != 0,
        [on, held, name, with_status, turn_fd] { return status_then_begin(on, held, name, with_status, turn_fd); },
        [held, turn_fd](const BeginOutcome& outcome) { undo_begin(held, outcome, turn_fd); });
}

// A begin refused for another reason than the card's removal is tried
// again every kRetryWaitMs until the deadline.
int Pcsc_Common::grantOrRetry(int32_t result, std::time_t deadline) {
    for (;;) {
        if (result == kSuccess) {
            transaction_held = 1;
            return 0;
        }
        if (card_removed(result)) return kRemoved;
        kit::platform::sleep_ms(kRetryWaitMs);
        if (std::time(nullptr) >= deadline || !tarvik::reader::pcsc_usable()) return kTransactionTimeout;
        const auto outcome = awaitBegin(false);
        if (!outcome) return kTransactionTimeout;
        result = outcome->result;
    }
}

// The one attempt of an exchange's or a memory read's own transaction: a
// time-out when the holder bound passed.
int32_t Pcsc_Common::beginOwnTransaction() {
    const auto outcome = awaitBegin(false);
    if (!outcome) return narrow(SCARD_E_TIMEOUT);
    return outcome->result;
}

int32_t Pcsc_Common::endOwnTransaction() {
    const int32_t ended = narrow(SCardEndTransaction(card, SCARD_LEAVE_CARD));
    tarvik::reader::let_go_card(tarvik::reader::turn_file(reader_name));
    return ended;
}

// Held no longer, whatever the end answers: an end that fails because the
// card went has no transaction left to end, and a flag left set would keep
// later single exchanges from beginning one of their own.
int32_t Pcsc_Common::endTransaction() {
    transaction_held = 0;
    if (!tarvik::reader::pcsc_usable()) return narrow(SCARD_E_NO_SERVICE);
    return endOwnTransaction();
}

int32_t Pcsc_Common::transmitWithFallback(const unsigned char* command, DWORD command_len, unsigned char* response,
                                          DWORD* response_len) {
    const DWORD capacity = *response_len;
    int32_t result = narrow(SCardTransmit(card, SCARD_PCI_T0, command, command_len, nullptr, response, response_len));
    constexpr int32_t kBadCommand = 22;
    constexpr int32_t kBadStubData = 1783;
    if (result == kBadCommand || result == kBadStubData || result == narrow(SCARD_E_PROTO_MISMATCH)) {
        *response_len = capacity;
        result = narrow(SCardTransmit(card, SCARD_PCI_T1, command, command_len, nullptr, response, response_len));
    }
    return result;
}

int Pcsc_Common::transmit(const unsigned char* header, int data_len, unsigned char* data, std::size_t data_capacity,
                          unsigned int* response_len, int* sw) {
    if (!data) data_capacity = 0;
    if (!header || !response_len || !sw || data_len < 0 || data_len > kMaxCommandData ||
        (data_len > 0 && (!data || data_capacity < static_cast<std::size_t>(data_len))))
        return narrow(SCARD_E_INVALID_PARAMETER);
    std::array<unsigned char, kApduBufferSize> command{};
    const WipeOnExit wipe_command(command);  // a VERIFY carries the PIN block
    std::array<unsigned char, kApduBufferSize> response{};
    std::memcpy(command.data(), header, 5);
    if (data_len > 0) std::memcpy(command.data() + 5, data, static_cast<std::size_t>(data_len));
    DWORD received = kApduBufferSize;
    *response_len = kApduBufferSize;

    if (!tarvik::reader::pcsc_usable()) return narrow(SCARD_E_NO_SERVICE);
    const bool own = transaction_held == 0;
    if (own) {
        const int32_t begun = beginOwnTransaction();
        // Refused for a card reset under the connection: the next exchange
        // finds it connected. A card taken out is reconnected by the next
        // status read, once it is back.
        if (tarvik::reader::card_changed(begun) && !card_removed(begun)) reconnect();
        if (card_removed(begun)) return kRemoved;
        if (begun != kSuccess) return begun;
    }
    int32_t result = transmitWithFallback(command.data(), static_cast<DWORD>(data_len + 5), response.data(), &received);
    *response_len = static_cast<unsigned int>(std::min<DWORD>(received, kApduBufferSize));
    // A reply without a status word is a broken exchange, not a status; a
    // length beyond our buffer is one the library cannot have written.
    if (result == kSuccess && received < 2) result = narrow(SCARD_F_COMM_ERROR);
    if (result == kSuccess && received > response.size()) result = narrow(SCARD_E_INSUFFICIENT_BUFFER);
    const std::size_t body = received >= 2 ? received - 2 : 0;
    if (result == kSuccess && body > data_capacity) result = narrow(SCARD_E_INSUFFICIENT_BUFFER);
    if (result != kSuccess) {
        if (own) endOwnTransaction();
        // This exchange fails; the next finds the card put back connected.
        if (tarvik::reader::card_changed(result)) reconnect();
        return card_removed(result) ? kRemoved : result;
    }
    const int status = response[received - 2] * 256 + response[received - 1];
    *response_len = static_cast<unsigned int>(body);
    if (body > 0) std::memcpy(data, response.data(), body);
    if (own) {
        const int32_t ended = endOwnTransaction();
        if (ended != kSuccess) return ended;
    }
    *sw = status;
    return status;
}
