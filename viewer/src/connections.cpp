// The loop and the workers of connections.h.  The loop alone owns the
// waiting connections (waiting_); a connection is in exactly one place at
// a time: waiting, queued, with a worker, or returned, moved between them
// under mutex_.
#include "connections.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace ssfview {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr size_t kReadChunk = 4096;
constexpr int kTick = 200;  // ms between looks at the deadlines
// An answered refusal waits this long for the peer to finish sending,
// so that closing does not reset the connection before the answer is read.
constexpr milliseconds kLinger{1000};
// How long a worker waits for the next request of the connection it
// served before handing it back to the loop.
constexpr milliseconds kWorkerLinger{2};

// Returns 0 on a timeout, -1 on a failure, else the events found. poll reports POLLERR and POLLHUP
// even when they were not asked for, so a positive result alone does not mean the socket is
// usable.
int PollFor(int fd, short events, milliseconds timeout) {
    pollfd p{fd, events, 0};
    for (;;) {
        int n = poll(&p, 1, static_cast<int>(timeout.count()));
        if (n >= 0) return n == 0 ? 0 : p.revents;
        if (errno != EINTR) return -1;
    }
}

// A status that Examine newly refuses with needs a case here, or it goes out with the 400 phrase.
const char* Reason(int httpStatus) {
    switch (httpStatus) {
    case 405: return "Method Not Allowed";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    default: break;
    }
    return "Bad Request";
}

// The longest line of head after the first, up to end.
size_t LongestLine(const std::string& head, size_t from, size_t end) {
    size_t longest = 0;
    while (from < end) {
        size_t next = head.find('\n', from);
        // An unfinished last line counts up to end, so a header line that is too long shows before
        // its LF arrives. The LF is left out and the CR counted: "A: b\r\n" measures 5.
        if (next == std::string::npos || next > end) next = end;
        longest = std::max(longest, next - from);
        from = next + 1;
    }
    return longest;
}

// Whether the headers announce a body: a Transfer-Encoding, or a
// Content-Length other than 0.
bool AnnouncesBody(std::string_view headers) {
    // The line is lowered but name is not, so name must be given in lower case.
    auto starts = [](std::string_view line, std::string_view name) {
        if (line.size() < name.size()) return false;
        for (size_t i = 0; i < name.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
        return true;
    };
    while (!headers.empty()) {
        size_t next = headers.find('\n');
        std::string_view line = headers.substr(0, next);
        headers = next == std::string_view::npos ? std::string_view() : headers.substr(next + 1);
        if (starts(line, "transfer-encoding:")) return true;
        if (!starts(line, "content-length:")) continue;
        std::string_view value = line.substr(15);
        // Skips blanks and zeros: " 0\r" stops at the CR and means no body, while " 10\r" stops at
        // the 1 and means one.
        size_t digit = value.find_first_not_of(" \t0");
        if (digit != std::string_view::npos && value[digit] != '\r') return true;
    }
    return false;
}

// Where the head ends (after its blank line), or npos while incomplete.
size_t HeadEnd(const std::string& buffer, size_t from) {
    // from is the index of the first LF, so a head without headers is found too: in "GET /
    // HTTP/1.1\r\n\r\n" the LF at 15 is followed by CR LF, and the result is 18. A blank line made
    // of a bare LF also ends the head, which lets Examine refuse it at once instead of waiting for
    // more.
    for (size_t i = buffer.find('\n', from); i != std::string::npos; i = buffer.find('\n', i + 1)) {
        if (i + 1 < buffer.size() && buffer[i + 1] == '\n') return i + 2;
        if (i + 2 < buffer.size() && buffer[i + 1] == '\r' && buffer[i + 2] == '\n') return i + 3;
    }
    return std::string::npos;
}

}  // namespace

// Letting go of the owning pointer is how the server closes a connection. Its unsent bytes must
// leave the shared total here, or KeepOutputBudget would go on counting them.
Connection::~Connection() {
    if (held != nullptr) held->fetch_sub(Pending());
    if (fd >= 0) close(fd);
}

