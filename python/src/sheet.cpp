// The reader behind ssffilter.Sheet: rows and cells in batches, bookmarks
// and skips.  Batches end at a row end (rows) or after a number of cells
// (cells), so Python iterates over lists and the module is paused rarely.

#include <atomic>
#include <vector>

#include "common.h"
#include "sources.h"
#include "values.h"

namespace ssfpy {
namespace {

using ssfreader::Cell;
using ssfreader::CellKind;

// A position of one open document, as Reader.tell gives it.
struct Mark {
    ssfreader::Bookmark bookmark;
    uint64_t owner;  // the document it belongs to
};

// One row's tuple as its values arrive, one a position in column order;
// it is handed out only once every position holds one.  Until then the
// garbage collector does not track it, so no Python code (a collection's
// callback) can meet its empty items.
class RowValues {
public:
    explicit RowValues(size_t width) : width_(width) {}
    RowValues(const RowValues&) = delete;
    RowValues& operator=(const RowValues&) = delete;
    ~RowValues() { Py_XDECREF(row_); }  // an unfinished tuple's empty items are null
    // Takes the reference over; false, with a Python error set, on failure.
    bool Add(PyObject* value) {
        if (row_ == nullptr) {
            row_ = PyTuple_New(static_cast<Py_ssize_t>(width_));
            if (row_ == nullptr) {
                Py_DECREF(value);
                return false;
            }
            PyObject_GC_UnTrack(row_);
        }
        if (size_ == width_) {  // the reader delivers one cell a position in range
            Py_DECREF(value);
            PyErr_SetString(PyExc_RuntimeError, "a row holds more cells than its columns");
            return false;
        }
        PyTuple_SET_ITEM(row_, static_cast<Py_ssize_t>(size_++), value);
        return true;
    }
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    // The tuple, once every position holds a value (a new reference).
    PyObject* Take() {
        PyObject* row = row_;
        PyObject_GC_Track(row);
        row_ = nullptr;
        size_ = 0;
        return row;
    }

private:
    size_t width_;
    size_t size_ = 0;
    PyObject* row_ = nullptr;
};

// Collects whole rows as tuples; pauses at the first row end once the
// batch holds budget cells.
class RowCollector final : public ssfreader::CellVisitor {
public:
    RowCollector(CellValues* values, ssfreader::ColumnRange range, size_t budget)
        : values_(values), lastColumn_(range.last),
          width_(static_cast<size_t>(range.last - range.first + 1)), budget_(budget),
          row_(width_) {}

    bool OnCell(const Cell& cell) override {
        PyObject* value = values_->Value(cell);
        if (value == nullptr || !row_.Add(value)) return Fail();
        ++cells_;
        return cells_ < budget_ || cell.column < lastColumn_;
    }
    void OnRowEnd(uint32_t, uint16_t) override { EndRow(); }

    // Ends a row; one the data left unfinished (damage or a stop inside
    // it) is padded with None, so every row has a value per column.
    void EndRow() {
        if (failed_ || row_.empty()) return;
        while (row_.size() < width_) {
            if (!row_.Add(Py_NewRef(Py_None))) {
                Fail();
                return;
            }
        }
        py::object row = py::reinterpret_steal<py::object>(row_.Take());
        if (PyList_Append(rows_.ptr(), row.ptr()) != 0) Fail();
    }
    bool failed() const { return failed_; }
    py::list& rows() { return rows_; }

private:
    bool Fail() {
        failed_ = true;
        return false;
    }
    CellValues* values_;
    uint16_t lastColumn_;
    size_t width_;  // values per row
    size_t budget_;
    size_t cells_ = 0;
    bool failed_ = false;
    RowValues row_;
    py::list rows_;
};

// Collects cells with everything the module delivered, as the tuples
// that ssffilter.Cell is made of.
class CellCollector final : public ssfreader::CellVisitor {
public:
    CellCollector(CellValues* values, size_t budget) : values_(values), budget_(budget) {}

