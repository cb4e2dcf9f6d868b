// Plain exports that forward to the reader layer and the SIS read.
#include <cstdint>
#include <cstring>

#include "tarvik/engine/eid_engine.h"
#include "tarvik/engine/eid_session.h"
#include "tarvik/engine/sis_card.h"
#include "tarvik/faces/face_state.h"
#include "tarvik.h"
#include "tarvik/reader/hcl.h"
#include "tarvik/reader/pcsc_common.h"
#include "tarvik/tarvik_card_task.h"
#include "platform/export_guard.h"

char selected_reader_name[FACE_READER_NAME_SIZE];

namespace {

static_assert(TARVIK_CARD_VIEW_NAME_SIZE == Pcsc_Common::kReaderNameSize);

// The task gets a copy: nothing it keeps points into the reader object.
void run_task(tarvik_card_task task, void* context, const Pcsc_Common& reader) {
    tarvik_card_view view{};
    view.context = reader.context;
    view.card = reader.card;
    const auto name = reader.readerNameCopy();
    std::memcpy(view.reader_name, name.data(), sizeof view.reader_name);
    task(context, &view);
}

}  // namespace

extern "C" {

TARVIK_EXPORT int cardPresent(int handle) {
    return kit::guarded(__func__, 0, [&] { return eidCardPresent(handle); });
}

TARVIK_EXPORT int getIccList(char* text) {
    return kit::guarded(__func__, -1, [&] { return eidGetIccList(text); });
}

TARVIK_EXPORT int openDevice(const char* reader_name) {
    return kit::guarded(__func__, -1, [&] {
        // A null name leaves the selection as eidOpenReader would: -1 either way.
        if (!eid_copy_reader_name(selected_reader_name, reader_name)) return -1;
        return eidOpenReader(reader_name);
    });
}

TARVIK_EXPORT int getCardStatus(int handle, int* powered, int* absent, unsigned char* atr, unsigned int* atr_len) {
    return kit::guarded(__func__, -1, [&] { return HCL_get_card_status(handle, powered, absent, atr, atr_len); });
}

TARVIK_EXPORT int cardCommand_T0_T1(int handle, unsigned char* apdu, int apdu_len, unsigned char* response,
                                    unsigned int* response_len, unsigned short* sw) {
    return kit::guarded(__func__, -1, [&] {
        static_assert(sizeof(unsigned short) == sizeof(uint16_t));
        return HCL_card_command_T0_T1(handle, apdu, apdu_len, response, response_len, reinterpret_cast<uint16_t*>(sw));
    });
}

// Both the other processes (the PC/SC transaction) and the other threads
// of this one (the library's lock, which they share the card handle under)
// are kept off the card for the task's whole run.
TARVIK_EXPORT int tarvik_with_card(int handle, int hold, tarvik_card_task task, void* context) {
    return kit::guarded(__func__, -1, [&] {
        Pcsc_Common* const reader = tarvik_resolve_device(handle);
        if (!reader) return HCL_E_UNKNOWN_HANDLE;
        if (!task) return -1;
        // The task may call PC/SC itself (the pinpad's direct connection).
        if (!HCL_pcsc_usable()) return static_cast<int32_t>(static_cast<uint32_t>(SCARD_E_NO_SERVICE));
        if (!hold) {
            run_task(task, context, *reader);
            return 0;
        }
        int started = Pcsc_Common::kNotBegun;
        const int status = HCL_get_card_status_then_start_transaction(handle, EID_TRANSACTION_TIMEOUT_MS, &started,
                                                                      nullptr, nullptr, nullptr, nullptr);
        const HclStartedTransaction held(handle, started);  // let go on every path, a throwing task's too
        if (status != 0) return status;
        if (started != 0) return started;
        run_task(task, context, *reader);  // with the name the status read gave the reader
        return 0;
    });
}

TARVIK_EXPORT int readSisCard(int handle, int type, char* isdf, char* pbdf) {
    return kit::guarded(__func__, -1, [&] {
        if (!is_open_device(handle)) return HCL_E_UNKNOWN_HANDLE;
        const bool records = type == SIS_OUTPUT_RECORDS;
        return sisReadCard(handle, type, isdf, records ? SIS_ISDF_RECORD_SIZE : PLAIN_SIS_TEXT_SIZE, pbdf,
                           records ? SIS_PBDF_RECORD_SIZE : PLAIN_SIS_TEXT_SIZE);
    });
}

}  // extern "C"
