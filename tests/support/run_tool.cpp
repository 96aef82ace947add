// posix_spawn with three pipes and one poll loop: the child's input is
// fed while its output is drained, so neither side blocks on a full pipe.
// SIGPIPE is blocked in the calling thread while the input is written
// (a child may exit without reading it) and the child starts with every
// signal at its default, as under a shell.
#include "support/run_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string_view>

extern char** environ;

namespace ssftest {
namespace {

// Whether standard error shows what the signal waits for: anything, or
// the cue text.
bool SignalCue(const ToolRun& run, const ToolOptions& options) {
    if (options.signalOnStderrText.empty()) return !run.err.empty();
    return run.err.find(options.signalOnStderrText) != std::string::npos;
}

struct Pipe {
    int read = -1;
    int write = -1;
    bool Open() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        read = fds[0];
        write = fds[1];
        return true;
    }
};

void CloseFd(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

// The child's environment: ours, with the changes the options ask for.
std::vector<std::string> ChildEnvironment(const ToolOptions& options) {
    std::vector<std::string> env;
    auto changed = [&](std::string_view entry) {
        std::string_view name = entry.substr(0, entry.find('='));
        for (const auto& n : options.unsetEnv)
            if (n == name) return true;
        for (const auto& [n, v] : options.setEnv)
            if (n == name) return true;
        return false;
    };
    for (char** e = environ; *e; ++e)
        if (!changed(*e)) env.emplace_back(*e);
    for (const auto& [n, v] : options.setEnv) env.push_back(n + "=" + v);
    return env;
}

std::vector<char*> PointerList(std::vector<std::string>& strings) {
    std::vector<char*> list;
    for (auto& s : strings) list.push_back(s.data());
    list.push_back(nullptr);
    return list;
}

// Blocks SIGPIPE in this thread for the object's life and discards one
// that our own writes raised, so a child that leaves its input unread
// does not end the test process.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigemptyset(&pipeSet_);
        sigaddset(&pipeSet_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSet_, &old_);
    }
    ~SigpipeBlock() {
        timespec zero{};
        while (sigtimedwait(&pipeSet_, nullptr, &zero) == SIGPIPE) {
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }

private:
    sigset_t pipeSet_;
    sigset_t old_;
};

struct Streams {
    Pipe in, out, err;
    int inputFile = -1;
    ~Streams() {
        for (int* fd : {&in.read, &in.write, &out.read, &out.write, &err.read,
                        &err.write, &inputFile})
            CloseFd(fd);
    }
};

// Returns what went wrong, or an empty string.
std::string SetUpActions(const ToolOptions& options, Streams* s,
                         posix_spawn_file_actions_t* actions) {
    if (!options.input.empty()) {
        if (!s->in.Open()) return "cannot make a pipe";
        // Our end never blocks: a child that stops reading must not stop
        // us draining its output.
        fcntl(s->in.write, F_SETFL, O_NONBLOCK);
        posix_spawn_file_actions_adddup2(actions, s->in.read, 0);
    } else {
        std::string path =
            options.inputPath.empty() ? "/dev/null" : options.inputPath;
        s->inputFile = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (s->inputFile < 0) return "cannot open " + path;
        posix_spawn_file_actions_adddup2(actions, s->inputFile, 0);
    }
    if (!s->err.Open()) return "cannot make a pipe";
    if (!options.outputPath.empty()) {
        posix_spawn_file_actions_addopen(actions, 1, options.outputPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    } else {
        if (!s->out.Open()) return "cannot make a pipe";
        posix_spawn_file_actions_adddup2(actions, s->out.write, 1);
    }
    posix_spawn_file_actions_adddup2(actions, s->err.write, 2);
    if (!options.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(actions,
                                             options.workingDirectory.c_str());
    return {};
}

// Feeds the input and drains both outputs until the child closes them,
// or the deadline passes.
void Exchange(const ToolOptions& options, Streams* s, pid_t pid, ToolRun* run) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(options.timeoutSeconds);
    std::optional<Clock::time_point> signalAt;
    if (options.signalAfterMs >= 0 && options.signalAfter != 0)
        signalAt = Clock::now() + std::chrono::milliseconds(options.signalAfterMs);
    size_t inputSent = 0;
    if (options.input.empty()) CloseFd(&s->in.write);
    char chunk[65536];
    while (s->out.read >= 0 || s->err.read >= 0) {
        pollfd fds[3];
        int n = 0;
        auto add = [&](int fd, short events) {
            if (fd >= 0) fds[n++] = pollfd{fd, events, 0};
        };
        add(s->in.write, POLLOUT);
        add(s->out.read, POLLIN);
        add(s->err.read, POLLIN);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - Clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            run->timedOut = true;
            return;
        }
        if (signalAt) {
            auto untilSignal = std::chrono::duration_cast<std::chrono::milliseconds>(
                *signalAt - Clock::now());
            if (untilSignal.count() <= 0) {
                kill(pid, options.signalAfter);
                signalAt.reset();
            } else {
                left = std::min(left, untilSignal);
            }
        }
        int ready = poll(fds, n, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) return;
        for (int i = 0; i < n && ready > 0; ++i) {
            if (fds[i].revents == 0) continue;
            int fd = fds[i].fd;
            if (fd == s->in.write) {
                ssize_t w = write(fd, options.input.data() + inputSent,
                                  options.input.size() - inputSent);
                if (w > 0) inputSent += static_cast<size_t>(w);
                if ((w < 0 && errno != EAGAIN) ||
                    inputSent == options.input.size())
                    CloseFd(&s->in.write);
                continue;
            }
            bool isOut = fd == s->out.read;
            ssize_t r = read(fd, chunk, sizeof chunk);
            if (r <= 0) {
                CloseFd(isOut ? &s->out.read : &s->err.read);
                continue;
            }
            std::string& into = isOut ? run->out : run->err;
            size_t keep = static_cast<size_t>(r);
            if (isOut) keep = std::min(keep, options.stdoutLimit - into.size());
            bool wasSeen = SignalCue(*run, options);
            into.append(chunk, keep);
            if (!isOut && options.signalOnStderr != 0 && !wasSeen && SignalCue(*run, options))
                kill(pid, options.signalOnStderr);
            if (isOut && into.size() >= options.stdoutLimit) CloseFd(&s->out.read);
        }
    }
}

}  // namespace

ToolRun RunTool(const std::string& program,
                const std::vector<std::string>& args,
                const ToolOptions& options) {
    ToolRun run;
    SigpipeBlock block;
    Streams streams;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    run.failure = SetUpActions(options, &streams, &actions);
    if (!run.failure.empty()) {
        posix_spawn_file_actions_destroy(&actions);
        return run;
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<std::string> envStrings = ChildEnvironment(options);
    std::vector<char*> argv = PointerList(argStrings);
    std::vector<char*> envp = PointerList(envStrings);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(),
                         envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        run.failure = "cannot start " + program + ": " + std::strerror(rc);
        return run;
    }
    // The child holds its own copies; ours would keep the pipes open.
    CloseFd(&streams.in.read);
    CloseFd(&streams.out.write);
    CloseFd(&streams.err.write);
    CloseFd(&streams.inputFile);
    Exchange(options, &streams, pid, &run);
    CloseFd(&streams.in.write);
    CloseFd(&streams.out.read);
    CloseFd(&streams.err.read);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

}  // namespace ssftest
