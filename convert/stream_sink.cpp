// StreamSink and MakeStreamSink.
#include "stream_sink.h"

namespace ssfconvert {

StreamSink::StreamSink(const ConvertOptions& options, Output* out)
    : options_(options), out_(out), text_(options) {
    options_.progress = nullptr;  // the driver's business, not the sink's
    scratch_.reserve(1024);
}

Result StreamSink::Begin(const DocumentInfo& document) {
    sheet_ = *document.sheet;
    document_ = document;
    document_.sheet = &sheet_;
    ++documents_;
    BeginDocument();
    return out_->ErrorResult();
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
    switch (options.format) {
    case Format::Csv: return MakeCsvSink(options, out);
    case Format::Tsv: return MakeTsvSink(options, out);
    case Format::Jsonl: return MakeJsonlSink(options, out);
    case Format::Html: return MakeHtmlSink(options, out);
    case Format::Table: return MakeTableSink(options, out);
    case Format::Xlsx:
    case Format::Ods:
    case Format::Sqlite: break;
    }
    return nullptr;
}

}  // namespace ssfconvert
