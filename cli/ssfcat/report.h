// What a batch tells about its files: one JSON object a line per file
// in the --report file, written as each file finishes (so an interrupted
// run's report still holds every finished file), and the summary line at
// the end.  Lines come in the order the files finish.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include <optional>

#include "ssf/convert.h"

namespace ssfcat {

struct FileRecord {
    std::string path;    // the input, as named
    std::string output;  // the output written; empty: none kept
    bool kept = false;   // the output is kept (ConvertReport::kept)
    ssfreader::Result result;
    uint64_t cells = 0;  // positions delivered
    uint64_t bytes = 0;  // output bytes written
    double milliseconds = 0;
    std::optional<ssfreader::Damage> damage;  // an unreadable record header
    ssfconvert::Fixity inputFixity;   // the input's size and SHA-256
    ssfconvert::Fixity outputFixity;  // the output's, when kept
};

// {"path":..,"output":..|null,"kept":B,"code":N,"result":"name","cells":N,
//  "bytes":N,"milliseconds":N.NNN,"error":..|null,
//  "damage":{"offset":N,"row":N,"block":N}|null,
//  "size":N|null,"sha256":..|null,"output_size":N|null,
//  "output_sha256":..|null} and a line end; the damage's row is counted
// over the whole file; size and sha256 are the input's (null: standard
// input, or unreadable), output_size and output_sha256 the kept
// output's.
std::string ReportLine(const FileRecord& record);

// Totals and the report file, shared by the batch's threads.
class BatchReport {
public:
    BatchReport() = default;
    ~BatchReport();
    BatchReport(const BatchReport&) = delete;
    BatchReport& operator=(const BatchReport&) = delete;

    // Creates (or empties) the report file; empty path: no file.  With
    // sync, Close syncs it and its directory, as every kept output.
    ssfreader::Result Open(const std::string& path, bool sync);
    // Whether lines go to a report file.
    bool recordsLines() const { return fd_ >= 0; }
    // Counts a finished file and appends its line.  Thread-safe.
    void Add(const FileRecord& record);
    // Closes the report file; the first write or sync failure, if any.
    ssfreader::Result Close();

    // "N files: N ok, N failed (code: count, ...); N cells, N bytes"
    // and, when not every file ran, how many did not start.
    std::string Summary(size_t notStarted) const;
    // The worst file's result (Ok when every file converted).
    ssfreader::Status worst() const;

private:
    mutable std::mutex mutex_;
    int fd_ = -1;
    std::string path_;
    bool sync_ = true;
    int error_ = 0;  // errno of the first failed write
    size_t files_ = 0;
    uint64_t cells_ = 0;
    uint64_t bytes_ = 0;
    std::map<int, size_t> failures_;  // exit code -> files
};

}  // namespace ssfcat
