// The item names of the eID identity and address files, by tag, as both
// libraries' renderings write them (tag 0 is the file's version), and the
// text of an item's value.
#ifndef TARVIK_EID_ITEM_NAMES_H
#define TARVIK_EID_ITEM_NAMES_H

#include <array>
#include <cstring>
#include <span>
#include <string>

#include "platform/hex_text.h"

namespace eid_items {

struct ItemName {
    unsigned char tag;
    const char* name;
    bool hex;  // written as upper-case hexadecimal, else as text
};

inline constexpr std::array<ItemName, 18> kIdentityNames{{
    {0, "FILE_STRUCT-VERSION", true},
    {1, "CARD_NUMBER", false},
    {2, "CHIP_NUMBER", true},
    {3, "START_DATE", false},
    {4, "END_DATE", false},
    {5, "DELIVERY_MUNICIPALITY", false},
    {6, "NATIONAL_NUMBER", false},
    {7, "NAME", false},
    {8, "FIRST_NAMES", false},
    {9, "INITIAL_3_NAME", false},
    {10, "NATIONALITY", false},
    {11, "BIRTH_LOCATION", false},
    {12, "BIRTH_DATE", false},
    {13, "SEX", false},
    {14, "NOBLE_CONDITION", false},
    {15, "DOC_TYPE", false},
    {16, "SPECIAL_STATUS", false},
    {17, "HASH_PHOTO", true},
}};

inline constexpr std::array<ItemName, 4> kAddressNames{{
    {0, "FILE_STRUCT-VERSION", true},
    {1, "STREET_AND_NUMBER", false},
    {2, "ZIPCODE", false},
    {3, "MUNICIPALITY", false},
}};

// The row of tag in names; null when it has none.
inline const ItemName* find_name(std::span<const ItemName> names, unsigned tag) {
    for (const ItemName& row : names)
        if (row.tag == tag) return &row;
    return nullptr;
}

// A text value ends at its first zero byte.
inline std::string value_text(const ItemName& row, std::span<const unsigned char> value) {
    if (row.hex) return kit::platform::upper_hex(value);
    const auto* chars = reinterpret_cast<const char*>(value.data());
    return std::string(chars, strnlen(chars, value.size()));
}

}  // namespace eid_items

#endif
