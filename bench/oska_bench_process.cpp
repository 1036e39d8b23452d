/*
 * Carries a measurement's figures from a child process to its parent as lines of text through a
 * pipe. The parent side checks the name, spawns the running executable with a single flag, reads
 * the pipe to its end and then collects the exit status. The child side, entered from main, takes
 * the flag apart, finds the name in its own table and writes the reply to a fixed descriptor. Both
 * depend on static initialisers having filled that table.
 */
#include "bench/oska_bench_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

extern char** environ;

namespace oska::bench {

namespace {

constexpr std::string_view kMeasureFlag = "--oska_bench_measure=";
// The descriptor the copy writes its figures to.
constexpr int kFiguresFd = 3;

// The table is built on first use, so a registration from another file's static initialiser finds
// it ready whichever file is initialised first.
std::map<std::string, ProcessMeasure>& measures() {
    static std::map<std::string, ProcessMeasure> table;
    return table;
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // A write may take only part of the text, so done marks where the next one resumes.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Collects until end of file, which comes only once every write end is closed, the parent's own
// included. A read error also ends the loop and keeps what has arrived.
std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// The copy's message: one "figure NAME VALUE" line per figure, or one
// "error TEXT" line.
std::string encode(const Figures& figures) {
    std::string text;
    char line[256];
    for (const auto& [name, value] : figures) {
        // Seventeen significant digits bring a double back unchanged in decode. The name is read
        // back as one word, so it must hold no spaces.
        std::snprintf(line, sizeof(line), "figure %s %.17g\n", name.c_str(), value);
        text += line;
    }
    return text;
}

bool decode(const std::string& text, Figures& figures, std::string& error) {
    std::istringstream lines(text);
    std::string line;
    bool any = false;
    while (std::getline(lines, line)) {
        if (line.rfind("error ", 0) == 0) {
            error = line.substr(6);
            return false;
        }
        std::istringstream fields(line);
        std::string word, name;
        double value = 0;
        if (fields >> word >> name >> value && word == "figure") {
            figures[name] = value;
            any = true;
        }
    }
    // A copy that died before writing leaves an empty message and ends up here.
    if (!any) error = "the measuring process gave no figures";
    return any;
}

}  // namespace

bool registerProcessMeasure(const std::string& name, ProcessMeasure measure) {
    measures()[name] = std::move(measure);
    return true;
}

bool measureInOwnProcess(const std::string& name, std::int64_t argument, Figures& figures, std::string& error) {
    if (measures().find(name) == measures().end()) {
        error = "no measurement named " + name;
        return false;
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = std::string("no pipe: ") + std::strerror(errno);
        return false;
    }
    // The write end must not already be the copy's figures descriptor, or
    // handing it over would leave it closed on exec.
    if (pipeFds[1] == kFiguresFd) {
        const int moved = ::fcntl(pipeFds[1], F_DUPFD_CLOEXEC, kFiguresFd + 1);
        ::close(pipeFds[1]);
        pipeFds[1] = moved;
    }
    std::string flag = std::string(kMeasureFlag) + name + ":" + std::to_string(argument);
    std::string program = "/proc/self/exe";
    std::vector<char*> argv = {program.data(), flag.data(), nullptr};

    // The copy's figures go to the pipe; what it prints goes to this
    // program's standard error, apart from the table of rows.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With the pipe at 3 and 4, for example, this replaces the copy's read end at 3 with the write
    // end. The duplicate does not inherit close-on-exec, so it stays open in the new program.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], kFiguresFd);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        error = std::string("the benchmark program could not start again: ") + std::strerror(spawned);
        return false;
    }
    // Reading comes before waiting: a copy with more text than the pipe holds would block in its
    // write and never exit.
    const std::string message = readAll(pipeFds[0]);
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Decoded before the status is checked, so that a measurement's own error text wins over the
    // general message below.
    if (!decode(message, figures, error)) return false;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "the measuring process did not end normally";
        return false;
    }
    return true;
}

int runMeasureIfAsked(int argc, char** argv) {
    if (argc != 2 || std::string_view(argv[1]).rfind(kMeasureFlag, 0) != 0) return -1;
    const std::string request(argv[1] + kMeasureFlag.size());
    // Splits at the last colon: atlas_first_image:1 gives the name atlas_first_image and the
    // argument 1.
    const std::size_t colon = request.rfind(':');
    Figures figures;
    std::string error;
    bool ok = false;
    if (colon == std::string::npos) {
        error = "no argument given to " + request;
    } else {
        const auto found = measures().find(request.substr(0, colon));
        if (found == measures().end()) {
            error = "no measurement named " + request.substr(0, colon);
        } else {
            ok = found->second(std::strtoll(request.c_str() + colon + 1, nullptr, 10), figures, error);
        }
    }
    const std::string message = ok ? encode(figures) : "error " + error + "\n";
    if (!writeAll(kFiguresFd, message)) {
        std::fprintf(stderr, "%s: could not hand the figures over\n", argv[1]);
        return 1;
    }
    return ok ? 0 : 1;
}

double statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(field) + ":";
    std::string line;
    while (std::getline(status, line)) {
        // For a line such as "VmRSS:  51200 kB" this gives 51200, since stod skips leading blanks
        // and stops at the unit.
        if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size()));
    }
    return 0.0;
}

}  // namespace oska::bench
