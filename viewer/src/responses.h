// What every answer of the API shares: JSON bodies that are never cached,
// and the one error object, {"error": {"status": "...", "message": "..."}},
// at the top level of every error answer and inside a read's answer.
#pragma once

#include <chrono>
#include <string>

#include "json.h"
#include "ssf/reader.h"

namespace httplib {
struct Response;
}

namespace ssfview {

// The error status an HTTP status stands for ("bad-request",
// "not-found", "busy", ...).
const char* HttpErrorName(int httpStatus);

// {"status": status, "message": message}, the value of an "error" member.
void WriteErrorObject(const char* status, const std::string& message, JsonWriter* json);
// A reader's result as the error object.
void WriteError(const ssfreader::Result& error, JsonWriter* json);

// A whole error answer's body.
std::string ErrorBody(const char* status, const std::string& message);

void SendJson(httplib::Response& res, int httpStatus, const std::string& body);
// An error answer named after its HTTP status.
void SendError(httplib::Response& res, int httpStatus, const std::string& message);
// An error answer naming a reader's result (damaged, limit-reached, ...).
void SendResultError(httplib::Response& res, int httpStatus, const ssfreader::Result& error);

// The Server-Timing header: the time spent since begun.
void SetServerTiming(httplib::Response& res, std::chrono::steady_clock::time_point begun);

}  // namespace ssfview
