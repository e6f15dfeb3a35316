#pragma once

namespace tirn {

// Where the undefined-behaviour sanitizer writes its reports, in a build that has it beside the
// address sanitizer (scripts/test-sanitizers.sh). Each of the two runtimes keeps a report file of
// its own, and the undefined-behaviour one takes the `log_path` of UBSAN_OPTIONS through a setter
// that the address runtime, loaded first, stands in for: its reports would go to standard error
// alone, where nothing collects those of a program the tests start. Telling that runtime itself
// puts them where the options say. In any other build, or without that option, nothing happens.
class SanitizerReports {
public:
    // Before anything else of the program runs.
    static void followOptions();
    // Its reports go to `path` (or "stderr"), whatever the options say.
    static void sendTo(const char* path);
};

} // namespace tirn
