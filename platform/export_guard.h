// Every exported function of libtarvik.so and libselvane.so holds its
// library's lock (platform/library_lock.h) for the whole call, and no C++
// exception (out of memory included) crosses it: what is thrown under an
// export is traced and answered with that export's failure value. Every
// export's body goes through kit::guarded:
//   int32_t an_export(...) { return kit::guarded(__func__, -1, [&] { ...body... }); }
// An export that is one call of a step shared with its twin export:
//   int32_t an_export(...) { return kit::guarded_call(__func__, -1, step, args...); }
#ifndef PLATFORM_EXPORT_GUARD_H
#define PLATFORM_EXPORT_GUARD_H

#include <exception>

#include "orvel.h"
#include "platform/library_lock.h"

namespace kit {

// To be called inside a catch handler only: traces the exception being
// handled under the export's name, file and line, and gives back failure.
template <typename Failure>
Failure export_failure(const char* name, Failure failure,
                       const char* file = __builtin_FILE(), int line = __builtin_LINE()) noexcept {
    try {
        throw;
    } catch (const std::exception& e) {
        __tracef(ORVEL_DEBUG, name, file, line, "Exception: %s", e.what());
    } catch (...) {
        __tracef(ORVEL_DEBUG, name, file, line, "Exception: %s", "not a std::exception");
    }
    return failure;
}

// The export a failure is traced under: made from its __func__, it keeps the
// file and line of the guard's call.
struct ExportSite {
    ExportSite(const char* export_name, const char* in_file = __builtin_FILE(),
               int at_line = __builtin_LINE()) noexcept
        : name(export_name), file(in_file), line(at_line) {}
    const char* name;
    const char* file;
    int line;
};

// body's result, or failure when body throws. A failure that depends on
// what the body did before it threw is passed as std::cref(variable).
template <typename Failure, typename Body>
auto guarded(ExportSite site, Failure failure, Body&& body) noexcept -> decltype(body()) {
    const LibraryCall call;
    try {
        return body();
    } catch (...) {
        return export_failure(site.name, failure, site.file, site.line);
    }
}

// guarded for a body that is step(args...).
template <typename Failure, typename Step, typename... Args>
auto guarded_call(ExportSite site, Failure failure, Step&& step, Args... args) noexcept {
    return guarded(site, failure, [&] { return step(args...); });
}

}  // namespace kit

#endif
