// The status read over a PC/SC layer of the test's own (these definitions
// take the place of pcsc-lite's) whose service went away under the reader's
// context, and may or may not be back.
#include <gtest/gtest.h>

#include <PCSC/winscard.h>

#include <cstring>
#include <vector>

#include "tarvik/reader/pcsc_common.h"
#include "tarvik/reader/status_read.h"

namespace {

constexpr SCARDCONTEXT kOldContext = 11, kNewContext = 22;
constexpr SCARDHANDLE kOldCard = 33, kNewCard = 44;
constexpr unsigned char kAtr[] = {0x3B, 0x98, 0x13};
LONG g_establish_result = SCARD_S_SUCCESS;
std::vector<SCARDCONTEXT> g_released;

}  // namespace

extern "C" {

LONG SCardEstablishContext(DWORD, LPCVOID, LPCVOID, LPSCARDCONTEXT context) {
    if (g_establish_result == SCARD_S_SUCCESS) *context = kNewContext;
    return g_establish_result;
}

LONG SCardReleaseContext(SCARDCONTEXT context) {
    g_released.push_back(context);
    return context == kOldContext ? SCARD_E_NO_SERVICE : SCARD_S_SUCCESS;
}

LONG SCardConnect(SCARDCONTEXT context, LPCSTR, DWORD, DWORD, LPSCARDHANDLE card, LPDWORD protocol) {
    if (context != kNewContext) return SCARD_E_NO_SERVICE;
    *card = kNewCard;
    *protocol = SCARD_PROTOCOL_T0;
    return SCARD_S_SUCCESS;
}

LONG SCardDisconnect(SCARDHANDLE card, DWORD) { return card == kOldCard ? SCARD_E_NO_SERVICE : SCARD_S_SUCCESS; }

LONG SCardReconnect(SCARDHANDLE card, DWORD, DWORD, DWORD, LPDWORD) {
    return card == kOldCard ? SCARD_E_NO_SERVICE : SCARD_S_SUCCESS;
}

LONG SCardStatus(SCARDHANDLE card, LPSTR name, LPDWORD name_length, LPDWORD state, LPDWORD protocol, LPBYTE atr,
                 LPDWORD atr_length) {
    if (card != kNewCard) return SCARD_E_NO_SERVICE;
    std::strcpy(name, "Kit Plain 00 00");
    *name_length = 16;
    *state = SCARD_SPECIFIC;
    *protocol = SCARD_PROTOCOL_T0;
    std::memcpy(atr, kAtr, sizeof kAtr);
    *atr_length = sizeof kAtr;
    return SCARD_S_SUCCESS;
}

}  // extern "C"

namespace {

constexpr int32_t narrowed(LONG result) { return static_cast<int32_t>(static_cast<uint32_t>(result)); }

class ServiceGone : public ::testing::Test {
protected:
    void SetUp() override {
        g_establish_result = SCARD_S_SUCCESS;
        g_released.clear();
    }
};

// While the service stays down the status read answers as it did and keeps
// the context; once it is back the reader object takes a new context and a
// connection to the same reader.
TEST_F(ServiceGone, TheReaderObjectTakesANewContextOnceTheServiceIsBack) {
    Pcsc_Common reader;
    std::strcpy(reader.reader_name, "Kit Plain 00 00");
    reader.context = kOldContext;
    reader.card = kOldCard;
    int powered = 1, absent = 0;
    unsigned char atr[Pcsc_Common::kAtrCapacity] = {};
    unsigned int atr_len = 0;
    g_establish_result = SCARD_E_NO_SERVICE;
    EXPECT_EQ(reader.getStatus(&powered, &absent, atr, &atr_len), narrowed(SCARD_E_NO_SERVICE));
    EXPECT_EQ(reader.context, kOldContext);
    EXPECT_EQ(reader.card, kOldCard);
    EXPECT_EQ(absent, 0);
    EXPECT_TRUE(g_released.empty());

    g_establish_result = SCARD_S_SUCCESS;
    powered = 0;
    absent = 1;
    EXPECT_EQ(reader.getStatus(&powered, &absent, atr, &atr_len), 0);
    EXPECT_EQ(reader.context, kNewContext);
    EXPECT_EQ(reader.card, kNewCard);
    EXPECT_EQ(powered, 1);
    EXPECT_EQ(absent, 0);
    EXPECT_EQ(atr_len, sizeof kAtr);
    // The old context is released (pcsc-lite frees its socket); the new one is kept.
    EXPECT_EQ(g_released, std::vector<SCARDCONTEXT>{kOldContext});
}

// A status read given up on the waiter's thread: the context it
// established goes with its result.
TEST_F(ServiceGone, ARenewalNobodyTakesIsReleased) {
    {
        const tarvik::reader::StatusCalls calls =
            tarvik::reader::make_status_calls(kOldContext, kOldCard, "Kit Plain 00 00");
        EXPECT_EQ(calls.first, 0);
        EXPECT_EQ(calls.card_after(kOldCard), kNewCard);
        EXPECT_TRUE(g_released.empty());
    }
    EXPECT_EQ(g_released, std::vector<SCARDCONTEXT>{kNewContext});
}

}  // namespace
