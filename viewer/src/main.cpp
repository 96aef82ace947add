// ssfview: serves Enable SpreadSheet files to a browser on this machine.
//
//   ssfview [--host 127.0.0.1] [--port N] [--open] FILE...
//   ssfview --page DIR
//
// The first line on standard output is "listening on http://HOST:PORT/"
// (flushed at once, so a script can read the port of --port 0).  --page
// writes the page that needs no server into DIR instead, from where the
// install keeps it beside bin/ (SSF_PAGE_DIR), and prints its path.
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "document.h"
#include "file_budget.h"
#include "hosts.h"
#include "server.h"
#include "ssf/reader.h"

// POSIX leaves this declaration to the program; the browser is started with the same environment.
extern char** environ;

namespace {

using ssfview::ServedFile;

struct Settings {
    ssfview::ServerOptions server;
    ssfview::ServeOptions serve;
    std::string encoding = "cp437";
    bool open = false;
    std::string pageDir;
    std::vector<std::string> files;
};

// Copies the page's files into dir.  The page is built with emscripten
// apart from this program (web/run.sh), so an install may lack it.
int WritePage(const std::string& dir) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path from =
        (fs::read_symlink("/proc/self/exe", error).parent_path() / ".." / SSF_PAGE_DIR)
            .lexically_normal();
    std::vector<fs::path> files;
    for (fs::directory_iterator it(from, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file()) files.push_back(it->path());
    if (files.empty()) {
        std::fprintf(stderr,
                     "ssfview: %s: no page here (it is built with emscripten by web/run.sh)\n",
                     from.c_str());
        return 1;
    }
    fs::create_directories(dir, error);
    if (error) {
        std::fprintf(stderr, "ssfview: %s: %s\n", dir.c_str(), error.message().c_str());
        return 1;
    }
    for (const fs::path& file : files) {
        const fs::path to = fs::path(dir) / file.filename();
        if (!fs::copy_file(file, to, fs::copy_options::overwrite_existing, error)) {
            std::fprintf(stderr, "ssfview: %s: %s\n", to.c_str(), error.message().c_str());
            return 1;
        }
        std::printf("%s\n", to.c_str());
    }
    return 0;
}

// Launches the desktop's browser when there is a desktop; never waits
// for it.
void OpenBrowser(const std::string& url) {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        std::fprintf(stderr, "ssfview: no desktop to open a browser on; open %s\n", url.c_str());
        return;
    }
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    pid_t pid = 0;
    // posix_spawnp returns its error number instead of setting errno, so any value but 0 is a
    // failure. The URL goes as an argument of its own, with no shell to interpret it.
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        std::fprintf(stderr, "ssfview: cannot run xdg-open; open %s\n", url.c_str());
        return;
    }
    // Someone has to wait for the child or it stays a zombie; a detached thread does, so the
    // server starts without delay. pid is copied because this function returns first.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

// Descriptors the server needs besides files and connections: standard
// streams, the listening socket, epoll, its eventfd, the module, and the
// running exports' inputs, outputs and directories.
constexpr rlim_t kFixedDescriptors = 48;
constexpr size_t kFewestOpenFiles = 4;

// Shares the descriptors this process may open (its soft limit raised to
// the hard one) between open files and connections: connections get
// half of what is left, at most their usual bound, and files the rest.
void BudgetDescriptors(Settings& s) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    rlim_t spare = limit.rlim_cur > kFixedDescriptors + 2 * kFewestOpenFiles
                       ? limit.rlim_cur - kFixedDescriptors
                       : 2 * kFewestOpenFiles;
    size_t& connections = s.server.connections.maxConnections;
    connections = std::min<size_t>(connections, spare / 2);
    s.serve.budget = std::make_shared<ssfview::FileBudget>(
        std::max<size_t>(kFewestOpenFiles, spare - connections));
}

// SIGINT and SIGTERM stop the server from a thread of their own; every
// other thread has them blocked.
void StopOnSignals(ssfview::ViewerServer* server, const sigset_t& signals) {
    // sigwait returns in an ordinary thread, so Stop() is not bound by the limits of a signal
    // handler. The set is copied into the thread, while the server is only pointed to and must
    // still exist when the signal comes.
    std::thread([server, signals] {
        int received = 0;
        sigwait(&signals, &received);
        server->Stop();
    }).detach();
}

