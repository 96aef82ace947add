// The conversion driver: the one place that opens documents, chains the
// visitors (progress pauses, trimming, the sink) and decides whether an
// output file is kept.
//
//   reader -> ProgressPause (when asked) -> RowWindow (when asked)
//          -> TrimFilter (when asked) -> sink
//
// A large document's walk runs on a thread of its own (pipeline.h), so
// that rendering and writing overlap it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "column_pick.h"
#include "pipeline.h"
#include "row_window.h"
#include "sink.h"

namespace ssfconvert {
namespace {

// Pauses the read every kProgressEvery cells so that the driver can
// report the stream's position between two reads.
class ProgressPause final : public CellVisitor {
public:
    explicit ProgressPause(CellVisitor* inner) : inner_(inner) {}
    bool OnCell(const Cell& cell) override {
        if (!inner_->OnCell(cell)) return false;
        if (--left_ > 0) return true;
        left_ = kProgressEvery;
        paused_ = true;
        return false;
    }
    void OnRowEnd(uint32_t row, uint16_t block) override { inner_->OnRowEnd(row, block); }
    void OnBlock(uint16_t block) override { inner_->OnBlock(block); }
    // Whether the last read stopped for a report (and not for the sink).
    bool TakePause() {
        bool p = paused_;
        paused_ = false;
        return p;
    }

private:
    CellVisitor* inner_;
    uint64_t left_ = kProgressEvery;
    bool paused_ = false;
};

std::string BaseName(const std::string& path) {
    if (path == "-") return "stdin";
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return path;
    size_t slash = path.rfind('/', end);
    return path.substr(slash == std::string::npos ? 0 : slash + 1,
                       end - (slash == std::string::npos ? 0 : slash + 1) + 1);
}

Result ReadWithProgress(Reader& reader, CellVisitor& visitor,
                        const ConvertOptions& options, const StopToken* stop) {
    const uint64_t size = reader.sheet().fileSize;
    ProgressPause pause(&visitor);
    ReadResult r;
    for (;;) {
        r = reader.Read(pause, stop);
        if (!r || !r.paused() || !pause.TakePause()) break;
        int32_t offset = reader.Tell().offset;
        options.progress(offset > 0 ? static_cast<uint64_t>(offset) : 0, size);
    }
    options.progress(size, size);
    return r;
}

bool Stopped(const StopToken* stop) { return stop != nullptr && stop->stopped(); }

// Refuses an output that is one of the inputs: it would be replaced by
// a conversion of itself.
Result CheckNotAnInput(const std::vector<Input>& inputs, const std::string& outPath) {
    struct stat out {};
    if (stat(outPath.c_str(), &out) != 0) return {};
    for (const Input& in : inputs)
        if (in.Is(out.st_dev, out.st_ino))
            return Result{Status::Usage, outPath + ": the output would replace an input"};
    return {};
}

// Where the documents go: a descriptor for the byte formats (standard
// output or a temporary file), a path for the file formats.
struct Destination {
    std::optional<AtomicFile> file;
    std::optional<Output> out;
    std::string spool;  // a workbook on its way to standard output
    std::unique_ptr<Sink> sink;
    uint64_t bytes = 0;  // written in all, what Finish adds included
    bool kept = false;   // completed and kept (Close)

    Result Open(const std::string& outPath, const ConvertOptions& options) {
        const bool toStdout = outPath == "-";
        const FormatInfo& format = Describe(options.format);
        if (format.writes != Writes::Stream) {
            if (!FormatAvailable(options.format))
                return Result{Status::Usage, std::string("not built with ") +
                                                 FormatName(options.format) + " support"};
            if (toStdout) return OpenSpool(options);
            // A database is updated in place, one transaction per document,
            // with its journal beside it: a device or a pipe cannot hold one.
            struct stat st {};
            if (format.writes == Writes::InPlace && stat(outPath.c_str(), &st) == 0 &&
                !S_ISREG(st.st_mode))
                return Result{Status::Usage, outPath + ": a database must be a regular file"};
            std::string path = outPath;
            if (format.writes == Writes::File) {
                file.emplace(outPath, options.sync);
                if (Result r = file->Create(); !r) return r;
                path = file->tempPath();
            }
            return MakeFileSink(options, path, outPath, &sink);
        }
        if (toStdout) {
            out.emplace(STDOUT_FILENO, "standard output");
        } else {
            file.emplace(outPath, options.sync);
            if (Result r = file->Create(); !r) return r;
            out.emplace(file->fd(), outPath);
        }
        sink = MakeStreamSink(options, &*out);
        return {};
    }

