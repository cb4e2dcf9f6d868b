// The kit's trace lines: a printf-checked format, traced under the name the
// host knows the call by, naming the caller's file and line; and hex dumps.
//   kit::trace(__func__, "read %d bytes", count);          // level 8
//   kit::trace(ORVEL_ERR, "eidInit", "failed (%d)", code);
#ifndef KIT_PLATFORM_KIT_TRACE_H
#define KIT_PLATFORM_KIT_TRACE_H

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "orvel.h"

namespace kit {

// The function a line is traced under; made from its name, it keeps the
// file and line of the call that names it.
struct TraceSite {
    TraceSite(const char* traced_function, const char* in_file = __builtin_FILE(),
              int at_line = __builtin_LINE()) noexcept
        : name(traced_function), file(in_file), line(at_line) {}
    const char* name;
    const char* file;
    int line;
};

// The line is formatted only when its level is traced; errno is kept.
__attribute__((format(printf, 3, 0))) inline void trace_args(unsigned level, const TraceSite& site, const char* format,
                                                             va_list args) noexcept {
    if (!__istraced(level)) return;
    const int saved_errno = errno;
    char* message = nullptr;
    if (vasprintf(&message, format, args) < 0) message = nullptr;
    __trace(level, site.name, site.file, site.line, message);
    errno = saved_errno;
}

__attribute__((format(printf, 3, 4))) inline void trace(unsigned level, TraceSite site, const char* format,
                                                        ...) noexcept {
    va_list args;
    va_start(args, format);
    trace_args(level, site, format, args);
    va_end(args);
}

// A line at level 8, the kit's usual one.
__attribute__((format(printf, 2, 3))) inline void trace(TraceSite site, const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    trace_args(ORVEL_DEBUG, site, format, args);
    va_end(args);
}

// length bytes of data as hex-dump lines at level 8; the dump names no
// function, file or line.
inline void dump(TraceSite site, const void* data, unsigned length) noexcept {
    __xdump(ORVEL_DEBUG, site.name, site.file, site.line, data, length);
}

}  // namespace kit

#endif
