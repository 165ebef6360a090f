// The measurements on one contender: keystroke echo, a cat of the file and a
// paste, and what of the file reached the screen.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench.h"
#include "bench/session.h"

namespace bench {

// Types keys one at a time, each after the previous one's echo, and returns the
// echo times of all but the first key of each line (that one also waits for the
// line's erasure to be drawn). A warm-up line, not counted, can come first.
std::optional<std::vector<double>> echo_latencies(Session& session, int keys, bool warm_up);

// The marker echoed after cat run `run`.
std::string marker_of(int run);

// Times one cat of the file, from the carriage return to the marker echoed after
// it; the output stays in the session's screen.
std::optional<double> time_cat(Session& session, const Workspace& work, int run, double timeout_s);

// The marker echoed after paste run `run`.
std::string paste_marker_of(int run);

// Times one paste into `cat > file`: from its first byte to the marker echoed
// once cat has ended (control-D after the paste); the file is then compared
// with the paste, byte for byte, each carriage return read as a line feed.
std::optional<double> time_paste(Session& session, const Workspace& work, int run, double timeout_s,
                                 bool& exact);

// Line n of the file, ending in the given line end; returns its length.
int format_line(char* line, size_t size, long n, const char* end);

// Which of the file's lines reached the screen, wherever they were drawn.
Delivery count_lines(std::string_view output, long lines, std::string_view marker);

}  // namespace bench
