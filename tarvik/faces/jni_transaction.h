// The steps every transaction native of the JNI face takes: records,
// card identifier, card cache, the transaction, its checks, the transaction
// XML into retval / retval_xml, and the cache saved.
#ifndef TARVIK_FACES_JNI_TRANSACTION_H
#define TARVIK_FACES_JNI_TRANSACTION_H

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "tarvik/engine/eid_records.h"

// The trace format of a failing step, checked when the native is compiled:
// the step's code fills its one "%d (0x%08X)", when it has one, and it
// holds no other conversion ("%%" aside). Null: the step traces nothing.
class JniFailureFormat {
public:
    consteval JniFailureFormat(std::nullptr_t) {}
    consteval JniFailureFormat(const char* format) : format_(format) {
        if (!code_conversion_only(format)) throw "a failure format takes the code as \"%d (0x%08X)\" only";
    }
    const char* get() const { return format_; }

private:
    static consteval bool code_conversion_only(std::string_view format) {
        constexpr std::string_view kCode = "%d (0x%08X)";
        bool code_seen = false;
        for (auto at = format.find('%'); at != std::string_view::npos; at = format.find('%')) {
            format.remove_prefix(at);
            if (format.starts_with("%%")) {
                format.remove_prefix(2);
            } else if (!code_seen && format.starts_with(kCode)) {
                code_seen = true;
                format.remove_prefix(kCode.size());
            } else {
                return false;
            }
        }
        return true;
    }

    const char* format_ = nullptr;
};

// Trace lines of one native.
struct JniTransactionTexts {
    const char* name;                // the native's exported name
    JniFailureFormat card_id_error;  // null when no card identifier is read
    const char* input_error;         // a heap buffer could not be made
    JniFailureFormat transaction_error;
    JniFailureFormat empty_id_error;  // its code is 0
    JniFailureFormat xml_error;
};

struct JniTransaction {
    JniTransactionTexts texts;
    int32_t function_code;
    int (*transaction)(int, S_EID_FUNCTION_INPUT*, S_EID_FUNCTION_OUTPUT*);
    // Native-specific input members: 0, or the native's result.
    std::function<int(S_EID_FUNCTION_INPUT&)> fill_input;
    // Run after a successful transaction (readEidPublicIdentify's fields):
    // 0, or the native's result.
    std::function<int(const S_EID_FUNCTION_OUTPUT&)> after_transaction;
    // Save the output to the cache as soon as the transaction succeeded.
    bool save_cache_early = false;
    // A verifying native: a check the masks asked for that did not verify
    // answers its row's code (eidFailedCheckCode), and nothing is handed
    // back or cached.
    bool answer_failed_checks = false;
};

// Runs the native's steps; the masks are the ten jint arguments.
int run_jni_transaction(JNIEnv* env, jobject self, int handle, const jint (&masks)[EID_REQUEST_MASKS],
                        const JniTransaction& spec);

#endif
