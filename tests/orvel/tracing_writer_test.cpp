// A host's writer and hook that trace: every line reaches the writer whole,
// a line traced from inside them after the line or dump being delivered.
#include "trace_fixture.h"

#include <map>
#include <string>

namespace orvel_test {
namespace {

using TracingWriter = TraceTest;

constexpr unsigned kOptions = ORVEL_OPT_LEVEL | ORVEL_OPT_LEVEL_NAME | ORVEL_OPT_FUNCTION;

// The writer traces a line when a piece it receives begins with a key.
std::map<std::string, std::string> traced_on;

void trace_message(const std::string& message) { __tracef(ORVEL_DEBUG, "f", nullptr, 0, "%s", message.c_str()); }

int tracing_writer(int fd, const void* bytes, unsigned int length) {
    Capture::writer(fd, bytes, length);
    const std::string piece(static_cast<const char*>(bytes), length);
    for (const auto& [key, message] : traced_on) {
        if (piece.starts_with(key)) trace_message(message);
    }
    return static_cast<int>(length);
}

// The hook traces once in each phase.
bool traced_in_phase[3];

void tracing_hook(int fd, int phase) {
    Capture::hook(fd, phase);
    if (traced_in_phase[phase]) return;
    traced_in_phase[phase] = true;
    trace_message("from phase " + std::to_string(phase));
}

std::string line(const std::string& message) { return "DBG  " + message + " [f]\n"; }

TEST_F(TracingWriter, ALineTracedInsideTheWriterFollowsTheLineItWasReceiving) {
    __settraceopts(kOptions);
    __settracer(tracing_writer, 5, nullptr);
    // "middle" is traced while "outer" is delivered, "inner" while "middle" is.
    traced_on = {{"outer", "middle"}, {"middle", "inner"}};
    trace_message("outer");
    EXPECT_EQ(Capture::text(), line("outer") + line("middle") + line("inner"));

    // The same dump once alone, once with a line traced on its first row.
    const char bytes[20] = "0123456789abcdefghi";
    Capture::reset();
    traced_on.clear();
    __xdump(ORVEL_DEBUG, nullptr, nullptr, 0, bytes, sizeof bytes);
    const std::string dump = Capture::text();
    ASSERT_EQ(split_lines(dump).size(), 2u);
    Capture::reset();
    traced_on = {{"0000", "after the dump"}};
    __xdump(ORVEL_DEBUG, nullptr, nullptr, 0, bytes, sizeof bytes);
    EXPECT_EQ(Capture::text(), dump + line("after the dump"));
    traced_on.clear();
}

TEST_F(TracingWriter, LinesTracedInsideTheHookFollowTheLineEachWithItsOwnHookCalls) {
    __settraceopts(kOptions);
    __settracer(Capture::writer, 5, tracing_hook);
    traced_in_phase[1] = traced_in_phase[2] = false;
    trace_message("outer");
    EXPECT_EQ(Capture::text(), line("outer") + line("from phase 1") + line("from phase 2"));
    const std::vector<std::pair<int, int>> around_each{{5, 1}, {5, 2}, {5, 1}, {5, 2}, {5, 1}, {5, 2}};
    EXPECT_EQ(Capture::hook_calls(), around_each);
}

}  // namespace
}  // namespace orvel_test