    bool OnCell(const Cell& cell) override {
        PyObject* item = Describe(cell);
        // Describe may return null, hence Py_XDECREF below. The list adds its own reference, so
        // this one is dropped on success as well.
        if (item == nullptr || PyList_Append(cells_.ptr(), item) != 0) {
            Py_XDECREF(item);
            failed_ = true;
            return false;
        }
        Py_DECREF(item);
        // The list's length is the count, so a pause can fall in the middle of a row, unlike in
        // RowCollector.
        return static_cast<size_t>(PyList_GET_SIZE(cells_.ptr())) < budget_;
    }
    bool failed() const { return failed_; }
    py::list& cells() { return cells_; }

private:
    // (row, column, block, kind, text, value, display, flags, precision,
    //  alignment, attributes, stored)
    PyObject* Describe(const Cell& cell) {
        // An empty cell keeps None in all five; the branches below fill in what its kind has.
        py::object text = py::none(), display = py::none(), flags = py::none(),
                   precision = py::none(), stored = py::none();
        // Follows the style the caller chose, while the text of a number below is its formatted
        // rendering under any style.
        py::object value = py::reinterpret_steal<py::object>(values_->Value(cell));
        if (!value) return nullptr;
        if (cell.kind == CellKind::Text) {
            // Value has already made this text. When the CellValues has a shared table and the
            // text is short enough for it, this call finds the same object there and decodes
            // nothing.
            text = py::reinterpret_steal<py::object>(values_->Text(cell.text));
            stored = py::bytes(cell.text.data(), cell.text.size());
        } else if (cell.kind == CellKind::Number) {
            text = py::reinterpret_steal<py::object>(values_->Formatted(cell.number));
            display = py::int_(cell.number.display);
            flags = py::int_(cell.number.flags);
            precision = py::int_(cell.number.precision);
            stored = py::bytes(reinterpret_cast<const char*>(cell.number.value),
                               sizeof cell.number.value);
        }
        // None is a real object and passes. A null handle means Text or Formatted failed, with the
        // Python error set.
        if (!text) return nullptr;
        return py::make_tuple(cell.row, cell.column, cell.block, KindName(cell.kind), text,
                              value, display, flags, precision, cell.alignment,
                              cell.attributes, stored)
            .release()
            .ptr();
    }
    static py::str KindName(CellKind kind) {
        // Indexed by the enum's value, so the order must match CellKind.
        static const char* const names[] = {"empty", "text", "number"};
        return py::str(names[static_cast<int>(kind)]);
    }
    CellValues* values_;
    size_t budget_;
    bool failed_ = false;
    py::list cells_;
};

// Walks n cells without looking at them.
class Skipper final : public ssfreader::CellVisitor {
public:
    // The count must not be 0: the first --left_ would wrap to the largest uint64_t and the walk
    // would run on. Skip answers 0 before it gets here.
    explicit Skipper(uint64_t count) : left_(count) {}
    // False at the last cell wanted: a count of 3 leaves 2, 1, then 0, and the walk stops on the
    // third.
    bool OnCell(const Cell&) override { return --left_ != 0; }
    uint64_t left() const { return left_; }

private:
    uint64_t left_;
};

// Each SheetReader takes the next number, so Seek can tell its own marks from those of another
// sheet, even one opened from the same path.
std::atomic<uint64_t> nextOwner{1};

class SheetReader {
public:
    // options: encoding and the read options (TakeReadOptions).
    SheetReader(py::handle source, py::handle options) : owner_(nextOwner.fetch_add(1)) {
        OptionDict args(options);
        encoding_ = ParseTextEncoding(args.Take<std::string>("encoding", "cp437"));
        options_ = TakeReadOptions(&args);
        args.CheckAllTaken("Reader");
        source_ = Source::From(source);
        ssfreader::Result opened;
        RunWithoutGil([&](const ssfreader::StopToken* stop) {
            opened = source_.Open(&reader_, options_, stop);
        });
        if (!opened) ThrowResult(opened, source_.path());
    }

    // Whether the next cell begins a row: rows need the sheet there.
    bool atRowStart() const {
        const ssfreader::Reader& reader = Open();
        uint16_t column = reader.Tell().column;
        // Column 0 is a position before any cell of a row; at or past the last column in range,
        // the row is done. With a range ending at 5, column 5 gives true and column 3 false.
        return column == 0 || column >= reader.columns().last;
    }

    // The rows of the whole document, by a walk of its own on a second
    // reader; the sheet's position is not moved.  The walk runs without
    // the GIL, so another thread or a signal handler may close the sheet
    // meanwhile: it walks a copy of the source, whose reference keeps the
    // bytes alive until it returns (with the GIL held again).
    uint64_t CountRows() const {
        Open();
        const Source source = source_;
        ssfreader::Reader counter;
        ssfreader::Result opened, read;
        struct Nothing final : ssfreader::CellVisitor {
            bool OnCell(const Cell&) override { return true; }
        } nothing;
        RunWithoutGil([&](const ssfreader::StopToken* stop) {
            opened = source.Open(&counter, options_, stop);
            if (opened) read = counter.Read(nothing, stop);
        });
        if (!opened) ThrowResult(opened, source.path());
        if (!read) ThrowResult(read, source.path());
        return counter.stats().rows;
    }

    const std::string& name() const { return source_.name(); }
    int version() const { return Open().sheet().version; }
    uint64_t fileSize() const { return Open().sheet().fileSize; }
    bool closed() const { return !reader_.isOpen() || closeDue_; }
    bool ended() const { return Open().ended(); }

    // (name, width) of the columns in range, as rows give them.
    std::vector<std::pair<std::string, uint32_t>> columns() const {
        const ssfreader::Reader& reader = Open();
        ssfreader::ColumnRange range = reader.columns();
        const auto& all = reader.sheet().columns;
        std::vector<std::pair<std::string, uint32_t>> out;
        // Column numbers start at 1 and the vector at 0. The second test cuts off a range that
        // reaches past the sheet: 2 to 9 on a sheet of 3 columns gives all[1] and all[2].
        for (uint16_t k = range.first; k <= range.last && k <= all.size(); ++k)
            out.emplace_back(all[k - 1].name, all[k - 1].width);
        return out;
    }

