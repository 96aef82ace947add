// The batch engine.  Worker threads take the next input index from one
// atomic counter and convert it with ConvertFile (its own reader, its own
// atomic output file), so files share nothing but the counter, the stop
// token and the report.  Once the stop token is set (by ssfcat's signal
// handler) the running reads end Interrupted within a thousand
// positions, ConvertFile removes their temporary outputs, and the workers
// take no further input.
#include "batch.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>
#include <utility>

#include "report.h"
#include "run.h"

namespace ssfcat {
namespace {

using ssfconvert::AvailableCores;
using ssfconvert::ConvertOptions;
using ssfreader::Result;
using ssfreader::Status;
using ssfreader::StopToken;

// ---- Output names -------------------------------------------------------

std::string Join(const std::string& directory, const std::string& name) {
    // An empty directory gives the name alone, so the path is relative to the current directory. A
    // directory that already ends in a slash gets no second one: "out" and "out/" both give
    // "out/q.csv".
    if (directory.empty() || directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

// The input's file name without its last extension ("a/q.ssf" -> "q").
std::string BaseName(const std::string& path) {
    if (path == "-") return "stdin";
    // Trailing slashes are not part of the name: "a/b/" gives "b". An empty path, or one of
    // slashes only, has no name at all and becomes "input".
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return "input";
    size_t start = path.rfind('/', end);
    start = start == std::string::npos ? 0 : start + 1;
    std::string name = path.substr(start, end + 1 - start);
    size_t dot = name.rfind('.');
    // A dot in first place begins a hidden name rather than an extension, so ".ssf" stays whole,
    // while "q.old.ssf" loses only its last part and becomes "q.old".
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    // The path ".." arrives here as ".", cut at its second dot, and becomes "input"; without this
    // the output name would be built from a directory reference.
    if (name.empty() || name == "." || name == "..") return "input";
    return name;
}

using Identity = std::pair<dev_t, ino_t>;

// Uses stat, which follows symbolic links, so a link and its target have the same identity. On
// failure *id is left unset and must not be read.
bool IdentityOf(const std::string& path, Identity* id) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return false;
    *id = {info.st_dev, info.st_ino};
    return true;
}

// ---- The pool -----------------------------------------------------------

struct Batch {
    // The pointers are borrowed from RunBatch's arguments, which outlive the pool because RunPool
    // joins its threads before it returns. outputs[i] belongs to (*inputs)[i], so both lists have
    // the same length.
    const std::vector<std::string>* inputs;
    std::vector<std::string> outputs;
    const ConvertOptions* options;
    const StopToken* stop;
    BatchProgress* progress;
    // Runs past the number of inputs, since each worker that finds the work used up has still
    // added one. The count of files begun is therefore kept apart, in started.
    std::atomic<size_t> next{0};
    std::atomic<size_t> started{0};
    BatchReport report;
};

void ConvertOne(Batch* batch, unsigned worker, size_t index) {
    // Counted before the conversion, so a file cut short by the stop token is not also reported as
    // never started.
    batch->started.fetch_add(1);
    const std::string& input = (*batch->inputs)[index];
    const std::string& output = batch->outputs[index];
    auto start = std::chrono::steady_clock::now();
    // Each file gets its own copy, because the progress callback set below holds this worker's
    // number and the shared options are read by the other threads.
    ConvertOptions options = *batch->options;
    BatchProgress* progress = batch->progress;
    if (progress->mayShow()) {
        progress->Begin(worker);
        // Captures the pointer and the number by value; the BatchProgress they refer to lives in
        // RunPool until all workers are joined.
        options.progress = [progress, worker](uint64_t position, uint64_t) {
            progress->Update(worker, position);
        };
    }
    ssfconvert::ConvertReport converted =
        ssfconvert::ConvertFile(input, output, options, batch->stop);
    progress->End(worker, input);
    std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;

    FileRecord record;
    record.path = input;
    record.result = converted.result;
    record.cells = converted.stats.cells;
    record.bytes = converted.bytes;
    record.milliseconds = spent.count();
    record.damage = converted.damage;
    record.kept = converted.kept;
    // The output is named in the record only when it was kept, and the fixity step below relies on
    // this: an empty name means there is no output to read.
    if (converted.kept) record.output = output;
    // Fixity of both copies, read after the time taken is noted.
    if (batch->report.recordsLines()) {
        record.inputFixity = ssfconvert::FileFixity(input);
        if (!record.output.empty()) record.outputFixity = ssfconvert::FileFixity(record.output);
    }
    // An interrupted file is counted; the summary says the run stopped.
    if (converted.result.status != Status::Interrupted && !converted.result) {
        progress->Clear();
        ReportFailure(converted.result);
    }
    // The workers call this at the same time and no lock is held here, so Add has to allow
    // concurrent calls.
    batch->report.Add(record);
}

// Without a stop token (the default in RunBatch's declaration) a batch cannot be stopped early.
bool Stopped(const Batch* batch) { return batch->stop != nullptr && batch->stop->stopped(); }

void Work(Batch* batch, unsigned worker) {
    while (!Stopped(batch)) {
        // The atomic addition hands each index to exactly one worker, so no input is converted
        // twice and no two threads write the same output.
        size_t index = batch->next.fetch_add(1);
        if (index >= batch->inputs->size()) return;
        ConvertOne(batch, worker, index);
    }
}

// Runs the workers, this thread being one of them, until every input is
// done or the stop token is set.
void RunPool(Batch* batch, unsigned jobs, ProgressMode progressMode) {
    if (jobs == 0) jobs = AvailableCores();
    // More threads than inputs would find nothing to do: 8 jobs for 3 inputs become 3, two new
    // threads and this one. With no inputs jobs becomes 0, and the progress display is still given
    // one worker.
    if (jobs > batch->inputs->size()) jobs = static_cast<unsigned>(batch->inputs->size());
    BatchProgress progress(progressMode, *batch->inputs, std::max(jobs, 1u));
    batch->progress = &progress;
    std::vector<std::thread> workers;
    for (unsigned i = 1; i < jobs; ++i) workers.emplace_back(Work, batch, i);
    Work(batch, 0);
    // Joined before progress goes out of scope, as the running conversions report to it through
    // batch->progress.
    for (std::thread& worker : workers) worker.join();
    progress.Clear();
    batch->progress = nullptr;
}

Result PrepareDirectory(const std::string& directory) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) return Result{Status::IoError, directory + ": " + error.message()};
    if (!std::filesystem::is_directory(directory, error))
        return Result{Status::IoError, directory + ": not a directory"};
    return {};
}

}  // namespace

