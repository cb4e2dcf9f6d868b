// HCL_card_status over a PC/SC layer of the test's own (these definitions
// take the place of pcsc-lite's) whose status reads report the card states
// pcsc-lite may give: each state has its own answer.
#include <gtest/gtest.h>

#include <PCSC/winscard.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tarvik/reader/hcl.h"

namespace {
// What the status reads answer, in turn; the last one for every later read.
std::vector<std::pair<LONG, DWORD>> g_statuses;
std::size_t g_read = 0;
constexpr char kReader[] = "Fake Reader 00 00";
}  // namespace

extern "C" {

LONG SCardEstablishContext(DWORD, LPCVOID, LPCVOID, LPSCARDCONTEXT context) {
    *context = 7;
    return SCARD_S_SUCCESS;
}

LONG SCardReleaseContext(SCARDCONTEXT) { return SCARD_S_SUCCESS; }

LONG SCardConnect(SCARDCONTEXT, LPCSTR, DWORD, DWORD, LPSCARDHANDLE card, LPDWORD protocol) {
    *card = 9;
    *protocol = SCARD_PROTOCOL_T1;
    return SCARD_S_SUCCESS;
}

LONG SCardDisconnect(SCARDHANDLE, DWORD) { return SCARD_S_SUCCESS; }

LONG SCardReconnect(SCARDHANDLE, DWORD, DWORD, DWORD, LPDWORD) { return SCARD_E_NO_SMARTCARD; }

LONG SCardStatus(SCARDHANDLE, LPSTR name, LPDWORD name_length, LPDWORD state, LPDWORD protocol, LPBYTE atr,
                 LPDWORD atr_length) {
    const auto& [result, card_state] = g_statuses.at(std::min(g_read++, g_statuses.size() - 1));
    if (result != SCARD_S_SUCCESS) return result;
    std::memcpy(name, kReader, sizeof kReader);
    *name_length = sizeof kReader;
    *state = card_state;
    *protocol = SCARD_PROTOCOL_T1;
    const unsigned char eid_atr[] = {0x3B, 0x98, 0x13, 0x40};
    std::memcpy(atr, eid_atr, sizeof eid_atr);
    *atr_length = sizeof eid_atr;
    return SCARD_S_SUCCESS;
}

}  // extern "C"

namespace {

TEST(CardStatusOverAFakeLayer, EachCardStateHasItsCode) {
    const int handle = HCL_open_reader(kReader);
    ASSERT_EQ(handle, HCL_DEVICE_HANDLE);
    constexpr DWORD kPowered = SCARD_PRESENT | SCARD_POWERED | SCARD_NEGOTIABLE;
    struct Case {
        const char* name;
        std::vector<std::pair<LONG, DWORD>> statuses;  // the read, then the one after it
        int code;
    };
    const Case cases[] = {
        {"powered", {{SCARD_S_SUCCESS, kPowered}}, 0},
        {"absent", {{SCARD_S_SUCCESS, SCARD_ABSENT}}, -2},
        {"removed between the two reads", {{SCARD_S_SUCCESS, kPowered}, {SCARD_W_REMOVED_CARD, 0}}, -2},
        {"swallowed (present, not powered)", {{SCARD_S_SUCCESS, SCARD_PRESENT | SCARD_SWALLOWED}}, -3},
        {"status not read", {{SCARD_E_NO_SERVICE, 0}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // From a powered card each time, so that every flag is seen to change.
        g_statuses = {{SCARD_S_SUCCESS, kPowered}};
        g_read = 0;
        unsigned char atr[HCL_ATR_MAX] = {};
        unsigned int atr_len = sizeof atr;
        uint16_t sw = 0;
        ASSERT_EQ(HCL_card_status(handle, atr, &atr_len, &sw), 0);
        ASSERT_EQ(sw, 0x9000);
        g_statuses = c.statuses;
        g_read = 0;
        sw = 0;
        EXPECT_EQ(HCL_card_status(handle, atr, &atr_len, &sw), c.code);
        EXPECT_EQ(sw, c.code == 0 ? 0x9000 : 0);
    }
}

}  // namespace
