// ssfcat's runs over the converter library: conversion into one output,
// descriptions, versions, and the one way failures are reported.
#include "run.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "progress.h"
#include "terminal.h"

namespace ssfcat {

using ssfreader::Result;
using ssfreader::Status;

void ReportFailure(const Result& result) {
    if (result || (result.status == Status::IoError && result.osError == EPIPE)) return;
    std::fprintf(stderr, "ssfcat: %s\n", Printable(result.message).c_str());
}

void ReportWarning(const std::string& message) {
    std::fprintf(stderr, "ssfcat: warning: %s\n", Printable(message).c_str());
}

void ReportUsage(const std::string& message) {
    std::fprintf(stderr, "ssfcat: %s\nTry 'ssfcat --help' for more.\n", Printable(message).c_str());
}

int EndRun(const Result& result) {
    if (result.status == Status::Usage)
        ReportUsage(result.message);
    else
        ReportFailure(result);
    return result.exitCode();
}

void EndAsClosedPipe() {
    std::fflush(stderr);
    // main ignores SIGPIPE, and raising an ignored signal does nothing, so the default action has
    // to come back first.
    signal(SIGPIPE, SIG_DFL);
    raise(SIGPIPE);
}

namespace {

// A salvaged file's damage is reported as a warning that says what was
// written.
void ReportDocument(const ssfconvert::ConvertReport& report) {
    const Result& result = report.result;
    if (!result && report.kept)
        std::fprintf(stderr, "ssfcat: %s (wrote what it holds)\n", Printable(result.message).c_str());
    else
        ReportFailure(result);
}

// An output file of several inputs that a failed one kept from being
// written: the lines before name only that input, and a user would look
// for the others in the file.  (With one input its line says it all.)
// (A database is updated in place, a document at a time: what the other
// inputs loaded stays.)
void ReportOutputNotWritten(const CatOptions& options, ssfconvert::Format format,
                            const ssfconvert::ConvertReport& total) {
    const std::string& output = options.output;
    if (output == "-" || options.inputs.size() < 2 || total.kept || !total.output || total.result ||
        total.result.status == Status::Interrupted ||
        ssfconvert::Describe(format).writes == ssfconvert::Writes::InPlace)
        return;
    struct stat info {};
    if (::stat(output.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return;  // written in place
    std::fprintf(stderr, "ssfcat: %s: not written, as an input failed (an output is complete or absent)\n",
                 Printable(output).c_str());
}

// The worst outcome of the documents written before the reader of
// standard output left; the closed pipe itself is none.
int ExitCodeBeforeThePipe(const ssfconvert::ConvertReport& total) {
    const Result& result = total.result;
    const bool pipe = result.status == Status::IoError && result.osError == EPIPE;
    return pipe ? 0 : result.exitCode();
}

}  // namespace

int RunConvert(const CatOptions& options, const ssfreader::StopToken* stop) {
    ssfconvert::ConvertOptions convert = options.convert;
    const bool toStdout = options.output == "-";
    FitTableToTerminal(options.terminal, toStdout, &convert);
    Pager pager;
    if (toStdout && convert.format == ssfconvert::Format::Table) pager.Start(options.terminal);
    // A bar on the terminal would draw over the pager's screen.
    ProgressBar bar(pager.running() && options.progress == ProgressMode::Auto ? ProgressMode::Off
                                                                              : options.progress);
    if (bar.mayShow())
        convert.progress = [&bar](uint64_t position, uint64_t size) { bar.Update(position, size); };
    convert.warning = [&bar](const std::string& message) {
        bar.Clear();
        ReportWarning(message);
    };
    size_t next = 0;
    bar.Start(options.inputs[next]);
    bool interruptTold = false;
    bool closedPipe = false;
    auto done = [&](const std::string&, const ssfconvert::ConvertReport& report) {
        bar.Clear();
        ReportDocument(report);
        interruptTold = interruptTold || report.result.status == Status::Interrupted;
        closedPipe = closedPipe || report.output.osError == EPIPE;
        if (++next < options.inputs.size())
            bar.Start(options.inputs[next]);
        else if (ssfconvert::WritesToPath(convert.format))
            bar.Start(options.output);  // a workbook's finish reports too
    };
    ssfconvert::ConvertReport total =
        ssfconvert::ConvertFiles(options.inputs, options.output, convert, done, stop);
    bar.Clear();
    const bool paged = pager.running();
    pager.Finish();
    // A user who quits the pager has seen what they wanted.
    if (paged && (closedPipe || total.output.osError == EPIPE)) return ExitCodeBeforeThePipe(total);
    ReportFailure(total.output);
    ReportOutputNotWritten(options, convert.format, total);
    // Stopped outside any file's walk (a commit, between files), unless
    // the output's own line (a stopped finish) said so.
    if (total.result.status == Status::Interrupted && !interruptTold &&
        total.output.status != Status::Interrupted)
        ReportFailure(total.result);
    if (closedPipe || total.output.osError == EPIPE) EndAsClosedPipe();
    return total.result.exitCode();
}

// Descriptions go to standard output, or to -o FILE once all are
// written.  A file that fails to open gets its error line, and in JSON
// Lines a line with its result; one damaged in its walk is described as
// far as it goes.
int RunInfo(const CatOptions& options, const ssfreader::StopToken* stop) {
    const bool json = options.convert.format == ssfconvert::Format::Jsonl;
    ssfconvert::ConvertReport report = ssfconvert::DescribeFiles(
        options.inputs, options.output, json, options.convert.read,
        [](const ssfconvert::DocumentSummary& s) { ReportFailure(s.result); }, stop,
        options.convert.sync);
    ReportFailure(report.output);
    if (report.output.osError == EPIPE) EndAsClosedPipe();
    return report.result.exitCode();
}

int RunVersion(const CatOptions& options) {
    std::printf("ssfcat %s (ssfreader %s)\n", SSF_VERSION, ssfreader::LibraryVersion());
    std::shared_ptr<ssfreader::Module> module;
    if (Result r = ssfreader::Module::Load(options.convert.read.modulePath, &module); !r) {
        // Standard output may be buffered, so the version line is pushed out before the error goes
        // to standard error.
        std::fflush(stdout);
        ReportFailure(r);
        return r.exitCode();
    }
    std::printf("module: %s\nmodule version: %s\nmodule built: %s\n", module->path().c_str(),
                module->versionTag().c_str(), module->buildDate().c_str());
    return 0;
}

int RunListFormats() {
    for (ssfconvert::Format format : ssfconvert::AllFormats()) {
        std::string extensions;
        // Puts a dot before each extension and a space between them: htm and html become ".htm
        // .html".
        for (const std::string& e : ssfconvert::FormatExtensions(format))
            extensions += (extensions.empty() ? "." : " .") + e;
        std::printf("%-7s %-22s %s%s\n", ssfconvert::FormatName(format), extensions.c_str(),
                    ssfconvert::FormatDescription(format),
                    ssfconvert::FormatAvailable(format) ? "" : " (not in this build)");
    }
    return 0;
}

}  // namespace ssfcat
