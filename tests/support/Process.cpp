/*
 * Starts a child program with posix_spawnp, its input from /dev/null and both its outputs in one
 * file, and remembers whether it has been waited for. Exit() stores the status in FStatus, and
 * Signal(), State() and the destructor look there before they use the process number. Exit() waits
 * through PumpUntil(), so the test's own windows stay alive meanwhile.
 */
#include "tests/support/Process.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "tests/support/Pump.h"

extern char** environ;

Process::Process(std::vector<std::string> AArguments, const std::map<std::string, std::string>& AEnvironment,
                 const std::string& AOutput)
{
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // An inherited entry that AEnvironment replaces is left out, so that the name does not
        // stand twice: given HOME as /x, the test's own HOME entry is dropped and HOME=/x is added
        // below.
        if (!AEnvironment.contains(entry.substr(0, entry.find('='))))
            environment.push_back(entry);
    }
    for (const auto& [name, value] : AEnvironment)
        environment.push_back(name + "=" + value);
    // These point into the strings of AArguments and environment, so neither may change until the
    // program is spawned.
    std::vector<char*> argv, envp;
    for (auto& a : AArguments)
        argv.push_back(a.data());
    for (auto& e : environment)
        envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, AOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // This must follow the opening of 1. As a copy of it, 2 shares its file offset, so the two
    // streams do not overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawnp(&FPid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        FPid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

// Ended as a supervisor ends it, so that it closes its port and its lock file goes with it: a
// killed program leaves its lock in /run/lock behind, for the machine's next runs to meet.
Process::~Process()
{
    if (FPid <= 0 || FStatus)
        return;
    kill(FPid, SIGTERM);
    if (!Exit(std::chrono::seconds(10))) {
        kill(FPid, SIGKILL);
        // Waiting once more takes the killed child out of the process table.
        waitpid(FPid, nullptr, 0);
    }
}

void Process::Signal(int ASignal) const
{
    if (FPid > 0 && !FStatus)
        kill(FPid, ASignal);
}

std::optional<int> Process::Exit(std::chrono::milliseconds AWithin)
{
    PumpUntil([&] {
        int status = 0;
        // WNOHANG makes each look return at once, with 0 while the child runs. A child can be
        // waited for just once, hence the test of FStatus first. An exit with 3 gives 3, and an
        // end by SIGKILL (9) gives 137.
        if (!FStatus && waitpid(FPid, &status, WNOHANG) == FPid)
            FStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return FStatus.has_value();
    }, AWithin);
    return FStatus;
}

std::string Process::State() const
{
    if (FPid <= 0 || FStatus)
        return "";
    const std::string proc = "/proc/" + std::to_string(FPid);
    std::string state = "\nits threads (name, state, waiting in):";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(proc + "/task", error)) {
        std::string name, stat, wchan;
        std::getline(std::ifstream(task.path() / "comm"), name);
        std::getline(std::ifstream(task.path() / "stat"), stat);
        std::getline(std::ifstream(task.path() / "wchan"), wchan);
        // The name stands in parentheses and may hold one itself, so the last is looked for: in
        // "12 (a) b) S 1" the state S is two places after it. An empty stat gives "?".
        const auto afterName = stat.rfind(')');
        state += "\n  " + name + ", " + (afterName + 2 < stat.size() ? stat.substr(afterName + 2, 1) : "?") + ", "
               + wchan;
        std::ifstream children(task.path() / "children");
        for (std::string child; children >> child;) {
            std::string childWchan;
            std::getline(std::ifstream("/proc/" + child + "/wchan"), childWchan);
            state += "\n    its child " + child + ", waiting in " + childWchan;
        }
    }
    const std::string stacks = "timeout 30 gdb -p " + std::to_string(FPid)
                             + " -batch -ex 'thread apply all bt 15' 2>/dev/null | grep '^#\\|^Thread'";
    if (FILE* gdb = popen(stacks.c_str(), "r")) {
        state += "\nits stacks:\n";
        std::array<char, 512> line {};
        while (fgets(line.data(), int(line.size()), gdb))
            state += line.data();
        pclose(gdb);
    }
    return state;
}