// True means the socket still works, not that everything went out: a full socket returns true with
// bytes left, so callers look at Pending() afterwards.
bool Connection::Flush() {
    while (Pending() > 0) {
        ssize_t n = send(fd, out.data() + outSent, Pending(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            outSent += static_cast<size_t>(n);
            if (held != nullptr) held->fetch_sub(static_cast<size_t>(n));
            progressed = Clock::now();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
    std::string().swap(out);  // an answer's memory goes with it
    outSent = 0;
    return true;
}

// Bytes already in buffer count without asking the socket, since poll knows nothing of them. An
// error or hangup also gives true, and the Read that follows reports it.
bool Connection::Readable(milliseconds timeout) const {
    return consumed < buffer.size() || PollFor(fd, POLLIN, timeout) > 0;
}

bool Connection::Writable(milliseconds timeout) const {
    // Below its share a connection takes more at once (kept in out).
    int r = PollFor(fd, POLLOUT, Pending() < kMaxConnectionOutput ? milliseconds(0) : timeout);
    // A poll result of 0, a full socket, still counts as writable here because Write keeps what
    // the socket refuses. At the full share an event must really arrive within the timeout.
    if (Pending() < kMaxConnectionOutput) return r >= 0 && (r & (POLLERR | POLLHUP)) == 0;
    return r > 0 && (r & (POLLERR | POLLHUP)) == 0;
}

// A client that has shut just its sending side counts as gone too (POLLRDHUP). The zero timeout
// makes this a look, not a wait.
bool Connection::PeerGone() const {
    int r = PollFor(fd, POLLRDHUP, milliseconds(0));
    return r < 0 || (r & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

ssize_t Connection::Read(char* out, size_t size, milliseconds timeout) {
    // What the loop read ahead with the head comes first, to keep the stream's order. Served bytes
    // are only counted in consumed; Resume or NextHeadSoon erases them once the request is done.
    if (consumed < buffer.size()) {
        size_t n = std::min(size, buffer.size() - consumed);
        std::memcpy(out, buffer.data() + consumed, n);
        consumed += n;
        return static_cast<ssize_t>(n);
    }
    for (;;) {
        // Accepted sockets are non-blocking, so this returns at once and the waiting is left to
        // PollFor.
        ssize_t n = recv(fd, out, size, 0);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        if (PollFor(fd, POLLIN, timeout) <= 0) return -1;
    }
}

// Returns size even when part of the data is merely kept: if the socket takes 60 of 100 bytes, 40
// go to out and held, and the caller sees 100.
ssize_t Connection::Write(const char* data, size_t size, milliseconds timeout) {
    if (!Flush()) return -1;
    size_t done = 0;
    // Sends directly only while nothing older is pending; otherwise the new bytes would overtake
    // those in out.
    while (Pending() == 0 && done < size) {
        ssize_t n = send(fd, data + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<size_t>(n);
            progressed = Clock::now();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        break;
    }
    out.append(data + done, size - done);
    if (held != nullptr) held->fetch_add(size - done);
    // Past its share the connection's worker waits for the client (an
    // export, sent in pieces, can be larger than memory should hold).
    while (Pending() > kMaxConnectionOutput) {
        // The wait is bounded by the answer's deadline as well as by timeout, so a client that
        // reads a little now and then cannot hold the worker beyond it. Less than a millisecond
        // left rounds down to 0 and fails.
        auto left = std::chrono::duration_cast<milliseconds>(answerDeadline - Clock::now());
        if (left.count() <= 0) return -1;
        int r = PollFor(fd, POLLOUT, std::min(timeout, left));
        if (r <= 0 || (r & (POLLERR | POLLHUP)) != 0 || !Flush()) return -1;
    }
    return static_cast<ssize_t>(size);
}

ConnectionServer::ConnectionServer(ConnectionLimits limits, CannedAnswers canned, Serve serve)
    : limits_(limits), canned_(std::move(canned)), serve_(std::move(serve)) {}

// Run joins its workers before it returns, so it must have returned by now; the remaining
// connections close themselves.
ConnectionServer::~ConnectionServer() {
    if (listenFd_ >= 0) close(listenFd_);
    if (epollFd_ >= 0) close(epollFd_);
    if (wakeFd_ >= 0) close(wakeFd_);
}

int ConnectionServer::Bind(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    if (int failed = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); failed != 0) {
        bindError_ = gai_strerror(failed);
        return -1;
    }
    // Tries the resolved addresses in turn and keeps the first that listens. bindError_ holds the
    // latest failure, so it is meaningful only when Bind returns -1.
    for (addrinfo* a = found; a != nullptr && listenFd_ < 0; a = a->ai_next) {
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            bindError_ = std::strerror(errno);
            continue;
        }
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, SOMAXCONN) == 0) {
            listenFd_ = fd;
        } else {
            bindError_ = std::strerror(errno);
            close(fd);
        }
    }
    freeaddrinfo(found);
    if (listenFd_ < 0) return -1;
    // Asks the socket for its port, because with port 0 the system has chosen one.
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &size);
    return bound.ss_family == AF_INET6
               ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
               : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

// Needs a successful Bind first. stopping_ is not reset, so a server that was stopped does not
// serve again.
bool ConnectionServer::Run() {
    epollFd_ = epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (listenFd_ < 0 || epollFd_ < 0 || wakeFd_ < 0) return false;
    for (int fd : {listenFd_, wakeFd_}) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.fd = fd;
        epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &e);
    }
    for (size_t i = 0; i < limits_.workers; ++i) workers_.emplace_back(&ConnectionServer::Work, this);
    epoll_event events[64];
    while (!stopping_.load()) {
        int n = epoll_wait(epollFd_, events, 64, kTick);
        for (int i = 0; i < n; ++i) {
            int fd = events[i].data.fd;
            if (fd == listenFd_)
                Accept();
            else if (fd == wakeFd_)
                TakeReturned();
            else if (auto it = waiting_.find(fd); it != waiting_.end() && it->second->Pending() > 0)
                OnWritable(fd);
            else
                OnReadable(fd);
        }
        CloseExpired();
        if (listenPaused_) WatchListening(true);
    }
    {
        // Taking the lock matters beyond the queue: a worker that saw stopping_ false under it has
        // begun waiting by the time it is free, so the notify below reaches it.
        std::lock_guard lock(mutex_);
        queue_.clear();
    }
    ready_.notify_all();
    for (std::thread& t : workers_) t.join();
    // returned_ is cleared without the lock, which is possible because the workers have been
    // joined.
    waiting_.clear();
    returned_.clear();
    return true;
}

