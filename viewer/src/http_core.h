// cpp-httplib's request handling (parsing, routing, writing answers) run
// over the connections this server holds itself (connections.h): the
// library never accepts, waits on or owns a socket.  One request is
// served per call, on the calling worker's thread.
#pragma once

#include <httplib.h>

#include <chrono>

#include "connections.h"

namespace ssfview {

class HttpCore : public httplib::Server {
public:
    // cpp-httplib writes an answer's content only while its listening
    // socket is set; the socket is this server's own.
    void Listening(int fd) { svr_sock_ = fd; }
    // Serves the request whose head is in connection's buffer, each read
    // and write bounded by ioTimeout; true when the connection may carry
    // another.
    bool Serve(Connection& connection, std::chrono::milliseconds ioTimeout, bool last);
};

// The connection the calling worker is serving (null outside a
// request), so that a long export stops when its client goes away.
const Connection* ServingConnection();

}  // namespace ssfview
