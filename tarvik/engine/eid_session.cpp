#include "tarvik/engine/eid_session.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/hex_text.h"
#include "platform/kit_trace.h"
#include "tarvik/engine/eid_card_files.h"
#include "tarvik/reader/hcl.h"

namespace {

std::array<char, EID_READER_NAME_SIZE> g_reader_name{};

bool select_reader(const char* name) {
    if (name == nullptr) return false;
    if (!eid_copy_reader_name(g_reader_name, name)) {
        kit::trace("eidOpenReader", "ERROR: reader name of %zu characters or more refused", EID_READER_NAME_SIZE);
        return false;
    }
    return true;
}

// None once the library's exit step has run: OpenSSL's own exit code comes
// next.
bool random_bytes(unsigned char* bytes, std::size_t count) {
    return !HCL_exiting() && RAND_bytes(bytes, static_cast<int>(count)) == 1;
}

// "YYYYMMDD_hhmmss_" and 16 hex digits of 8 random bytes.
bool format_transaction_id(std::array<char, EID_TRANSACTION_ID_LENGTH + 1>& text) {
    std::array<unsigned char, 8> random{};
    if (!random_bytes(random.data(), random.size())) return false;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    text.fill('\0');
    std::snprintf(text.data(), text.size(), "%04d%02d%02d_%02d%02d%02d_", (local.tm_year + 1900) % 10000,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    const std::string digits = kit::platform::upper_hex(random);
    std::memcpy(text.data() + 16, digits.data(), digits.size());
    return true;
}

}  // namespace

const char* eid_selected_reader_name() { return g_reader_name.data(); }

bool eid_copy_reader_name(std::span<char> into, const char* name) {
    if (name == nullptr || into.empty()) return false;
    const std::size_t length = strnlen(name, into.size());
    if (length == into.size()) return false;
    std::fill(into.begin(), into.end(), '\0');
    std::memcpy(into.data(), name, length);
    return true;
}

int eidGetIccList(char* text) { return HCL_get_readers(text); }

int eidOpenReader(const char* name) {
    if (!select_reader(name)) return -1;
    return HCL_open_reader(name);
}

int eidOpenReaderB(const char* name, int* handle) {
    if (handle == nullptr) return -1;
    *handle = select_reader(name) ? HCL_open_reader(name) : -1;
    return 0;
}

int eidCardPresent(int handle) { return HCL_card_present(handle); }

int eidGenerateChallenge(S_EID_DATA* challenge) {
    if (challenge == nullptr) return EID_CHALLENGE_NULL_RECORD;
    if (challenge->dta != nullptr && challenge->dta_len < EID_CHALLENGE_LENGTH) free_S_EID_DATA(challenge);
    if (challenge->dta == nullptr) {
        challenge->dta = new_eid_buffer(nullptr, EID_CHALLENGE_LENGTH);
        if (challenge->dta == nullptr) return -1;
    }
    challenge->dta_len = EID_CHALLENGE_LENGTH;
    return random_bytes(challenge->dta, EID_CHALLENGE_LENGTH) ? 0 : -1;
}

int eidGenerateTransactionID(S_EID_DATA* id) {
    std::array<char, EID_TRANSACTION_ID_LENGTH + 1> text{};
    if (id == nullptr || !format_transaction_id(text)) return -1;
    free_S_EID_DATA(id);
    return init_S_EID_DATA(id, reinterpret_cast<const unsigned char*>(text.data()), EID_TRANSACTION_ID_LENGTH,
                           nullptr, 0);
}

int eidGenerateTransactionIDText(char* text) {
    std::array<char, EID_TRANSACTION_ID_LENGTH + 1> made{};
    if (text == nullptr) return -1;
    std::memset(text, 0, made.size());
    if (!format_transaction_id(made)) return -1;
    std::memcpy(text, made.data(), made.size());
    return 0;
}

int eidGetIdRnPhotoHash(const S_EID_DATA* id_rn, S_EID_DATA* hash) {
    static constexpr const char* kFn = "eidGetIdRnPhotoHash";
    if (id_rn == nullptr) {
        kit::trace(kFn, "ERROR in eidGetIdRnPhotoHash(...), S_EID_DATA * argument id_rn is NULL");
        return -1;
    }
    if (hash == nullptr) {
        kit::trace(kFn, "ERROR in eidGetIdRnPhotoHash(...), S_EID_DATA * argument id_rn_photo_hash is NULL");
        return -1;
    }
    if (!is_empty_S_EID_DATA(hash)) free_S_EID_DATA(hash);
    if (id_rn->dta == nullptr || id_rn->dta_len == 0) {
        kit::trace(kFn, "ERROR in eidGetIdRnPhotoHash(...), member dta of id_rn is empty");
        return -1;
    }
    if (id_rn->dta_len < EID_PHOTO_HASH_LENGTH) {
        kit::trace(kFn, "ERROR in eidGetIdRnPhotoHash(...), id_rn is shorter than %d bytes", EID_PHOTO_HASH_LENGTH);
        return -1;
    }
    // The photo-hash item is the file's last; without readable items, the
    // file's last 20 bytes.
    const unsigned char* source = id_rn->dta + id_rn->dta_len - EID_PHOTO_HASH_LENGTH;
    const long last = eidWalkItems(id_rn->dta, id_rn->dta_len).last;
    if (last >= 0 && id_rn->dta[last + 1] == EID_PHOTO_HASH_LENGTH) source = id_rn->dta + last + 2;
    unsigned char* buffer = new_eid_buffer(source, EID_PHOTO_HASH_LENGTH);
    if (buffer == nullptr) {
        kit::trace(kFn, "ERROR in eidGetIdRnPhotoHash(...), malloc of id_rn_photo_hash.dta failed");
        return -1;
    }
    hash->dta = buffer;
    hash->dta_len = EID_PHOTO_HASH_LENGTH;
    kit::trace(kFn, "id_rn_photo_hash->dta_len = %i", EID_PHOTO_HASH_LENGTH);
    kit::dump(kFn, buffer, EID_PHOTO_HASH_LENGTH);
    return 0;
}