void ConnectionServer::Stop() {
    // The flag is set before the wake-up, so the loop finds it when epoll_wait returns.
    stopping_.store(true);
    uint64_t one = 1;
    if (wakeFd_ >= 0) (void)!write(wakeFd_, &one, sizeof one);
}

void ConnectionServer::Accept() {
    for (;;) {
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0 && (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)) {
            // The pending connection stays readable: watched, it would
            // wake the loop at once, forever.
            WatchListening(false);
            return;
        }
        if (fd < 0) return;  // EAGAIN, or a failure the next event retries
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connection->held = &held_;
        size_t busy;
        {
            // Workers lower busy_ too, so it is read under the lock; waiting_ belongs to this
            // thread and needs none.
            std::lock_guard lock(mutex_);
            busy = busy_;
        }
        // MakeRoom can close a waiting connection but not one that is queued or with a worker.
        // With a limit of 512, 500 waiting and 12 busy become 499 and 12, and the new one fits;
        // with all 512 busy it is dropped.
        if (waiting_.size() + busy >= limits_.maxConnections) MakeRoom();
        if (waiting_.size() + busy >= limits_.maxConnections) continue;  // closed
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        connection->deadline = Clock::now() + limits_.headTimeout;
        Wait(std::move(connection));
    }
}

void ConnectionServer::WatchListening(bool watch) {
    epoll_event e{};
    // An empty event mask keeps the socket registered, so watching it again is another
    // EPOLL_CTL_MOD. Run does that after its next round of events.
    e.events = watch ? uint32_t{EPOLLIN} : 0u;
    e.data.fd = listenFd_;
    epoll_ctl(epollFd_, EPOLL_CTL_MOD, listenFd_, &e);
    listenPaused_ = !watch;
}

