// ssffilter.read_frame's reader: one open document read into frames,
// all at once or a chunk of rows at a time with bounded memory.  Texts
// wait in a bounded buffer: the walk pauses when it fills, and they
// become str objects (equal ones shared) before it goes on.
#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "column_data.h"
#include "common.h"
#include "frame_builder.h"
#include "sources.h"
#include "ssf/convert.h"
#include "values.h"

namespace ssfpy {
namespace {

// A header label: always a str, invalid UTF-8 (the bytes encoding)
// replaced.
py::object HeaderName(const std::string& text) {
    PyObject* name =
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (name == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(name);
}

// The builder behind the trimming, called directly.
using Trimmed = ssfconvert::TrimmedCells<FrameBuilder>;

// One open document read into frames, all at once or a chunk at a time.
class FrameReader {
public:
    // options: the read options (TakeReadOptions), encoding and values,
    // and the frame's plan: keep (the column numbers of the frame; empty:
    // all), skip_first, skip_rows, header_rows, trim and na_values.
    FrameReader(py::handle sourceObject, py::handle optionsObject)
        : FrameReader(sourceObject, OptionDict(optionsObject)) {}

    FrameReader(py::handle sourceObject, OptionDict args)
        : encoding_(ParseTextEncoding(args.Take<std::string>("encoding", "cp437"))),
          cellValues_(ParseValues(args.Take<std::string>("values", "plain")), encoding_),
          trim_(args.Take<bool>("trim", true)) {
        ssfreader::Options options = TakeReadOptions(&args);
        auto keep = args.Take<std::vector<uint16_t>>("keep", {});
        auto skipFirst = args.Take<uint64_t>("skip_first", 0);
        auto skipRows = args.Take<std::vector<uint64_t>>("skip_rows", {});
        auto headerRows = args.Take<std::vector<uint64_t>>("header_rows", {});
        auto naValues = args.Take<std::unordered_set<std::string>>("na_values", {});
        args.CheckAllTaken("FrameReader");
        source_ = Source::From(sourceObject);
        std::sort(skipRows.begin(), skipRows.end());
        std::sort(headerRows.begin(), headerRows.end());
        headerRows.erase(std::unique(headerRows.begin(), headerRows.end()), headerRows.end());
        RowPlan plan{skipFirst, std::move(skipRows), std::move(headerRows)};
        ssfreader::Result opened;
        RunWithoutGil([&](const ssfreader::StopToken* stop) {
            opened = source_.Open(&reader_, options, stop);
        });
        if (!opened) ThrowResult(opened, source_.path());
        range_ = reader_.columns();
        auto width = static_cast<uint16_t>(range_.last - range_.first + 1);
        std::vector<bool> kept;
        std::string outside;
        for (uint16_t column : keep) {
            if (column == 0) continue;  // the list of no column
            if (column < range_.first || column > range_.last) {
                outside += (outside.empty() ? "" : ", ") + ssfreader::ColumnName(column);
                continue;
            }
            kept.resize(width, false);
            kept[column - range_.first] = true;
        }
        if (!outside.empty())
            throw py::value_error("usecols names columns outside the columns read (" +
                                  ssfreader::ColumnName(range_.first) + ":" +
                                  ssfreader::ColumnName(range_.last) + "): " + outside);
        if (!keep.empty() && kept.empty()) kept.assign(width, false);
        builder_ = std::make_unique<FrameBuilder>(cellValues_, range_.first, width, plan, kept,
                                                  naValues);
        trimmed_ = std::make_unique<Trimmed>(builder_.get());
        options_ = options;
        plan_ = std::move(plan);
        kept_ = std::move(kept);
        naValues_ = std::move(naValues);
    }

    // Walks the document on a reader of its own to find where the columns
    // a whole read keeps end, and makes every chunk keep those: chunks
    // then agree with the whole read.  Before the first chunk.
    void MeasureColumns() {
        if (!reader_.isOpen() || closeDue_)
            throw py::value_error("I/O operation on a closed frame reader");
        if (!trim_) return;
        auto width = static_cast<uint16_t>(range_.last - range_.first + 1);
        FrameBuilder measure(cellValues_, range_.first, width, plan_, kept_, naValues_);
        measure.MeasureOnly();
        Trimmed trimmed(&measure);
        const Source source = source_;  // its reference keeps the bytes (see Close)
        ssfreader::Reader counter;
        RunWithoutGil([&](const ssfreader::StopToken* stop) {
            measure.Begin(SIZE_MAX);
            // A failing walk measures what it reached; the chunks' own
            // walk reports the failure.
            if (source.Open(&counter, options_, stop)) counter.Read(trimmed, stop);
        });
        builder_->FixUsedColumns(measure.usedColumns());
    }

    // The next rows (all when None) as a dict: numbers (the columns'
    // 1-based numbers), header, columns, kinds, whole, rows, cells, walk,
    // result.  trimColumns drops the columns after the last holding
    // anything (in this read, or as MeasureColumns found them).
    // walk: the longest stretch of the walk without the GIL.
    py::dict Read(std::optional<size_t> rows, bool trimColumns) {
        if (!reader_.isOpen() || closeDue_)
            throw py::value_error("I/O operation on a closed frame reader");
        // The walk runs without the GIL: a close() from another thread or
        // a signal handler meanwhile waits for the read's end.
        struct Busy {
            FrameReader* reader;
            explicit Busy(FrameReader* r) : reader(r) { reader->busy_ = true; }
            ~Busy() {
                reader->busy_ = false;
                if (reader->closeDue_) reader->Close();
            }
        } busy(this);
        builder_->ReleaseObjects();
        ssfreader::ReadResult read;
        int64_t walkStart = 0, walkEnd = 0;
        bool paused = false;  // for the waiting texts
        bool asBytes = encoding_ == ssfreader::TextEncoding::Bytes;
        do {
            // A walk's parts can be shorter than RunWithoutGil's look at
            // the signals: Ctrl-C is looked at here too.
            if (paused && (!builder_->MakeObjects(&texts_, asBytes) || PyErr_CheckSignals() != 0))
                throw py::error_already_set();
            RunWithoutGil([&](const ssfreader::StopToken* stop) {
                int64_t start = MonotonicNs();
                if (!paused) builder_->Begin(rows.value_or(SIZE_MAX));
                if (!builder_->full() && !done_) {
                    ssfreader::CellVisitor& visitor =
                        trim_ ? static_cast<ssfreader::CellVisitor&>(*trimmed_) : *builder_;
                    read = reader_.Read(visitor, stop);
                    done_ = !read || (reader_.ended() && !builder_->full());
                }
                paused = read.paused() && builder_->textsDue() && !builder_->full();
                if (!paused) builder_->Finish(trimColumns && trim_);
                int64_t end = MonotonicNs();
                if (end - start > walkEnd - walkStart) walkStart = start, walkEnd = end;
            });
        } while (paused);
        return Columns(read, walkStart, walkEnd);
    }

    // Whether every row has been handed out.
    bool done() const { return done_ && !builder_->full(); }
    // Whether a read is under way (what a signal handler that runs during
    // its walk sees).
    bool reading() const { return busy_; }
    void Close() {
        if (busy_) {
            closeDue_ = true;
            return;
        }
        reader_.Close();
        source_.Release();
    }

private:
    py::dict Columns(const ssfreader::Result& read, int64_t walkStart, int64_t walkEnd) {
        py::list numbers, arrays, kinds, whole;
        py::list header;
        for (size_t h = 0; h < builder_->headerNames().size(); ++h) header.append(py::list());
        bool textsAsBytes = encoding_ == ssfreader::TextEncoding::Bytes;
        for (size_t slot : builder_->outputs()) {
            uint16_t offset = builder_->offsetOf(slot);
            numbers.append(range_.first + offset);
            for (size_t h = 0; h < builder_->headerNames().size(); ++h)
                header[h].cast<py::list>().append(
                    builder_->headerSeen()[h][offset]
                        ? HeaderName(builder_->headerNames()[h][offset])
                        : py::object(py::none()));
            ColumnData& column = builder_->column(slot);
            kinds.append(TypeName(column.type));
            whole.append(column.whole);
            arrays.append(ColumnArray(column, &texts_, textsAsBytes));
        }
        py::dict out;
        out["numbers"] = numbers;
        out["header"] = header;
        out["columns"] = arrays;
        out["kinds"] = kinds;
        out["whole"] = whole;
        out["rows"] = builder_->rows();
        out["cells"] = reader_.stats().cells;
        out["walk"] = py::make_tuple(walkStart, walkEnd);
        out["result"] = ResultTuple(read);
        if (read.status != ssfreader::Status::Ok) done_ = true;
        return out;
    }

    Source source_;
    ssfreader::TextEncoding encoding_;
    CellValues cellValues_;
    bool trim_;
    ssfreader::Reader reader_;
    ssfreader::ColumnRange range_;
    std::unique_ptr<FrameBuilder> builder_;
    std::unique_ptr<Trimmed> trimmed_;
    SharedTexts texts_;  // keyed by the decoded bytes
    // What MeasureColumns builds a second builder from.
    ssfreader::Options options_;
    RowPlan plan_;
    std::vector<bool> kept_;
    std::unordered_set<std::string> naValues_;
    bool done_ = false;
    bool busy_ = false;      // a read walks reader_
    bool closeDue_ = false;  // closed during that read
};

}  // namespace

void BindFrame(py::module_& m) {
    py::class_<FrameReader>(m, "FrameReader",
                            "One document read into column arrays, whole or in chunks.")
        .def(py::init<py::handle, py::handle>(), py::arg("source"),
             py::arg("options") = py::none())
        .def("read", &FrameReader::Read, py::arg("rows") = py::none(),
             py::arg("trim_columns") = true)
        .def("measure_columns", &FrameReader::MeasureColumns)
        .def_property_readonly("reading", &FrameReader::reading)
        .def_property_readonly("done", &FrameReader::done)
        .def("close", &FrameReader::Close);
}

}  // namespace ssfpy
