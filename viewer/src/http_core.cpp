// The stream cpp-httplib reads and writes a held connection through.
#include "http_core.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cstdlib>
#include <string>

namespace ssfview {
namespace {

// One pointer per thread, so workers serving at the same time each see their own connection.
thread_local const Connection* tServing = nullptr;

// A held connection as cpp-httplib's stream, each read and write
// bounded by the I/O timeout.
class ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(Connection& c, std::chrono::milliseconds timeout)
        : c_(c), timeout_(timeout) {}
    using httplib::Stream::write;
    bool is_readable() const override { return c_.Readable(timeout_); }
    bool is_writable() const override { return c_.Writable(timeout_); }
    ssize_t read(char* out, size_t size) override { return c_.Read(out, size, timeout_); }
    ssize_t write(const char* data, size_t size) override {
        return c_.Write(data, size, timeout_);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        Address(getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        Address(getsockname, ip, port);
    }
    int socket() const override { return c_.fd; }

private:
    using NameCall = int (*)(int, sockaddr*, socklen_t*);
    // getpeername and getsockname share one signature, so the caller picks the end by passing the
    // function. The numeric flags keep getnameinfo from a name lookup, which could stall the
    // worker. If the call on the socket fails, the initial values remain: an empty ip and port 0.
    void Address(NameCall call, std::string& ip, int& port) const {
        sockaddr_storage a{};
        socklen_t size = sizeof a;
        char host[NI_MAXHOST] = "", service[NI_MAXSERV] = "0";
        if (call(c_.fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
            getnameinfo(reinterpret_cast<sockaddr*>(&a), size, host, sizeof host, service,
                        sizeof service, NI_NUMERICHOST | NI_NUMERICSERV);
        ip = host;
        port = std::atoi(service);
    }

    // Not owned: the connection must outlive the stream, which holds because Serve keeps the
    // stream on its own stack.
    Connection& c_;
    std::chrono::milliseconds timeout_;
};

}  // namespace

bool HttpCore::Serve(Connection& connection, std::chrono::milliseconds ioTimeout, bool last) {
    ConnectionStream stream(connection, ioTimeout);
    bool closed = false;
    // Set before the request is processed, so that handlers running on this thread can ask
    // ServingConnection; cleared afterwards so that no pointer lingers between requests.
    tServing = &connection;
    // Another request may follow only if this one was processed and the library did not report the
    // connection as closed.
    bool again = process_request(stream, last, closed, nullptr) && !closed;
    tServing = nullptr;
    return again;
}

const Connection* ServingConnection() { return tServing; }

}  // namespace ssfview