// Closes the waiting connection nearest its deadline, an idle one
// (nothing of a head yet) before one that has begun.
void ConnectionServer::MakeRoom() {
    // Orders the first to close lowest, as min_element expects: an idle connection with 4 s left
    // goes before a half-sent head with 1 s left. A refused connection being drained has an empty
    // buffer and counts as idle.
    auto worse = [](const auto& a, const auto& b) {
        bool idleA = a.second->buffer.empty() && a.second->Pending() == 0;
        bool idleB = b.second->buffer.empty() && b.second->Pending() == 0;
        if (idleA != idleB) return idleA;
        return a.second->deadline < b.second->deadline;
    };
    auto victim = std::min_element(waiting_.begin(), waiting_.end(), worse);
    if (victim != waiting_.end()) Detach(victim->first);
}

// Leaves the deadline as the caller set it. Bytes still in the socket raise an event at once, but
// bytes already in buffer raise none, so a caller holding some must have had them examined first.
void ConnectionServer::Wait(std::unique_ptr<Connection> connection) {
    epoll_event e{};
    e.events = EPOLLIN | EPOLLRDHUP;
    e.data.fd = connection->fd;
    if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, connection->fd, &e) != 0) return;  // closed
    int fd = connection->fd;
    waiting_[fd] = std::move(connection);
}

// The caller owns the result, and ignoring it closes the connection. The socket leaves epoll while
// it is still open and before a worker can have it, so loop and worker do not both read it.
std::unique_ptr<Connection> ConnectionServer::Detach(int fd) {
    auto it = waiting_.find(fd);
    if (it == waiting_.end()) return nullptr;
    std::unique_ptr<Connection> connection = std::move(it->second);
    waiting_.erase(it);
    epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
    return connection;
}

void ConnectionServer::OnReadable(int fd) {
    auto it = waiting_.find(fd);
    if (it == waiting_.end()) return;
    Connection& c = *it->second;
    char chunk[kReadChunk];
    for (;;) {
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            // A closing connection's bytes are only drained.
            if (!c.closing) c.buffer.append(chunk, static_cast<size_t>(n));
            // Stops a fast sender from growing the buffer without bound; Examine then judges what
            // is there.
            if (c.buffer.size() > limits_.maxHead) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        Detach(fd);  // the peer's end, or a failure
        return;
    }
    // An incomplete head comes back through Wait with its old deadline, so sending byte by byte
    // does not extend the time allowed. A closing connection simply stays, to be drained until the
    // peer ends or kLinger is over.
    if (!c.closing) Settle(Detach(fd));
}

// The size checks come before the one for completeness, so an endless line or head is refused as
// soon as it passes its limit. With the default of 8192, 8193 bytes without an LF already give
// 414.
ConnectionServer::Verdict ConnectionServer::Examine(const std::string& b) const {
    size_t lineEnd = b.find('\n');
    if ((lineEnd == std::string::npos ? b.size() : lineEnd) > limits_.maxRequestLine)
        return {414, "the request line is longer than " + std::to_string(limits_.maxRequestLine) +
                         " bytes"};
    size_t end = lineEnd == std::string::npos ? std::string::npos : HeadEnd(b, lineEnd);
    // Counts the first head alone, so pipelined requests behind it do not make it too large.
    size_t headSize = end == std::string::npos ? b.size() : end;
    if (headSize > limits_.maxHead ||
        (lineEnd != std::string::npos &&
         LongestLine(b, lineEnd + 1, headSize) > limits_.maxHeaderLine))
        return {431, "the request's headers are too large (at most " +
                         std::to_string(limits_.maxHead) + " bytes, " +
                         std::to_string(limits_.maxHeaderLine) + " a line)"};
    if (end == std::string::npos) return {kIncomplete, {}};
    // cpp-httplib would read a bare LF head as part of a request and the
    // rest as another: one refusal, and the connection closes.
    for (size_t i = b.find('\n'); i < end; i = b.find('\n', i + 1))
        if (i == 0 || b[i - 1] != '\r') return {400, "the lines of a request end with CR LF"};
    // The minimum keeps the method within the first line when that line has no space. The
    // comparison minds case: "get" is refused with 405.
    std::string_view method(b.data(), std::min(b.find(' '), lineEnd));
    if (method != "GET" && method != "HEAD") return {405, "only GET and HEAD are served"};
    // A body would be read by a worker at the client's pace.
    if (AnnouncesBody(std::string_view(b).substr(lineEnd + 1, end - lineEnd - 1)))
        return {400, "a GET or HEAD request carries no body"};
    return {kServe, {}};
}

