// The server's connections, held so that a few sockets cannot stall it.
//
// One thread accepts connections and waits on them with epoll until a
// whole request head has arrived; only then does a worker of a fixed
// pool take the connection, serve that one request, and hand the
// connection back to wait for the next.  A connection that is idle, or
// sends its head slowly, holds nothing but a socket and a buffer, and
// it is closed when its head is not complete within a few seconds (an
// idle keep-alive connection the same).  The number of open
// connections is bounded: the idle ones go first.
//
// An answer goes out from the worker as far as the socket takes it at
// once; the rest is kept with the connection and written by the loop as
// the client reads, so a client that reads slowly or not at all holds no
// worker.  What is kept is bounded three ways: a whole answer must be
// read within answerTimeout, one connection keeps at most
// kMaxConnectionOutput (past that its worker waits, as an export may),
// and all of them together at most kMaxHeldOutput, past which the
// connections that went longest without reading are closed.
//
// Heads that cannot be served are answered here without a worker: a
// request line too long (414), headers too large (431), a method other
// than GET and HEAD (405), a body announced or lines ending in a bare LF
// (400).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace ssfview {

// Unsent answer bytes one connection keeps before its worker waits.
constexpr size_t kMaxConnectionOutput = 16u << 20;
// Unsent answer bytes all connections keep together.
constexpr size_t kMaxHeldOutput = 128u << 20;

struct ConnectionLimits {
    size_t workers = 32;           // requests served at once
    size_t maxConnections = 512;   // open at once, idle or not
    std::chrono::milliseconds headTimeout{5000};  // a whole head, or an idle wait
    std::chrono::milliseconds ioTimeout{10000};   // each read or write while serving
    std::chrono::milliseconds answerTimeout{60000};  // writing one whole answer
    size_t requestsPerConnection = 100;
    size_t maxRequestLine = 8192;  // bytes
    size_t maxHeaderLine = 8000;   // bytes, within what cpp-httplib reads
    size_t maxHead = 16384;        // bytes, request line and headers
};

// One accepted connection: the socket and the bytes read but not yet
// consumed (a head, and whatever followed it).
struct Connection {
    int fd = -1;
    std::string buffer;
    size_t consumed = 0;  // of buffer, by the request being served
    size_t served = 0;    // requests answered on it
    bool closing = false; // answered and shut for writing: drained, then closed
    std::string out;      // answer bytes not yet sent, from outSent on
    size_t outSent = 0;
    bool lastAnswer = false;  // closed once out is sent
    std::atomic<size_t>* held = nullptr;  // the server's total of unsent bytes
    std::chrono::steady_clock::time_point progressed;  // when bytes last went out
    std::chrono::steady_clock::time_point deadline;  // of the head waited for
    // Of the answer being written: by then the client has read it all,
    // or the connection is closed.
    std::chrono::steady_clock::time_point answerDeadline = std::chrono::steady_clock::time_point::max();
    ~Connection();
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Reads and writes for a worker, each bounded by timeout; -1 on a
    // failure or timeout, 0 at the peer's end.  A write sends what the
    // socket takes at once and keeps the rest in out.
    ssize_t Read(char* out, size_t size, std::chrono::milliseconds timeout);
    ssize_t Write(const char* data, size_t size, std::chrono::milliseconds timeout);
    size_t Pending() const { return out.size() - outSent; }
    // Sends what the socket takes of out without waiting; false when
    // the socket failed.
    bool Flush();
    bool Readable(std::chrono::milliseconds timeout) const;
    bool Writable(std::chrono::milliseconds timeout) const;
    // True once the peer has closed its side (or the socket failed).
    bool PeerGone() const;
};

// Where an error answered here gets its headers and body from.
struct CannedAnswers {
    std::vector<std::pair<std::string, std::string>> headers;  // on every answer
    std::function<std::string(int httpStatus, const std::string& message)> body;
};

class ConnectionServer {
public:
    // Serves one request whose head is in connection.buffer; true when
    // the connection may carry another.  `last`: it may not.
    using Serve = std::function<bool(Connection& connection, bool last)>;

    ConnectionServer(ConnectionLimits limits, CannedAnswers canned, Serve serve);
    ~ConnectionServer();
    ConnectionServer(const ConnectionServer&) = delete;
    ConnectionServer& operator=(const ConnectionServer&) = delete;

    // Listens on host:port (0: a free port); the port bound, or -1.
    int Bind(const std::string& host, int port);
    // Why Bind failed ("Address already in use").
    const std::string& bindError() const { return bindError_; }
    int listenFd() const { return listenFd_; }
    // Accepts and serves until Stop; false when it could not run.
    bool Run();
    void Stop();

private:
    void Accept();
    void WatchListening(bool watch);
    void OnReadable(int fd);
    void OnWritable(int fd);
    // A connection a worker handed back, or whose answer went out: it
    // writes, waits for its next head, or closes.
    void Resume(std::unique_ptr<Connection> connection);
    void WaitToWrite(std::unique_ptr<Connection> connection);
    void KeepOutputBudget();
    // A connection with its head complete goes to a worker; one whose
    // head cannot be served is answered and closed.
    void Settle(std::unique_ptr<Connection> connection);
    // What a buffer's head asks: kServe, kIncomplete, or an HTTP status
    // to refuse it with and why.
    static constexpr int kServe = 0;
    static constexpr int kIncomplete = -1;
    struct Verdict {
        int status;
        std::string message;
    };
    Verdict Examine(const std::string& buffer) const;
    bool NextHeadSoon(Connection& connection);
    void Wait(std::unique_ptr<Connection> connection);
    std::unique_ptr<Connection> Detach(int fd);
    void CloseExpired();
    void MakeRoom();
    void TakeReturned();
    void Refuse(std::unique_ptr<Connection> connection, int httpStatus,
                const std::string& message);
    void Work();

    const ConnectionLimits limits_;
    const CannedAnswers canned_;
    const Serve serve_;
    int listenFd_ = -1;
    std::string bindError_;
    // Out of descriptors: the listening socket is left unwatched until
    // the next look at the deadlines, instead of waking the loop at once.
    bool listenPaused_ = false;
    int epollFd_ = -1;
    int wakeFd_ = -1;  // an eventfd: a worker handed a connection back, or Stop
    std::atomic<bool> stopping_{false};
    std::atomic<size_t> held_{0};  // unsent answer bytes of every connection
    std::unordered_map<int, std::unique_ptr<Connection>> waiting_;  // the loop's own

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::unique_ptr<Connection>> queue_;     // heads complete, for workers
    std::vector<std::unique_ptr<Connection>> returned_; // from workers, to wait again
    size_t busy_ = 0;                                  // with a worker or queued
    std::vector<std::thread> workers_;
};

}  // namespace ssfview
