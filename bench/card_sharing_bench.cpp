// Processes sharing one card: 1, 2 and 4 processes each read the virtual eID
// card back to back (readEidPubDataIdentify, identity and address) for a
// number of seconds. Per process count it prints the reads per second of
// each process, the failed reads, the longest call and the longest time a
// process went without a good read.
//
// Run inside the rig with one reader: cmake --build build --target
// run_card_sharing_bench. Options: --seconds N per count (default 20),
// --lib DIR the folder of the libtarvik.so to measure (default: the build's),
// so that two builds can be measured side by side.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tarvik.h"
#include "tests/rig/rig_support.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    int good = 0;
    int failed = 0;
    double longest_call_s = 0;
    double longest_gap_s = 0;
};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// In a child: reads until the time is up; what it saw goes to fd.
[[noreturn]] void read_back_to_back(const std::string& library, const std::string& reader, double seconds, int fd) {
    Figures figures;
    void* tarvik = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto* const open = tarvik ? reinterpret_cast<decltype(&openDevice)>(dlsym(tarvik, "openDevice")) : nullptr;
    auto* const read =
        tarvik ? reinterpret_cast<decltype(&readEidPubDataIdentify)>(dlsym(tarvik, "readEidPubDataIdentify")) : nullptr;
    const int handle = open && read ? open(reader.c_str()) : -1;
    if (handle <= 0) _exit(3);
    std::vector<char> identity(PLAIN_ID_TEXT_SIZE), address(PLAIN_ADDRESS_TEXT_SIZE);
    const Clock::time_point start = Clock::now();
    Clock::time_point last_good = start;
    while (seconds_since(start) < seconds) {
        const Clock::time_point call = Clock::now();
        int photo_len = 0;
        const int result = read(handle, 0, 1, 1, 0, identity.data(), address.data(), nullptr, &photo_len);
        figures.longest_call_s = std::max(figures.longest_call_s, seconds_since(call));
        if (result == 0) {
            ++figures.good;
            figures.longest_gap_s = std::max(figures.longest_gap_s, seconds_since(last_good));
            last_good = Clock::now();
        } else {
            ++figures.failed;
        }
    }
    figures.longest_gap_s = std::max(figures.longest_gap_s, seconds_since(last_good));
    _exit(::write(fd, &figures, sizeof figures) == sizeof figures ? 0 : 4);
}

bool measure(int processes, const std::string& library, const std::string& reader, double seconds) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    std::vector<pid_t> children;
    for (int i = 0; i < processes; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            read_back_to_back(library, reader, seconds, fds[1]);
        }
        if (pid > 0) children.push_back(pid);
    }
    ::close(fds[1]);
    bool ok = static_cast<int>(children.size()) == processes;
    std::printf("%d process(es), %.0f s each:\n", processes, seconds);
    for (int i = 0; i < processes; ++i) {
        Figures f;
        if (::read(fds[0], &f, sizeof f) != sizeof f) {
            ok = false;
            break;
        }
        std::printf("  reads/s %5.2f  good %4d  failed %3d  longest call %5.2f s", f.good / seconds, f.good, f.failed,
                    f.longest_call_s);
        std::printf("  longest without a good read %5.2f s\n", f.longest_gap_s);
    }
    ::close(fds[0]);
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return ok;
}

std::string own_library_dir() {
    char path[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    std::string exe(path, n > 0 ? static_cast<std::size_t>(n) : 0);
    return exe.substr(0, exe.rfind("/bin/")) + "/lib";
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 20;
    std::string library_dir = own_library_dir();
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
        if (std::strcmp(argv[i], "--lib") == 0) library_dir = argv[i + 1];
    }
    const auto readers = kit::rig::reader_entries();
    if (readers.empty()) {
        std::fprintf(stderr, "card_sharing_bench: run it inside the rig with one reader\n");
        return 1;
    }
    const std::string reader = kit::rig::slot_name(readers.front());
    const std::string pki = kit::rig::scratch_dir() + "/pki";
    if (!kit::rig::make_test_pki(pki)) return 1;
    kit::rig::VirtualCard card(kit::rig::port_of(0), {"--pki", pki});
    if (!kit::rig::wait_for_card(reader, true)) return 1;
    const std::string library = library_dir + "/libtarvik.so";
    std::printf("library: %s\n", library.c_str());
    bool ok = true;
    for (const int processes : {1, 2, 4}) ok = measure(processes, library, reader, seconds) && ok;
    return ok ? 0 : 1;
}