    // A workbook is written to a file first (its writer seeks), then
    // copied to standard output when complete.  A terminal gets none, and
    // a database is updated in place: it needs a name.
    Result OpenSpool(const ConvertOptions& options) {
        if (Describe(options.format).writes != Writes::File)
            return Result{Status::Usage, std::string(FormatName(options.format)) +
                                             " output needs a file name (-o FILE)"};
        if (isatty(STDOUT_FILENO))
            return Result{Status::Usage,
                          "standard output is a terminal: a workbook goes to -o FILE or a pipe"};
        const char* dir = getenv("TMPDIR");
        std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/ssfcat-XXXXXX.xlsx";
        int fd = mkstemps(pattern.data(), 5);
        if (fd < 0) return IoFailure(pattern, errno);
        close(fd);
        spool = pattern;
        return MakeFileSink(options, spool, "standard output", &sink);
    }

    Result CopySpoolToStdout() {
        int fd = open(spool.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return IoFailure(spool, errno);
        out.emplace(STDOUT_FILENO, "standard output");
        char buffer[1 << 16];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0) out->Write({buffer, static_cast<size_t>(n)});
        int err = n < 0 ? errno : 0;
        close(fd);
        if (err != 0) return IoFailure(spool, err);
        out->Flush();
        bytes = out->bytesWritten();
        return out->ErrorResult();
    }

    ~Destination() {
        if (!spool.empty()) unlink(spool.c_str());
    }

    Result outputFailure() const { return out ? out->ErrorResult() : Result{}; }
    bool outputFailed() const { return (out && out->failed()) || (sink && sink->writeFailed()); }

