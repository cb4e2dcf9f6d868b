#include "tarvik/engine/sis_card.h"

#include <array>
#include <cstdint>

#include "platform/kit_trace.h"
#include "tarvik/engine/result_codes.h"
#include "tarvik/reader/hcl.h"

namespace {


struct Area {
    unsigned char* buffer;
    std::uint16_t address;
    std::uint16_t length;
};

}  // namespace

int sisCheckCard(int handle) {
    std::array<unsigned char, 256> atr{};
    unsigned int atr_len = atr.size();
    std::uint16_t sw = 0x9000;
    if (HCL_card_status(handle, atr.data(), &atr_len, &sw) != 0) return EID_CHECK_STATUS;
    if (sw != 0x9000) return EID_CHECK_INCORRECT_SW;
    if (atr[0] == 0xFF) return EID_CHECK_INCORRECT_ATR;
    return 0;
}

int readSisCardData(int handle, unsigned char* pbdf, unsigned char* isdf, unsigned char* head) {
    static constexpr const char* kFn = "readSisCardData";
    kit::trace(kFn, ">>>");
    if (sisCheckCard(handle) != 0) {
        kit::trace(ORVEL_ERR, kFn, "HCL_NO_SIS_CARD_INSERTED");
        return SIS_NO_CARD;
    }
    const std::array<Area, 3> areas{{
        {head, SIS_HEAD_ADDRESS, static_cast<std::uint16_t>(SIS_HEAD_SIZE)},
        {pbdf, SIS_PBDF_ADDRESS, static_cast<std::uint16_t>(SIS_PBDF_SIZE)},
        {isdf, SIS_ISDF_ADDRESS, static_cast<std::uint16_t>(SIS_ISDF_SIZE)},
    }};
    for (const Area& area : areas) {
        if (area.buffer == nullptr || HCL_sync_card_read(handle, area.buffer, area.address, area.length, 0) != 0) {
            kit::trace(ORVEL_ERR, kFn, "-1");
            return SIS_READ_FAILED;
        }
    }
    kit::trace(kFn, "<<<");
    return SIS_OK;
}

int sisReadCard(int handle, int type, char* isdf_out, std::size_t isdf_capacity, char* pbdf_out,
                std::size_t pbdf_capacity) {
    static constexpr const char* kFn = "sisReadCard";
    kit::trace(kFn, ">>>");
    std::array<unsigned char, 256> pbdf{};
    std::array<unsigned char, 256> isdf{};
    std::array<unsigned char, 256> head{};
    int rc = readSisCardData(handle, pbdf.data(), isdf.data(), head.data());
    if (rc == SIS_OK) {
        const std::span<const unsigned char, SIS_PBDF_SIZE> pbdf_area(pbdf.data(), SIS_PBDF_SIZE);
        const std::span<const unsigned char, SIS_ISDF_SIZE> isdf_area(isdf.data(), SIS_ISDF_SIZE);
        rc = sis_check_bytes(pbdf_area, isdf_area);
        if (rc == SIS_OK)
            rc = sis_write_outputs(sis_decode(pbdf_area, isdf_area), type, isdf_out, isdf_capacity, pbdf_out,
                                   pbdf_capacity);
    }
    if (rc != SIS_OK) {
        kit::trace(ORVEL_ERR, kFn, "retval=%d", rc);
        return rc;
    }
    kit::trace(kFn, "<<<");
    return SIS_OK;
}
