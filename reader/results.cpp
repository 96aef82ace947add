// Results: the status names, I/O failures, and the worse of two.
#include <cstring>

#include "ssf/reader.h"

namespace ssfreader {

// Gives statuses their fixed names, turns an errno value into a Result that keeps the number
// beside its message, and ranks two results by exit code.
const char* StatusName(Status status) {
    switch (status) {
    case Status::Ok: return "ok";
    case Status::IoError: return "io-error";
    case Status::Usage: return "usage";
    case Status::NotSpreadsheet: return "not-enable";
    case Status::Damaged: return "damaged";
    case Status::ModuleError: return "module-error";
    case Status::LimitReached: return "limit-reached";
    case Status::Interrupted: return "interrupted";
    }
    return "unknown";
}

Result IoFailure(const std::string& name, int err) {
    return Result{Status::IoError, name + ": " + std::strerror(err), err};
}

// A tie keeps a. The result refers to one of the arguments, so it must not outlive them.
const Result& Worse(const Result& a, const Result& b) {
    return b.exitCode() > a.exitCode() ? b : a;
}

}  // namespace ssfreader