// The connection must be out of waiting_ and epoll by now, as each of the three ways on either
// registers it anew or gives it to a worker.
void ConnectionServer::Settle(std::unique_ptr<Connection> connection) {
    Verdict verdict = Examine(connection->buffer);
    if (verdict.status == kIncomplete) {
        Wait(std::move(connection));
        return;
    }
    if (verdict.status != kServe) {
        Refuse(std::move(connection), verdict.status, verdict.message);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(connection));
        // Raised under the same lock as the push, so no worker can finish the connection and lower
        // busy_ before it was counted.
        ++busy_;
    }
    ready_.notify_one();
}

// A kept-alive client usually asks again at once: a worker with nothing
// else to do waits a moment for that whole head itself, saving the trip
// through the loop.  Anything else (a slow head, a refusal) goes back.
bool ConnectionServer::NextHeadSoon(Connection& c) {
    {
        std::lock_guard lock(mutex_);
        // Another connection is ready, so this worker does not linger. Returning false does not
        // end its own connection: Work still hands it back.
        if (!queue_.empty()) return false;
    }
    // Drops the served request but keeps what followed, so a pipelined head is examined before
    // anything is read.
    c.buffer.erase(0, c.consumed);
    c.consumed = 0;
    char chunk[kReadChunk];
    Clock::time_point until = Clock::now() + kWorkerLinger;
    while (c.buffer.size() <= limits_.maxHead) {
        Verdict verdict = Examine(c.buffer);
        // A head to refuse stays in buffer; the loop examines it again in Resume and sends the
        // answer.
        if (verdict.status != kIncomplete) return verdict.status == kServe;
        milliseconds left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
        if (left.count() <= 0 || PollFor(c.fd, POLLIN, left) <= 0) return false;
        ssize_t n = recv(c.fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        c.buffer.append(chunk, static_cast<size_t>(n));
    }
    return false;
}

void ConnectionServer::Refuse(std::unique_ptr<Connection> connection, int httpStatus,
                              const std::string& message) {
    std::string body = canned_.body(httpStatus, message);
    std::string answer = "HTTP/1.1 " + std::to_string(httpStatus) + " " + Reason(httpStatus) +
                         "\r\nContent-Type: application/json\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\nConnection: close\r\n";
    if (httpStatus == 405) answer += "Allow: GET, HEAD\r\n";
    for (const auto& [name, value] : canned_.headers) answer += name + ": " + value + "\r\n";
    answer += "\r\n" + body;
    // One try: the answer fits in any socket's send buffer.
    (void)!send(connection->fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // Ends the sending side so the client sees the answer is complete, while its remaining bytes
    // can still be read and dropped.
    shutdown(connection->fd, SHUT_WR);
    connection->closing = true;
    connection->buffer.clear();
    connection->deadline = Clock::now() + kLinger;
    Wait(std::move(connection));
}

void ConnectionServer::CloseExpired() {
    Clock::time_point now = Clock::now();
    // Collected first, because Detach erases from waiting_ and would invalidate the iterator of
    // the loop over it.
    std::vector<int> expired;
    for (const auto& [fd, c] : waiting_)
        if (c->deadline <= now) expired.push_back(fd);
    for (int fd : expired) Detach(fd);
}

void ConnectionServer::TakeReturned() {
    // Reading resets the eventfd and must come before the swap: a connection returned in between
    // then wakes the loop again instead of being left in returned_.
    uint64_t count;
    (void)!read(wakeFd_, &count, sizeof count);
    std::vector<std::unique_ptr<Connection>> back;
    {
        std::lock_guard lock(mutex_);
        back.swap(returned_);
        busy_ -= back.size();
    }
    for (auto& c : back) Resume(std::move(c));
    // Comes after the Resume calls, since only connections in waiting_ can be closed for the
    // budget.
    KeepOutputBudget();
}

void ConnectionServer::Resume(std::unique_ptr<Connection> c) {
    // Checked before lastAnswer, so that the rest of a final answer still goes out; OnWritable
    // then comes back here and the connection closes.
    if (c->Pending() > 0) {
        WaitToWrite(std::move(c));
        return;
    }
    if (c->lastAnswer) return;  // closed
    c->buffer.erase(0, c->consumed);
    c->consumed = 0;
    c->deadline = Clock::now() + limits_.headTimeout;
    // A pipelined head may be here already.
    if (c->buffer.empty())
        Wait(std::move(c));
    else
        Settle(std::move(c));
}

// The rest of an answer, written as the socket drains, until the
// answer's deadline.
void ConnectionServer::WaitToWrite(std::unique_ptr<Connection> c) {
    epoll_event e{};
    // Input is not watched meanwhile: a further request waits until this answer is out.
    e.events = EPOLLOUT;
    e.data.fd = c->fd;
    if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, c->fd, &e) != 0) return;  // closed
    // The deadline was set when serving began, so slow progress does not push it back.
    c->deadline = c->answerDeadline;
    int fd = c->fd;
    waiting_[fd] = std::move(c);
}

