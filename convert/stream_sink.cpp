// StreamSink and MakeStreamSink.
#include "stream_sink.h"

namespace ssfconvert {

// Runs the steps shared by sinks that write bytes: Begin resets the per-document state and calls
// the format's hook, while End and Finish call theirs, flush, and only then ask the output for its
// error.
StreamSink::StreamSink(const ConvertOptions& options, Output* out)
    : options_(options), out_(out), text_(options) {
    options_.progress = nullptr;  // the driver's business, not the sink's
    scratch_.reserve(1024);
}

Result StreamSink::Begin(const DocumentInfo& document) {
    sheet_ = *document.sheet;
    document_ = document;
    // Must follow the assignment above, which copies the caller's pointer; ColumnOf reads through
    // this one.
    document_.sheet = &sheet_;
    ++documents_;
    refusal_ = {};
    rowsEnded_ = 0;
    BeginDocument();
    return Worse(refusal_, out_->ErrorResult());
}

Result StreamSink::End(const Result& read) {
    EndDocument();
    out_->Flush();
    return Worse(read, out_->ErrorResult());
}

Result StreamSink::Finish(const StopToken*) {
    FinishOutput();
    out_->Flush();
    return out_->ErrorResult();
}

std::unique_ptr<Sink> MakeStreamSink(const ConvertOptions& options, Output* out) {
    auto make = SinkMakerOf(options.format).stream;
    return make ? make(options, out) : nullptr;
}

}  // namespace ssfconvert
