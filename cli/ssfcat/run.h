// What ssfcat does once its options are parsed.  Each function returns
// the exit code: the worst of the files' results.
#pragma once

#include "options.h"

namespace ssfcat {

// Every input into one output (standard output or -o), in order.
int RunConvert(const CatOptions& options, const ssfreader::StopToken* stop);
// Describes every input on standard output.
int RunInfo(const CatOptions& options, const ssfreader::StopToken* stop);
// The library's and the module's versions.
int RunVersion(const CatOptions& options);
// The formats: name, extensions, what each is.
int RunListFormats();

// One line on standard error: "ssfcat: FILE: reason".  A write that
// failed because the reader of a pipe went away (EPIPE) is not
// reported: that reader has what it wanted.
void ReportFailure(const ssfreader::Result& result);
void ReportUsage(const std::string& message);
// "ssfcat: warning: message", for what does not fail the run.
void ReportWarning(const std::string& message);
// Reports a failure that ends the run (a Usage one with the pointer to
// --help) and returns its exit code.
int EndRun(const ssfreader::Result& result);

// Ends the process as SIGPIPE would, as a filter does once the reader
// of its output went away (`ssfcat q.ssf | head`): the shell hears of a
// closed pipe, not of an I/O failure.  Called once everything is cleaned
// up.
void EndAsClosedPipe();

}  // namespace ssfcat
