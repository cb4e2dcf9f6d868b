// The numbered results of the eID engine and the SIS read, each named once.
#ifndef TARVIK_ENGINE_RESULT_CODES_H
#define TARVIK_ENGINE_RESULT_CODES_H

// Transaction results shared by all transactions.
inline constexpr int EID_WRONG_FUNCTION = 1000;
inline constexpr int EID_NO_READER_SELECTED = 3018;

// The codes of the controller rows (eid_controller_tables.h): a failed card
// read, certificate check, PEM save or photo hash.
inline constexpr int EID_ROW_CERT2_READ = 1001;
inline constexpr int EID_ROW_CERT4_READ = 1002;
inline constexpr int EID_ROW_CERT6_READ = 1003;
inline constexpr int EID_ROW_CERT8_READ = 1004;
inline constexpr int EID_ROW_IDENTITY_READ = 1005;
inline constexpr int EID_ROW_PHOTO_READ = 1006;
inline constexpr int EID_ROW_IDENTITY_SIGNATURE_READ = 1007;
inline constexpr int EID_ROW_ADDRESS_SIGNATURE_READ = 1008;
inline constexpr int EID_ROW_IDENTITY_SIGNATURE_CHECK = 1010;
inline constexpr int EID_ROW_ADDRESS_SIGNATURE_CHECK = 1011;
inline constexpr int EID_ROW_PHOTO_CHECK = 1012;
inline constexpr int EID_ROW_CERT2_STATUS = 1014;
inline constexpr int EID_ROW_CERT3_STATUS = 1015;
inline constexpr int EID_ROW_CERT4_STATUS = 1016;
inline constexpr int EID_ROW_CERT6_STATUS = 1017;
inline constexpr int EID_ROW_CERT8_STATUS = 1018;
inline constexpr int EID_ROW_CERT2_CHAIN = 1019;
inline constexpr int EID_ROW_CERT3_READ = 1020;
inline constexpr int EID_ROW_CERT2_AUX_STATUS = EID_ROW_CERT3_READ;
inline constexpr int EID_ROW_CERT3_AUX_STATUS = 1021;
inline constexpr int EID_ROW_CERT3_CHAIN = 1023;
inline constexpr int EID_ROW_CERT2_SAVE = 1024;
inline constexpr int EID_ROW_CERT3_SAVE = 1025;
inline constexpr int EID_ROW_CERT4_SAVE = 1026;
inline constexpr int EID_ROW_CERT6_SAVE = 1027;
inline constexpr int EID_ROW_CERT8_SAVE = 1028;
inline constexpr int EID_ROW_PHOTO_HASH = 1029;
inline constexpr int EID_ROW_ADDRESS_READ = 1105;

// eidCheckCard results; the SIS read answers the first three too.
inline constexpr int EID_CHECK_STATUS = 3000;          // card status not readable
inline constexpr int EID_CHECK_INCORRECT_SW = 3001;    // status word other than 9000
inline constexpr int EID_CHECK_INCORRECT_ATR = 3002;   // ATR begins FF or not 3B 98
inline constexpr int EID_CHECK_NO_EID_CARD = 3003;     // SELECT 3F00, DF01 or 4031 refused
inline constexpr int EID_CHECK_COMMAND_FAILED = 3004;  // a SELECT exchange failed

// Signing (eid_sign.h).
inline constexpr int EID_SIGN_REFUSED = 3005;      // no 61xx answer, or input not 1..EID_SIGN_INPUT_MAX bytes
inline constexpr int EID_SIGN_NO_RESPONSE = 3006;  // GET RESPONSE refused

// PIN verification (eid_pin.h). A wrong PIN with 0 to 5 tries left answers
// EID_PIN_WRONG_NO_TRY_LEFT less the tries left (3013 to 3008).
inline constexpr int EID_PIN_EXCHANGE_FAILED = 3004;
inline constexpr int EID_PIN_NO_CARD_HANDLE = 3007;
inline constexpr int EID_PIN_WRONG_NO_TRY_LEFT = 3013;
inline constexpr int EID_PIN_WRONG_MORE_THAN_5_LEFT = 3014;
inline constexpr int EID_PIN_BLOCKED = 3015;
inline constexpr int EID_PIN_CANCELLED = 3016;
inline constexpr int EID_PIN_NOT_VERIFIED = 3017;

// The SIS read: no card in the reader.
inline constexpr int SIS_NO_CARD = 3100;

#endif
