// Pcsc_Common::transmit over a PC/SC layer of the test's own (these
// definitions take the place of pcsc-lite's), which may report more
// response bytes than the buffer it was handed can hold, or refuse the
// exchange as pcsc-lite does for a card put back or reset under the
// connection.
#include <gtest/gtest.h>

#include <PCSC/winscard.h>

#include <cstring>
#include <vector>

#include "tarvik/reader/pcsc_common.h"

namespace {
DWORD g_reported = 0;
LONG g_transmit_result = SCARD_S_SUCCESS;
int g_reconnects = 0;
}  // namespace

extern "C" {

LONG g_begin_result = SCARD_S_SUCCESS;
LONG SCardBeginTransaction(SCARDHANDLE) { return g_begin_result; }

LONG SCardEndTransaction(SCARDHANDLE, DWORD) { return SCARD_S_SUCCESS; }

// Writes only the buffer it was given (0x55 bytes, 90 00 last when the
// reported length fits), then reports g_reported bytes.
LONG SCardReconnect(SCARDHANDLE, DWORD, DWORD, DWORD, LPDWORD) {
    ++g_reconnects;
    return SCARD_S_SUCCESS;
}

LONG SCardTransmit(SCARDHANDLE, const SCARD_IO_REQUEST*, LPCBYTE, DWORD, SCARD_IO_REQUEST*, LPBYTE received,
                   LPDWORD received_length) {
    if (g_transmit_result != SCARD_S_SUCCESS) {
        *received_length = 0;
        return g_transmit_result;
    }
    std::memset(received, 0x55, *received_length);
    if (g_reported >= 2 && g_reported <= *received_length) {
        received[g_reported - 2] = 0x90;
        received[g_reported - 1] = 0x00;
    }
    *received_length = g_reported;
    return SCARD_S_SUCCESS;
}

}  // extern "C"

namespace {

constexpr unsigned char kHeader[5] = {0x00, 0xB0, 0x00, 0x00, 0x00};

TEST(TransmitOverALyingLibrary, ALengthBeyondTheBufferIsAFailedExchange) {
    for (const DWORD reported : {DWORD{1025}, DWORD{1026}, DWORD{4096}}) {
        g_reported = reported;
        Pcsc_Common reader;
        reader.card = 1;
        std::vector<unsigned char> data(Pcsc_Common::kApduBufferSize, 0xAA);
        unsigned int length = 0;
        int sw = 7;
        EXPECT_LT(reader.transmit(kHeader, 0, data.data(), data.size(), &length, &sw), 4096) << reported;
        EXPECT_EQ(sw, 7);
        EXPECT_LE(length, Pcsc_Common::kApduBufferSize);
        EXPECT_EQ(data, std::vector<unsigned char>(data.size(), 0xAA)) << reported;
    }
}

TEST(TransmitOverALyingLibrary, AFullBufferIsStillAnAnswer) {
    g_reported = Pcsc_Common::kApduBufferSize;
    Pcsc_Common reader;
    reader.card = 1;
    std::vector<unsigned char> data(Pcsc_Common::kApduBufferSize, 0xAA);
    unsigned int length = 0;
    int sw = 0;
    EXPECT_EQ(reader.transmit(kHeader, 0, data.data(), data.size(), &length, &sw), 0x9000);
    EXPECT_EQ(length, Pcsc_Common::kApduBufferSize - 2);
    EXPECT_EQ(data[0], 0x55);
}

// A card put back, or reset by another process, under the connection: the
// exchange fails, and the handle is reconnected for the next one. Other
// failures leave the connection alone. The exchange's own begin refused the
// same ways does the same, but for a card taken out, which the next status
// read reconnects once it is back.
TEST(TransmitOnAChangedCard, ThePutBackOrResetCardIsReconnectedForTheNextCall) {
    struct Case {
        LONG refused;
        int answer;
        int reconnects;
        int reconnects_after_begin;
    };
    const Case cases[] = {
        {SCARD_E_PROTO_MISMATCH, static_cast<int32_t>(SCARD_E_PROTO_MISMATCH), 1, 1},
        {SCARD_W_RESET_CARD, static_cast<int32_t>(SCARD_W_RESET_CARD), 1, 1},
        {SCARD_W_REMOVED_CARD, Pcsc_Common::kRemoved, 1, 0},
        {SCARD_E_NOT_TRANSACTED, static_cast<int32_t>(SCARD_E_NOT_TRANSACTED), 0, 0},
        {SCARD_E_NO_SMARTCARD, Pcsc_Common::kRemoved, 0, 0},
    };
    for (LONG* refusing : {&g_transmit_result, &g_begin_result}) {
        for (const Case& c : cases) {
            *refusing = c.refused;
            g_reconnects = 0;
            Pcsc_Common reader;
            reader.card = 1;
            unsigned char data[Pcsc_Common::kApduBufferSize] = {};
            unsigned int length = 0;
            int sw = 7;
            const bool by_begin = refusing == &g_begin_result;
            EXPECT_EQ(reader.transmit(kHeader, 0, data, sizeof data, &length, &sw), c.answer)
                << c.refused << (by_begin ? " at the begin" : "");
            EXPECT_EQ(sw, 7);
            EXPECT_EQ(g_reconnects, by_begin ? c.reconnects_after_begin : c.reconnects)
                << c.refused << (by_begin ? " at the begin" : "");
        }
        *refusing = SCARD_S_SUCCESS;
    }
}

}  // namespace