void ConnectionServer::OnWritable(int fd) {
    std::unique_ptr<Connection> c = Detach(fd);
    // Resume registers the connection again if bytes remain. After a socket failure it is dropped
    // here and so closed.
    if (c && c->Flush()) Resume(std::move(c));
}

// While the unsent answers together are over their bound, the connection
// that went longest without reading is closed.
void ConnectionServer::KeepOutputBudget() {
    while (held_.load() > kMaxHeldOutput) {
        auto stalest = waiting_.end();
        for (auto it = waiting_.begin(); it != waiting_.end(); ++it)
            if (it->second->Pending() > 0 &&
                (stalest == waiting_.end() || it->second->progressed < stalest->second->progressed))
                stalest = it;
        // What is left over the bound belongs to connections with workers or just returned, which
        // this thread cannot close now.
        if (stalest == waiting_.end()) return;
        // Closing takes the connection's bytes off held_, which the loop then reads again.
        Detach(stalest->first);
    }
}

void ConnectionServer::Work() {
    for (;;) {
        std::unique_ptr<Connection> c;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_.load() || !queue_.empty(); });
            if (stopping_.load()) return;
            c = std::move(queue_.front());
            queue_.pop_front();
        }
        bool again;
        do {
            // With the default of 100, the hundredth request is served with last set, and the
            // connection is not kept for another whatever serve_ returns.
            bool last = ++c->served >= limits_.requestsPerConnection;
            c->answerDeadline = Clock::now() + limits_.answerTimeout;
            again = serve_(*c, last) && !last;
        } while (again && !stopping_.load() && c->Pending() == 0 && NextHeadSoon(*c));
        c->lastAnswer = !again;
        std::lock_guard lock(mutex_);
        // A connection with unsent bytes goes back even after its last answer. busy_ is then
        // lowered by TakeReturned, so the connection stays counted until the loop has it; one that
        // closes here is taken off at once.
        if ((again || c->Pending() > 0) && !stopping_.load()) {
            returned_.push_back(std::move(c));
            uint64_t one = 1;
            (void)!write(wakeFd_, &one, sizeof one);
        } else {
            --busy_;
        }
    }
}

}  // namespace ssfview