    // Completes the output and keeps it or throws it away; a stop that
    // lands while it is finished throws it away too.
    // An output file that is not kept is not finished either: a
    // workbook's finish takes about as long as its writing.
    Result Close(bool keep, const StopToken* stop) {
        bool discarded = !keep && (file || !spool.empty());
        Result r = sink && !discarded ? sink->Finish(stop) : Result{};
        if (sink) bytes = sink->bytesWritten();
        sink.reset();
        if (out) out->Flush();
        if (Stopped(stop)) keep = false;
        if (keep && r && file) r = file->Commit();
        else if (keep && r && !spool.empty()) r = CopySpoolToStdout();
        kept = keep && r && !outputFailed();
        return r;
    }
};

// A file without its end record is damaged, read with salvage or not:
// a limit that stops its salvaged read, or a row window that needs no
// more of it, changes what is kept, not how the file is classified.
Result SalvageClassified(const Reader& reader, const Result& read) {
    if (!reader.salvaged() || (read.status != Status::LimitReached && read.status != Status::Ok))
        return read;
    std::string why = reader.name() + ": damaged: the data has no end record";
    if (read.status == Status::LimitReached)
        why += " (read " + read.message.substr(read.message.rfind(": ") + 2) + ")";
    return Result{Status::Damaged, why};
}

}  // namespace

Input::Input(std::string path) : kind_(Kind::Path), name_(std::move(path)) {}

Input Input::Descriptor(int fd, std::string name) {
    Input in(Kind::Descriptor, std::move(name));
    in.fd_ = fd;
    return in;
}

Input Input::Memory(const void* data, size_t size, std::string name) {
    Input in(Kind::Memory, std::move(name));
    in.data_ = data;
    in.size_ = size;
    return in;
}

Input Input::Host(HostFile* file, std::string name) {
    Input in(Kind::Host, std::move(name));
    in.file_ = file;
    return in;
}

Result Input::OpenIn(Reader& reader, const Options& options, const StopToken* stop) const {
    switch (kind_) {
    case Kind::Path: return reader.Open(name_, options, stop);
    case Kind::Descriptor: return reader.OpenFd(fd_, name_, options, stop);
    case Kind::Memory: return reader.OpenMemory(data_, size_, name_, options, stop);
    case Kind::Host: return reader.OpenHostFile(file_, name_, options, stop);
    }
    return Result{Status::Usage, name_ + ": not an input"};
}

bool Input::Is(uint64_t dev, uint64_t ino) const {
    struct stat st {};
    bool known = kind_ == Kind::Path     ? name_ != "-" && stat(name_.c_str(), &st) == 0
                 : kind_ == Kind::Descriptor ? fstat(fd_, &st) == 0
                                             : false;
    return known && st.st_dev == dev && st.st_ino == ino;
}

bool Kept(const Result& result, bool salvage) {
    if (result) return true;
    return salvage && (result.status == Status::Damaged || result.status == Status::LimitReached);
}

Result ConvertDocument(Reader& reader, const Input& input, Sink& sink,
                       const ConvertOptions& options, const StopToken* stop,
                       const Tuning& tuning) {
    const std::string& path = input.name();
    Result r = input.OpenIn(reader, options.read, stop);
    if (!r) {
        sink.NotOpened(path, r);
        return r;
    }
    DocumentInfo info{path,          BaseName(path),   &reader.sheet(), reader.columns(), {},
                      &reader.stats(), &reader.damage()};
    // A list of columns is resolved when the document begins, against
    // the header row's names once a window has read them.
    std::optional<ColumnPick> pick;
    Sink& target = options.columnList.empty() ? sink : pick.emplace(sink, options.columnList);
    std::optional<TrimFilter> trim;
    CellVisitor* visitor = &target;
    if (options.trim) visitor = &trim.emplace(&target);
    // A window with a header row begins the sink once the row is read.
    std::optional<RowWindow> window;
    if (RowWindow::Needed(options)) visitor = &window.emplace(target, visitor, info, options);
    r = window ? (window->begun() ? window->BeginIfNeeded() : Result{}) : target.Begin(info);
    if (!r) return r;
    Result read = WorthPipelining(reader, tuning)
                      ? ReadPipelined(reader, *visitor, target.cellText(), options, tuning, stop)
                  : options.progress ? ReadWithProgress(reader, *visitor, options, stop)
                                     : reader.Read(*visitor, stop);
    // A read stopped mid-row (at a limit, by a stop) still fills and ends
    // that row, so that what a salvage keeps is well-formed: every line,
    // object and table row whole.
    reader.CloseRow(*visitor);
    // The header row may never come, or the sink refuse to begin.
    if (window && (r = window->BeginIfNeeded(), !r)) return r;
    return target.End(SalvageClassified(reader, read));
}

ConvertReport ConvertFiles(const std::vector<Input>& inputs, const std::string& outPath,
                           const ConvertOptions& options, const Tuning& tuning,
                           const DocumentDone& done, const StopToken* stop) {
    ConvertReport total;
    if (outPath != "-") total.output = CheckNotAnInput(inputs, outPath);
    Destination dest;
    if (total.output) total.output = dest.Open(outPath, options);
    if (!total.output) {
        total.result = total.output;
        return total;
    }

    bool keep = true;
    for (const Input& input : inputs) {
        if (Stopped(stop)) break;
        ConvertReport doc;
        uint64_t bytesBefore = dest.sink->bytesWritten();
        Reader reader;
        doc.result = ConvertDocument(reader, input, *dest.sink, options, stop, tuning);
        if (reader.isOpen()) {
            doc.stats = reader.stats();
            doc.damage = reader.damage();
        }
        if (!total.damage) total.damage = doc.damage;
        doc.bytes = dest.sink->bytesWritten() - bytesBefore;
        doc.output = dest.outputFailure();
        doc.kept = Kept(doc.result, options.read.salvage) && doc.output;
        if (done) done(input.name(), doc);
        keep = keep && doc.kept;
        total.result = Worse(total.result, doc.result);
        total.stats.cells += doc.stats.cells;
        total.stats.textCells += doc.stats.textCells;
        total.stats.numberCells += doc.stats.numberCells;
        total.stats.rows += doc.stats.rows;
        total.stats.readCalls += doc.stats.readCalls;
        if (dest.outputFailed()) {
            keep = false;
            break;
        }
    }
    // A write that failed during a document is that document's failure.
    bool failedBefore = dest.outputFailed();
    Result closed = dest.Close(keep, stop);
    total.bytes = dest.bytes;
    if (!failedBefore) total.output = closed;
    total.result = Worse(total.result, closed);
    total.kept = dest.kept;
    // However far the run got (in a walk, a commit, between files, in
    // the finish), a stopped run says so.
    if (Stopped(stop)) total.result = Worse(total.result, Result{Status::Interrupted, "interrupted"});
    return total;
}

ConvertReport ConvertFiles(const std::vector<Input>& inputs, const std::string& outPath,
                           const ConvertOptions& options, const DocumentDone& done,
                           const StopToken* stop) {
    return ConvertFiles(inputs, outPath, options, Tuning{}, done, stop);
}

ConvertReport ConvertFiles(const std::vector<std::string>& inPaths, const std::string& outPath,
                           const ConvertOptions& options, const DocumentDone& done,
                           const StopToken* stop) {
    return ConvertFiles(std::vector<Input>(inPaths.begin(), inPaths.end()), outPath, options,
                        Tuning{}, done, stop);
}

ConvertReport ConvertFile(const Input& input, const std::string& outPath,
                          const ConvertOptions& options, const StopToken* stop) {
    return ConvertFiles(std::vector<Input>{input}, outPath, options, Tuning{}, {}, stop);
}

}  // namespace ssfconvert
