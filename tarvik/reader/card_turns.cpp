#include "tarvik/reader/card_turns.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/regular_file.h"

namespace tarvik::reader {

namespace {

constexpr off_t kHoldByte = 0;
constexpr off_t kWaitByte = 1;
// Not the Parts' card pauses: tests and benchmarks that observe those do
// not see these.
constexpr auto kLookAgain = std::chrono::milliseconds(2);
constexpr int kAnnounceTries = 10;

// The turn file of the reader last asked for; -1 when it cannot be had.
int g_fd = -1;
uint64_t g_reader = 0;
bool g_asked = false;

uint64_t name_hash(const char* name) {
    uint64_t hash = 14695981039346656037ULL;
    for (const char* c = name; *c; ++c) hash = (hash ^ static_cast<unsigned char>(*c)) * 1099511628211ULL;
    return hash;
}

// The user's runtime folder, else a folder of the user's own in /tmp;
// empty when the folder is not the user's alone.
std::string turns_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder = runtime && runtime[0] == '/' ? std::string(runtime) + "/tessaro-kit"
                                                            : "/tmp/tessaro-kit-" + std::to_string(::geteuid());
    ::mkdir(folder.c_str(), 0700);
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return {};
    return folder;
}

// Open-file-description locks: a descriptor's, as flock's are, but on
// single bytes.
bool lock_byte(int fd, off_t byte, short type, bool wait) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    int result = 0;
    do {
        result = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// A process holds the wait lock: it waits for the card.
bool others_wait(int fd) {
    if (lock_byte(fd, kWaitByte, F_WRLCK, false)) {
        lock_byte(fd, kWaitByte, F_UNLCK, false);
        return false;
    }
    return errno == EAGAIN || errno == EACCES;
}

}  // namespace

int turn_file(const char* reader_name) noexcept {
    const uint64_t reader = name_hash(reader_name);
    if (g_asked && reader == g_reader) return g_fd;
    if (g_fd >= 0) ::close(g_fd);
    g_fd = -1;
    g_asked = true;
    g_reader = reader;
    try {
        const std::string folder = turns_folder();
        if (folder.empty()) return -1;
        char name[32];
        std::snprintf(name, sizeof name, "/card-%016llx", static_cast<unsigned long long>(reader));
        g_fd = kit::platform::open_regular_file((folder + name).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    } catch (...) {
        g_fd = -1;  // no turns rather than no call
    }
    return g_fd;
}

CardTurn::CardTurn(int turn_fd, CardClock::time_point deadline) noexcept {
    if (turn_fd < 0) return;
    while (others_wait(turn_fd) && CardClock::now() < deadline) std::this_thread::sleep_for(kLookAgain);
    // Another process holds the wait lock alone only for the instant of its look.
    for (int tries = 0; tries < kAnnounceTries; ++tries) {
        if (lock_byte(turn_fd, kWaitByte, F_RDLCK, false)) {
            announced_ = turn_fd;
            return;
        }
        if (errno != EAGAIN && errno != EACCES) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

CardTurn::~CardTurn() {
    if (announced_ >= 0) lock_byte(announced_, kWaitByte, F_UNLCK, false);
}

void hold_card(int turn_fd) noexcept {
    if (turn_fd >= 0) lock_byte(turn_fd, kHoldByte, F_WRLCK, true);
}

void let_go_card(int turn_fd) noexcept {
    if (turn_fd >= 0) lock_byte(turn_fd, kHoldByte, F_UNLCK, false);
}

// Closing an inherited descriptor leaves the parent's locks as they are.
void close_turn_file() noexcept {
    if (g_fd >= 0) ::close(g_fd);
    g_fd = -1;
    g_asked = false;
}

}  // namespace tarvik::reader
