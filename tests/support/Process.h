#pragma once
/// A program the test starts, with its own environment, ended when this is (SIGTERM, then SIGKILL).

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class Process {
public:
    /// Starts AArguments[0] (looked for on the PATH) with the test's environment, changed by
    /// AEnvironment, writing standard output and standard error to AOutput.
    Process(std::vector<std::string> AArguments, const std::map<std::string, std::string>& AEnvironment = {},
            const std::string& AOutput = "/dev/null");
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t Pid() const { return FPid; }
    /// Sends it ASignal, unless it has ended and been waited for (its number may be another's by then).
    void Signal(int ASignal) const;
    bool Started() const { return FPid > 0; }
    /// The exit status (128 and the signal's number for a signal), once it has ended within AWithin.
    std::optional<int> Exit(std::chrono::milliseconds AWithin = std::chrono::seconds(30));
    /// Where each of its threads is, for a failure's message: of a program that seems stuck, what
    /// it waits on. Its stacks too, where gdb is installed.
    std::string State() const;

private:
    pid_t FPid = -1;
    std::optional<int> FStatus;
};
