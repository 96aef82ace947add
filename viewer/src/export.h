// The whole document converted by the converter library and streamed to
// one client.  A worker thread converts into a pipe (a file format is
// converted to a private temporary file first, then copied into it); the
// connection drains the pipe.  A client that goes away closes the pipe's
// reading end: the worker's next write fails, its stop token is set, and
// it ends.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "ssf/convert.h"

namespace ssfview {

class ExportJob {
public:
    // Starts converting path into *job; a failure (no pipe or thread for
    // it) leaves *job empty.
    static ssfreader::Result Start(const std::string& path,
                                   const ssfconvert::ConvertOptions& options,
                                   std::shared_ptr<ExportJob>* job);
    ~ExportJob();
    ExportJob(const ExportJob&) = delete;
    ExportJob& operator=(const ExportJob&) = delete;

    // Up to size bytes of the output; 0 at its end, -1 on failure.
    long ReadSome(char* buffer, size_t size);
    // Stops the conversion, closes the pipe and waits for the worker.
    void Finish();
    // The conversion's result, once the output ended.
    ssfreader::Result result() const;

private:
    ExportJob() = default;
    void Convert(std::string path, ssfconvert::ConvertOptions options);
    ssfreader::Result ConvertToPipe(const std::string& path,
                                    const ssfconvert::ConvertOptions& options);
    ssfreader::Result ConvertThroughFile(const std::string& path,
                                         const ssfconvert::ConvertOptions& options);

    int readFd_ = -1;
    int writeFd_ = -1;
    ssfreader::StopToken stop_;
    std::thread worker_;
    std::atomic<bool> finished_{false};
    ssfreader::Result result_;  // written by the worker before it closes
};

}  // namespace ssfview