std::vector<std::string> AssignOutputs(const std::vector<std::string>& inputs,
                                       const std::vector<std::string>& places,
                                       const std::string& directory, const char* extension) {
    // Inputs are known by device and inode rather than by path, so an output name that reaches an
    // input through a link or another spelling is still refused. An input that cannot be examined,
    // such as "-", adds nothing.
    std::set<Identity> inputFiles;
    for (const std::string& input : inputs) {
        Identity id;
        if (IdentityOf(input, &id)) inputFiles.insert(id);
    }
    std::set<std::string> taken;  // below the directory
    std::vector<std::string> outputs;
    outputs.reserve(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        // The place is part of the name recorded in taken, so "a/q" and "b/q" do not collide and
        // both keep their plain name. Two inputs q.ssf in the same place give q.csv and q-2.csv.
        std::string base = (i < places.size() ? places[i] : "") + BaseName(inputs[i]);
        for (unsigned n = 1;; ++n) {
            std::string name = base + (n > 1 ? "-" + std::to_string(n) : "") + "." + extension;
            std::string path = Join(directory, name);
            Identity id;
            bool isInput = IdentityOf(path, &id) && inputFiles.count(id) > 0;
            if (!isInput && taken.insert(name).second) {
                outputs.push_back(path);
                break;
            }
        }
    }
    return outputs;
}

int RunBatch(const std::vector<std::string>& inputs, const std::vector<std::string>& places,
             const BatchSettings& settings, const ConvertOptions& options,
             const StopToken* stop) {
    if (options.format == ssfconvert::Format::Sqlite) {
        return EndRun({Status::Usage,
                       "--output-dir writes a file per input; a database gathers files with -o FILE.db"});
    }
    if (Result r = PrepareDirectory(settings.outputDirectory); !r) return EndRun(r);
    // The walked directories that hold inputs, mirrored.
    for (const std::string& place : std::set<std::string>(places.begin(), places.end()))
        if (Result r = PrepareDirectory(Join(settings.outputDirectory, place)); !r)
            return EndRun(r);

    Batch batch;
    batch.inputs = &inputs;
    batch.options = &options;
    batch.stop = stop;
    batch.outputs =
        AssignOutputs(inputs, places, settings.outputDirectory,
                      ssfconvert::FormatExtension(options.format));
    // Opened before the pool starts, so a report that cannot be written ends the run before any
    // file is converted.
    if (Result r = batch.report.Open(settings.reportPath, options.sync); !r) return EndRun(r);

    RunPool(&batch, settings.jobs, settings.progress);
    // Read once, so that the summary and the exit code agree even if the signal arrives between
    // them.
    bool interrupted = Stopped(&batch);

    Result closed = batch.report.Close();
    size_t notStarted = inputs.size() - batch.started.load();
    // An interrupted run prints its summary even when quiet, since files may be missing from the
    // output.
    if (!settings.quiet || interrupted)
        std::fprintf(stderr, "ssfcat: %s%s\n", interrupted ? "interrupted: " : "",
                     batch.report.Summary(notStarted).c_str());
    ReportFailure(closed);
    if (interrupted) return static_cast<int>(Status::Interrupted);
    // A report that fails to close can raise the exit code but never lower that of the worst file.
    int code = static_cast<int>(batch.report.worst());
    return closed ? code : std::max(code, closed.exitCode());
}

}  // namespace ssfcat
