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

#include "platform/kit_trace.h"
#include "platform/library_lock.h"

namespace kit {

// To be called inside a catch handler only: traces the exception being
// handled under the export's name, file and line, and gives back failure.
template <typename Failure>
Failure export_failure(TraceSite site, Failure failure) noexcept {
    try {
        throw;
    } catch (const std::exception& e) {
        kit::trace(site, "Exception: %s", e.what());
    } catch (...) {
        kit::trace(site, "Exception: %s", "not a std::exception");
    }
    return failure;
}

// body's result, or failure when body throws; a throw is traced under site,
// the export's __func__ with the file and line of the guard's call. A failure that depends on
// what the body did before it threw is passed as std::cref(variable).
template <typename Failure, typename Body>
auto guarded(TraceSite site, Failure failure, Body&& body) noexcept -> decltype(body()) {
    const LibraryCall call;
    try {
        return body();
    } catch (...) {
        return export_failure(site, failure);
    }
}

// guarded for a body that is step(args...).
template <typename Failure, typename Step, typename... Args>
auto guarded_call(TraceSite site, Failure failure, Step&& step, Args... args) noexcept {
    return guarded(site, failure, [&] { return step(args...); });
}

}  // namespace kit

#endif