    py::tuple ReadRows(const std::string& values, size_t budget) {
        CellValues cellValues(ParseValues(values), encoding_, &texts_);
        ssfreader::ColumnRange range = Open().columns();
        RowCollector rows(&cellValues, range, std::max<size_t>(budget, 1));
        Batch batch(this);
        ssfreader::Result read = reader_.Read(rows);
        if (!read) rows.EndRow();
        if (rows.failed()) throw py::error_already_set();
        return py::make_tuple(rows.rows(), ResultTuple(read));
    }

    py::tuple ReadCells(const std::string& values, size_t budget) {
        CellValues cellValues(ParseValues(values), encoding_, &texts_);
        CellCollector cells(&cellValues, std::max<size_t>(budget, 1));
        Open();
        Batch batch(this);
        ssfreader::Result read = reader_.Read(cells);
        if (cells.failed()) throw py::error_already_set();
        return py::make_tuple(cells.cells(), ResultTuple(read));
    }

    // Walks count cells; (cells walked, result).
    py::tuple Skip(uint64_t count) {
        Open();
        if (count == 0) return py::make_tuple(0, ResultTuple({}));
        Skipper skipper(count);
        Batch batch(this);
        ssfreader::Result read = reader_.Read(skipper);
        return py::make_tuple(count - skipper.left(), ResultTuple(read));
    }

    Mark Tell() const { return Mark{Open().Tell(), owner_}; }

    void Seek(const Mark& mark) {
        Open();
        // A bookmark alone does not show which document it came from, so the owner is compared
        // before reader_ moves.
        if (mark.owner != owner_) throw py::value_error("the bookmark belongs to another sheet");
        ssfreader::Result r = reader_.Seek(mark.bookmark);
        if (!r) ThrowResult(r, source_.path());
    }

    // A close() during a batch (Python code that the batch's objects let
    // run: a finalizer the garbage collector calls) waits for its end.
    void Close() {
        if (busy_) {
            closeDue_ = true;
            return;
        }
        reader_.Close();
        source_.Release();
    }

private:
    // Marks a batch that walks reader_ with the GIL held.
    class Batch {
    public:
        explicit Batch(SheetReader* sheet) : sheet_(sheet) { sheet_->busy_ = true; }
        ~Batch() {
            sheet_->busy_ = false;
            if (sheet_->closeDue_) sheet_->Close();
        }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        SheetReader* sheet_;
    };

    const ssfreader::Reader& Open() const {
        if (!reader_.isOpen() || closeDue_) throw py::value_error("I/O operation on a closed sheet");
        return reader_;
    }
    Source source_;
    ssfreader::TextEncoding encoding_;
    ssfreader::Options options_;
    uint64_t owner_;
    bool busy_ = false;      // a batch walks reader_
    bool closeDue_ = false;  // closed during that batch
    ssfreader::Reader reader_;
    SharedTexts texts_;  // keyed by the stored bytes, under encoding_
};

}  // namespace

void BindSheet(py::module_& m) {
    py::class_<Mark>(m, "Mark", "A position in an open document (opaque).")
        .def_property_readonly("row", [](const Mark& k) { return k.bookmark.row; })
        .def_property_readonly("column", [](const Mark& k) { return k.bookmark.column; })
        .def_property_readonly("block", [](const Mark& k) { return k.bookmark.block; })
        .def("__repr__", [](const Mark& k) {
            return "<Mark row " + std::to_string(k.bookmark.row) + " column " +
                   std::to_string(k.bookmark.column) + " block " +
                   std::to_string(k.bookmark.block) + ">";
        });

    py::class_<SheetReader>(m, "Reader",
                            "One open document; ssffilter.Sheet is the public face of it.")
        .def(py::init<py::handle, py::handle>(), py::arg("source"),
             py::arg("options") = py::none())
        .def_property_readonly("name", &SheetReader::name)
        .def_property_readonly("version", &SheetReader::version)
        .def_property_readonly("file_size", &SheetReader::fileSize)
        .def_property_readonly("closed", &SheetReader::closed)
        .def_property_readonly("ended", &SheetReader::ended)
        .def_property_readonly("at_row_start", &SheetReader::atRowStart)
        .def("count_rows", &SheetReader::CountRows)
        .def_property_readonly("columns", &SheetReader::columns)
        .def("read_rows", &SheetReader::ReadRows, py::arg("values"), py::arg("budget"))
        .def("read_cells", &SheetReader::ReadCells, py::arg("values"), py::arg("budget"))
        .def("skip", &SheetReader::Skip, py::arg("count"))
        .def("tell", &SheetReader::Tell)
        .def("seek", &SheetReader::Seek, py::arg("mark"))
        .def("close", &SheetReader::Close);
}

}  // namespace ssfpy
