// The modified UTF-8 of a Java string, released when it goes, and wiped
// first when the JVM made it a copy (it may hold a PIN). get() is null for a
// null string and when the JVM could not make the copy; its OutOfMemoryError
// is then left pending.
#ifndef KIT_PLATFORM_JAVA_CHARS_H
#define KIT_PLATFORM_JAVA_CHARS_H

#include <jni.h>

#include <cstring>

#include "platform/secret_wipe.h"

namespace kit::platform {

class JavaChars {
public:
    JavaChars(JNIEnv* env, jstring text) : env_(env), text_(text) {
        if (text_ != nullptr) chars_ = env_->GetStringUTFChars(text_, &is_copy_);
    }
    ~JavaChars() {
        if (chars_ == nullptr) return;
        if (is_copy_ == JNI_TRUE) wipe_secret(const_cast<char*>(chars_), std::strlen(chars_));
        env_->ReleaseStringUTFChars(text_, chars_);
    }
    JavaChars(const JavaChars&) = delete;
    JavaChars& operator=(const JavaChars&) = delete;

    const char* get() const { return chars_; }
    // "" where get() is null.
    const char* c_str() const { return chars_ != nullptr ? chars_ : ""; }
    // A string was given but no copy could be made.
    bool failed() const { return text_ != nullptr && chars_ == nullptr; }

private:
    JNIEnv* env_;
    jstring text_;
    const char* chars_ = nullptr;
    jboolean is_copy_ = JNI_FALSE;
};

}  // namespace kit::platform

#endif