int Run(Settings& s) {
    std::optional<ssfreader::TextEncoding> encoding = ssfreader::ParseEncoding(s.encoding);
    if (!encoding) {
        std::fprintf(stderr, "ssfview: --encoding: cp437, latin1, utf-8 or bytes\n");
        return 2;
    }
    s.server.encoding = *encoding;

    for (const std::string& path : s.files) {
        if (path == "-") {
            // Every reader of a file opens it afresh; a pipe reads once.
            std::fprintf(stderr, "ssfview: standard input cannot be served; name a file\n");
            return 2;
        }
    }

    std::shared_ptr<ssfreader::Module> module;
    if (ssfreader::Result moduleError = ssfreader::Module::Load("", &module); !moduleError) {
        std::fprintf(stderr, "ssfview: %s\n", moduleError.message.c_str());
        return static_cast<int>(ssfreader::Status::ModuleError);
    }
    BudgetDescriptors(s);
    std::vector<std::unique_ptr<ServedFile>> files;
    for (const std::string& path : s.files) {
        auto file = std::make_unique<ServedFile>(files.size(), path, s.serve, ssfreader::Options{});
        std::shared_ptr<ssfview::Document> d = file->Current();
        if (!d->served()) std::fprintf(stderr, "ssfview: %s\n", d->openError().message.c_str());
        files.push_back(std::move(file));
    }

    ssfview::ViewerServer server(std::move(files), s.server);
    if (server.Bind() < 0) {
        std::fprintf(stderr, "ssfview: cannot listen on %s port %d: %s\n", s.server.host.c_str(),
                     s.server.port, server.bindError().c_str());
        return 1;
    }
    std::printf("listening on %s\n", server.url().c_str());
    std::fflush(stdout);
    if (!ssfview::IsLoopback(s.server.host))
        std::fprintf(stderr,
                     "ssfview: warning: %s is not a loopback address: anyone who can reach it "
                     "can read these files\n",
                     s.server.host.c_str());
    if (s.open) OpenBrowser(server.url());

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    StopOnSignals(&server, signals);
    return server.Serve() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // A client that goes away must not end the server.
    signal(SIGPIPE, SIG_IGN);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // Large answers (a window is up to some megabytes) are mapped afresh
    // and given back when freed, so that memory falls again after a burst.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);

    Settings s;
    // For tests only: a shorter bound on writing one whole answer.
    if (const char* ms = std::getenv("SSFVIEW_TEST_ANSWER_MS"))
        s.server.connections.answerTimeout = std::chrono::milliseconds(std::atol(ms));
    CLI::App app{"Serves Enable SpreadSheet files to a browser on this machine.", "ssfview"};
    app.set_version_flag("--version", SSF_VIEWER_VERSION);
    app.add_option("--host", s.server.host, "address to listen on (loopback by default)")
        ->capture_default_str();
    app.add_option("--allow-host", s.server.allowHosts,
                   "a further name the server answers to (for a bind elsewhere than loopback)")
        ->type_name("NAME")
        ->allow_extra_args(false);
    app.add_option("--port", s.server.port, "port to listen on; 0 picks a free one")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
    app.add_flag("--open", s.open, "open the page in the desktop's browser");
    app.add_option("--encoding", s.encoding, "how texts are stored: cp437, latin1, utf-8, bytes")
        ->capture_default_str();
    app.add_option("--currency", s.server.currency, "symbol of currency cells")->capture_default_str();
    app.add_option("--max-cells", s.serve.limits.maxCells, "cells one request may walk")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    s.serve.limits.maxSeconds = 10;
    app.add_option("--max-seconds", s.serve.limits.maxSeconds, "seconds one request may walk")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    app.add_option("--readers", s.serve.readersPerDocument, "open readers per file")
        ->check(CLI::Range(1, 64))
        ->capture_default_str();
    app.add_option("--page", s.pageDir,
                   "write the page that needs no server (one HTML file) into DIR, and exit")
        ->type_name("DIR");
    app.add_option("FILE", s.files, "Enable SpreadSheet files to serve");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help and --version
        std::fprintf(stderr, "ssfview: %s\nTry 'ssfview --help' for more.\n", e.what());
        return 2;
    }
    if (s.pageDir.empty() == s.files.empty()) {
        std::fprintf(stderr, "ssfview: %s\nTry 'ssfview --help' for more.\n",
                     s.files.empty() ? "FILE is required" : "--page takes no FILE");
        return 2;
    }
    if (!s.pageDir.empty()) return WritePage(s.pageDir);
    return Run(s);
}
