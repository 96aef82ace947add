// The shared parts of every answer (responses.h): the error names of the
// HTTP statuses, the error object, the JSON bodies and Server-Timing.
#include "responses.h"

#include <httplib.h>

#include <cstdio>

namespace ssfview {

const char* HttpErrorName(int httpStatus) {
    switch (httpStatus) {
    case 400: return "bad-request";
    case 403: return "cross-site";
    case 404: return "not-found";
    case 405: return "method-not-allowed";
    case 409: return "not-served";
    case 414: return "uri-too-long";
    case 421: return "wrong-host";
    case 431: return "headers-too-large";
    case 501: return "not-built";
    case 503: return "busy";
    default: break;
    }
    // Statuses without a name of their own go by class: 500 and 502 give "internal", 413 gives
    // "bad-request".
    return httpStatus >= 500 ? "internal" : "bad-request";
}

// Writes a value only; inside an object the caller writes the key first, as ErrorBody does.
void WriteErrorObject(const char* status, const std::string& message, JsonWriter* json) {
    json->BeginObject().Key("status").String(status).Key("message").String(message).EndObject();
}

void WriteError(const ssfreader::Result& error, JsonWriter* json) {
    WriteErrorObject(ssfreader::StatusName(error.status), error.message, json);
}

std::string ErrorBody(const char* status, const std::string& message) {
    std::string body;
    JsonWriter json(&body);
    json.BeginObject().Key("error");
    WriteErrorObject(status, message, &json);
    json.EndObject();
    return body;
}

// The same URL can answer differently once a served file changes, hence no-store.
void SendJson(httplib::Response& res, int httpStatus, const std::string& body) {
    res.status = httpStatus;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body, "application/json");
}

void SendError(httplib::Response& res, int httpStatus, const std::string& message) {
    SendJson(res, httpStatus, ErrorBody(HttpErrorName(httpStatus), message));
}

// The HTTP status and the name are chosen apart here: a 409 for a file that failed to open carries
// the reader's status name, not "not-served".
void SendResultError(httplib::Response& res, int httpStatus, const ssfreader::Result& error) {
    SendJson(res, httpStatus, ErrorBody(ssfreader::StatusName(error.status), error.message));
}

// The steady clock does not jump when the system time is set, so the difference is never negative.
void SetServerTiming(httplib::Response& res, std::chrono::steady_clock::time_point begun) {
    std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - begun;
    char value[48];
    // 1.5 ms becomes "read;dur=1.500"; snprintf cuts a longer text to the buffer instead of
    // overrunning it.
    std::snprintf(value, sizeof value, "read;dur=%.3f", spent.count());
    res.set_header("Server-Timing", value);
}

}  // namespace ssfview
