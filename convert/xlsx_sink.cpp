// The xlsx sink: a workbook with one worksheet per document.  The writer
// runs in constant-memory mode, where each row goes to a temporary file
// as soon as the next one begins: memory stays flat however long the
// sheet, and rows must arrive in order, which they do (the reader walks
// the grid row by row).  Worksheet rows follow one another in the order
// the reader ends them, so the blocks of a sheet stack up as in CSV; a
// cell keeps its column letters.  A document longer than a worksheet
// (1,048,576 rows) goes on in another, named as a second document of the
// same name would be ("q (2)"), with the same column widths.
//
// What a cell becomes:
//   - a text: a string (decoded to UTF-8; under the bytes encoding a byte
//     that is not part of valid UTF-8 becomes U+FFFD, since a workbook is
//     UTF-8 text), bold, italic and underline from its attribute bits,
//     aligned by its alignment code;
//   - a number: the stored double, written in its shortest form that
//     reads back as the same double, with a number format from its
//     display code, percent flag and decimals (at most 15).  Scientific
//     percent has no number format that spreadsheets agree on, so it
//     takes the fixed percent format of the same decimals;
//   - a date: a date cell (yyyy-mm-dd) showing the day ssfcat prints.
//     Worksheet serials count a 29 February 1900 that never was, so from
//     1 March 1900 on a serial is the day count plus one.  A value before
//     1900-01-01, which no serial holds, becomes the ISO text of the
//     plain style (the CSV's: a date-time where it has a time of day); a
//     value outside years 1 to 9999 stays a plain number;
//   - a time: the whole serial, day and all, as a time cell (hh:mm:ss),
//     so that the workbook shows the time of day and keeps the date the
//     other outputs print.  A time below 0 keeps only its time of day to
//     the second, since no serial below 0 shows a time;
//   - a non-finite stored value: nothing, like an empty position.  A
//     worksheet number cannot hold one, and an empty cell never passes
//     for a number.
// Formats are made once per (style, percent, decimals, alignment,
// attributes) and shared by every cell and worksheet of the workbook.
//
// Numbers.  The writer prints a number cell's value with 16 significant
// digits, which loses the last bit of many doubles (0.30000000000000004
// reads back as 0.3, the largest double as infinity).  Each worksheet's
// row file is therefore a stream of this sink's (RowFile): the rows pass
// through it on their way to the temporary file, and the text of each
// <v> element, which only number cells have, is replaced by the shortest
// form of the value the sink wrote there, taken in order from a queue.
//
// Finishing.  Closing the workbook (assembling and compressing it) takes
// about as long as writing its cells and cannot be interrupted from
// inside, so it runs in a child process: the parent shows its progress
// (the bytes the child has read of the row files, which it reads twice)
// and, once stop is set, kills it; the caller then removes the temporary
// file.  The child dies with the parent.  It keeps the writer's own
// messages to itself and reports its outcome and errno through a pipe,
// so a failure is one line naming the output.  The writer does not see
// a failed write or read of a row file (the last rows are written there
// during the close), so the child checks each row file after the close:
// a write that failed, or a read back that fell short, fails the
// workbook, which is then never kept.
//
// The writer's own temporary files (one per worksheet and per part, each
// removed right after it is made) go into a directory of the sink's own
// beside the output, named after the output's temporary file with ".d",
// and removed with what it holds before the workbook takes its name.  A
// killed run may leave one, with a file in it; the next run into the same
// output removes it (a leftover's output temporary is gone, and nobody
// holds its lock).
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "file_sinks.h"
#include "sheet_cells.h"

namespace ssfconvert {
namespace {

constexpr double kFirstSerialDay = 1;    // 1900-01-01 as a day count
constexpr double kFirstLeapBugDay = 60;  // 1900-03-01 as a day count
constexpr double kSecondsPerDay = 86400;

// A currency symbol as number-format text: "$" as it is, anything else
// in quotes (a quote inside it escaped), so no symbol reads as a code.
std::string QuotedSymbol(const std::string& symbol) {
    if (symbol == "$") return symbol;
    std::string quoted = "\"";
    for (char c : symbol) quoted += c == '"' ? std::string("\"\\\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string DigitsCode(uint8_t decimals) {
    std::string code = "0";
    if (decimals > 0) code += "." + std::string(decimals, '0');
    return code;
}

// The number-format code of a key; empty for General.
std::string FormatCode(const FormatKey& key, const std::string& currency) {
    std::string code;
    switch (ShownStyle(key)) {
    case Style::Date: return "yyyy-mm-dd";
    case Style::Time: return "hh:mm:ss";
    case Style::General: return code;
    case Style::Scientific: code = DigitsCode(key.decimals) + "E+00"; break;
    case Style::Fixed: code = DigitsCode(key.decimals); break;
    case Style::Currency:
        code = QuotedSymbol(currency) + "#,##" + DigitsCode(key.decimals);
        break;
    case Style::Grouped: code = "#,##" + DigitsCode(key.decimals); break;
    }
    return key.percent ? code + "%" : code;
}

// ---- Texts ---------------------------------------------------------------
//
// Worksheet text escapes a character as _xHHHH_.  The writer escapes the
// control characters but passes strings as C strings, so a NUL is
// escaped here, as are U+FFFE and U+FFFF (valid UTF-8, but not XML
// characters), and so is the underscore of a text that itself reads like
// an escape (as _x005F_): a reader gets back the text as stored.

bool IsEscapeAt(const std::string& text, size_t at) {
    if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' ||
        text[at + 6] != '_')
        return false;
    for (size_t i = at + 2; i < at + 6; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

// U+FFFE or U+FFFF at text[at] (the writer escapes the controls).
bool IsNonCharacterAt(const std::string& text, size_t at) { return XmlForbiddenAt(text, at) == 3; }

bool NeedsEscapes(const std::string& text) {
    if (text.find('\0') != std::string::npos || text.find("_x") != std::string::npos)
        return true;
    for (size_t at = text.find('\xEF'); at != std::string::npos; at = text.find('\xEF', at + 1))
        if (IsNonCharacterAt(text, at)) return true;
    return false;
}

std::string WithEscapes(const std::string& text) {
    std::string escaped;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\0') {
            escaped += "_x0000_";
        } else if (IsNonCharacterAt(text, at)) {
            at += 2;
            escaped += text[at] == '\xBE' ? "_xFFFE_" : "_xFFFF_";
        } else {
            if (IsEscapeAt(text, at)) escaped += "_x005F";
            escaped += text[at];
        }
    }
    return escaped;
}

// ---- Row files ----------------------------------------------------------

// A worksheet's row file (see Numbers at the top): a stdio stream over
// the writer's temporary file that gives each <v> element the shortest
// text of the next queued value.  The writer reads it back, seeks and
// closes it when it assembles the worksheet.
class RowFile {
public:
    // Takes the worksheet's row file over; null (and errno) on failure.
    static std::unique_ptr<RowFile> Attach(lxw_worksheet* sheet);
    ~RowFile() { Close(); }
    RowFile(const RowFile&) = delete;
    RowFile& operator=(const RowFile&) = delete;

    // The value of the next number cell the writer prints.
    void Queue(double value) { values_.push_back(value); }
    uint64_t size() const { return size_; }  // bytes written
    int error() const { return error_; }     // errno of a failed write
    // Once the writer has read the file back: the errno of a failed
    // write or read, or EIO when it read less than was written; 0 when
    // every row reached the worksheet.
    int Verdict() const;
    bool Flush();
    void Close();  // the stream, unless the writer closed it

private:
    explicit RowFile(int fd) : fd_(fd) {}
    static ssize_t WriteHook(void* self, const char* data, size_t size);
    static ssize_t ReadHook(void* self, char* data, size_t size);
    static int SeekHook(void* self, off64_t* offset, int whence);
    static int CloseHook(void* self);
    void Rewrite(const char* data, size_t size);
    void PutValue();

    int fd_;
    FILE* file_ = nullptr;
    std::deque<double> values_;
    size_t matched_ = 0;     // bytes of "<v>" just passed
    bool inValue_ = false;   // within a <v> element
    std::string skipped_;    // the writer's own text of the value
    std::string out_;        // the rewritten bytes of one write
    uint64_t size_ = 0;
    uint64_t read_ = 0;
    int error_ = 0;
};

constexpr std::string_view kValueTag = "<v>";
constexpr size_t kRowFileBuffer = 1 << 16;

std::unique_ptr<RowFile> RowFile::Attach(lxw_worksheet* sheet) {
    int fd = dup(fileno(sheet->optimize_tmpfile));
    if (fd < 0) return nullptr;
    std::unique_ptr<RowFile> rows(new RowFile(fd));
    cookie_io_functions_t hooks = {ReadHook, WriteHook, SeekHook, CloseHook};
    rows->file_ = fopencookie(rows.get(), "w+", hooks);
    if (!rows->file_) return nullptr;
    setvbuf(rows->file_, nullptr, _IOFBF, kRowFileBuffer);
    fclose(sheet->optimize_tmpfile);
    sheet->optimize_tmpfile = sheet->file = rows->file_;
    return rows;
}

ssize_t RowFile::WriteHook(void* self, const char* data, size_t size) {
    auto* rows = static_cast<RowFile*>(self);
    rows->Rewrite(data, size);
    for (size_t done = 0; done < rows->out_.size();) {
        ssize_t n = write(rows->fd_, rows->out_.data() + done, rows->out_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (rows->error_ == 0) rows->error_ = n < 0 ? errno : EIO;
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    rows->size_ += rows->out_.size();
    return static_cast<ssize_t>(size);
}

void RowFile::Rewrite(const char* data, size_t size) {
    out_.clear();
    for (size_t at = 0; at < size; ++at) {
        // Outside a value, whatever comes before the next '<' passes as it is.
        if (!inValue_ && matched_ == 0) {
            const void* next = std::memchr(data + at, '<', size - at);
            size_t to = next ? static_cast<size_t>(static_cast<const char*>(next) - data) : size;
            out_.append(data + at, to - at);
            if (to == size) break;
            at = to;
        }
        char c = data[at];
        if (inValue_) {
            if (c != '<') {
                skipped_ += c;
                continue;
            }
            PutValue();
        }
        out_ += c;
        matched_ = c == kValueTag[matched_] ? matched_ + 1 : (c == '<' ? 1 : 0);
        if (matched_ == kValueTag.size()) {
            inValue_ = true;
            matched_ = 0;
        }
    }
}

// The value's shortest text in place of the writer's (kept, should the
// queue ever run dry).
void RowFile::PutValue() {
    if (values_.empty()) {
        out_ += skipped_;
    } else {
        AppendShortest(values_.front(), &out_);
        values_.pop_front();
    }
    skipped_.clear();
    inValue_ = false;
}

ssize_t RowFile::ReadHook(void* self, char* data, size_t size) {
    auto* rows = static_cast<RowFile*>(self);
    ssize_t n;
    do n = read(rows->fd_, data, size);
    while (n < 0 && errno == EINTR);
    if (n > 0) rows->read_ += static_cast<uint64_t>(n);
    if (n < 0 && rows->error_ == 0) rows->error_ = errno;
    return n;
}

int RowFile::Verdict() const {
    if (error_ != 0) return error_;
    return read_ < size_ ? EIO : 0;
}

int RowFile::SeekHook(void* self, off64_t* offset, int whence) {
    off64_t at = lseek64(static_cast<RowFile*>(self)->fd_, *offset, whence);
    if (at < 0) return -1;
    *offset = at;
    return 0;
}

int RowFile::CloseHook(void* self) {
    auto* rows = static_cast<RowFile*>(self);
    rows->file_ = nullptr;
    int fd = std::exchange(rows->fd_, -1);
    return fd >= 0 ? close(fd) : 0;
}

bool RowFile::Flush() { return file_ == nullptr || fflush(file_) == 0; }

void RowFile::Close() {
    if (file_) {
        fclose(file_);  // closes the descriptor through CloseHook
    } else if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

// ---- The writer's temporary files --------------------------------------

// The sink's directory for the writer's temporary files (see Finishing
// at the top), locked while it exists.
class WorkDirectory {
public:
    ~WorkDirectory() { Remove(); }
    // The directory for the output's temporary file at path; errno on
    // failure.
    bool Create(const std::string& path);
    const std::string& path() const { return path_; }
    void Remove();

private:
    std::string path_;
    int fd_ = -1;  // holds the lock
};

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

constexpr std::string_view kWorkSuffix = ".d";

// Empties and removes a directory of the writer's files (plain files only:
// it holds nothing else).
void RemoveWorkFiles(const std::string& dir) {
    if (DIR* listing = opendir(dir.c_str())) {
        while (const dirent* entry = readdir(listing))
            if (entry->d_name[0] != '.') unlink((dir + "/" + entry->d_name).c_str());
        closedir(listing);
    }
    rmdir(dir.c_str());
}

// The work directories of killed runs into the same output: named as
// this run's, but for the characters between the last two dots of the
// output's temporary name (its unique part); their temporary file gone,
// their lock free.
void RemoveStaleWorkDirectories(const std::string& temporary) {
    const std::string dir = DirectoryOf(temporary), own = BaseOf(temporary);
    size_t last = own.rfind('.');
    size_t unique = last == std::string::npos || last == 0 ? std::string::npos : own.rfind('.', last - 1);
    if (unique == std::string::npos) return;
    const std::string head = own.substr(0, unique + 1);
    const std::string tail = own.substr(last) + std::string(kWorkSuffix);
    DIR* listing = opendir(dir.c_str());
    if (!listing) return;
    while (const dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (name.size() != own.size() + kWorkSuffix.size() || name.compare(0, head.size(), head) != 0 ||
            name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
            continue;
        std::string path = dir + "/" + name;
        struct stat st {};
        if (lstat(path.substr(0, path.size() - kWorkSuffix.size()).c_str(), &st) == 0) continue;
        int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) RemoveWorkFiles(path);
        close(fd);
    }
    closedir(listing);
}

bool WorkDirectory::Create(const std::string& path) {
    RemoveStaleWorkDirectories(path);
    std::string dir = path + std::string(kWorkSuffix);
    if (mkdir(dir.c_str(), 0700) != 0) return false;
    fd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0 || flock(fd_, LOCK_EX) != 0) {
        int err = errno;
        RemoveWorkFiles(dir);
        errno = err;
        return false;
    }
    path_ = std::move(dir);
    return true;
}

void WorkDirectory::Remove() {
    if (path_.empty()) return;
    RemoveWorkFiles(path_);
    path_.clear();
    close(std::exchange(fd_, -1));
}

// ---- Finishing in a child process -------------------------------------

using RowFiles = std::vector<std::unique_ptr<RowFile>>;

// What the child reports: the writer's outcome and the errno after it.
struct CloseReport {
    int error = LXW_NO_ERROR;
    int err = 0;
};
constexpr int kRowFileFailed = -1;  // an error beside the writer's own

// Closes the workbook (which frees it) and checks what the writer cannot
// see: that every row file was written and read back whole.
CloseReport CloseChecked(lxw_workbook* workbook, const RowFiles& rowFiles) {
    CloseReport outcome;
    outcome.error = workbook_close(workbook);
    outcome.err = outcome.error == LXW_NO_ERROR ? 0 : errno;
    for (const std::unique_ptr<RowFile>& rows : rowFiles) {
        if (outcome.error != LXW_NO_ERROR) break;
        if (int err = rows->Verdict(); err != 0) outcome = {kRowFileFailed, err};
    }
    return outcome;
}

// The child's work: closes the workbook, its messages going nowhere
// (stderr replaced rather than written through, in case another thread
// held its lock at the fork), and reports through the pipe.  A parent
// gone before the death signal was set ends it at once.
[[noreturn]] void CloseInChild(lxw_workbook* workbook, const RowFiles& rowFiles, int report,
                               pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) {
        dup2(quiet, STDERR_FILENO);
        if (FILE* sink = fdopen(quiet, "w")) stderr = sink;
    }
    CloseReport sent = CloseChecked(workbook, rowFiles);
    ssize_t n = write(report, &sent, sizeof sent);
    _exit(n == static_cast<ssize_t>(sizeof sent) ? 0 : 1);
}

// The bytes a process has read so far (0 when its counters are hidden).
uint64_t BytesRead(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

void Reap(pid_t pid) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// ---- The sink ----------------------------------------------------------

class XlsxSink final : public Sink {
public:
    XlsxSink(const ConvertOptions& options, std::string path, std::string name)
        : path_(std::move(path)), name_(std::move(name)), currency_(options.currency),
          progress_(options.progress),
          decoder_(options.encoding == TextEncoding::Bytes ? TextEncoding::Utf8
                                                           : options.encoding),
          formats_(FormatKey::kCount, nullptr) {}
    ~XlsxSink() override {
        rowFiles_.clear();
        if (workbook_) lxw_workbook_free(workbook_);
    }

    Result Open();
    Result Begin(const DocumentInfo& document) override;
    bool OnCell(const Cell& cell) override;
    void OnRowEnd(uint32_t, uint16_t) override { ++row_; }
    Result End(const Result& read) override;
    Result Finish(const StopToken* stop) override;
    uint64_t bytesWritten() const override { return bytes_; }
    bool writeFailed() const override { return writeFailed_; }

private:
    bool AddSheet(const std::string& name);
    bool ContinueSheet();
    void SetWidths();
    lxw_format* Format(const FormatKey& key);
    bool WriteText(const Cell& cell);
    bool WriteString(const Cell& cell, const std::string& text);
    bool WriteNumber(const Cell& cell);
    bool WriteDate(const Cell& cell, double days);
    bool WriteTime(const Cell& cell, double days);
    bool WriteValue(const Cell& cell, double value, Style style);
    bool Check(lxw_error error);
    Result Failure(const std::string& reason) const;
    Result CloseWorkbook(const StopToken* stop);
    Result AwaitChild(pid_t pid, int report, const StopToken* stop);
    Result Outcome(const CloseReport& report) const;
    void ReportFinish(pid_t pid);

    std::string path_;
    std::string name_;          // the output, for messages
    WorkDirectory workDirectory_;
    std::string currency_;
    std::function<void(uint64_t, uint64_t)> progress_;
    TextDecoder decoder_;
    lxw_workbook* workbook_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    RowFile* rows_ = nullptr;   // the worksheet's row file
    RowFiles rowFiles_;
    DocumentInfo document_{};   // the document being written
    std::string sheetBase_;     // its first worksheet's name
    lxw_row_t row_ = 0;         // worksheet row of the arriving cells
    std::vector<lxw_format*> formats_;  // by FormatKey::Index, made on use
    SheetNames names_;
    std::string text_;          // reused for every text
    Result error_;              // the first write failure of the document
    uint64_t bytes_ = 0;        // the finished workbook's size
    bool writeFailed_ = false;  // a row file could not be written
};

Result XlsxSink::Open() {
    // The row files go beside the output: a memory-backed /tmp would
    // otherwise hold what constant-memory mode keeps out of the process.
    if (!workDirectory_.Create(path_)) return IoFailure(name_, errno);
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char*>(workDirectory_.path().c_str());
    workbook_ = workbook_new_opt(path_.c_str(), &options);
    if (!workbook_) return Failure("cannot start a workbook");
    return {};
}

Result XlsxSink::Failure(const std::string& reason) const {
    return {Status::IoError, name_ + ": " + reason};
}

// One column entry per run of equal widths, as every output shows them
// (a width of 0 hides nothing).
void XlsxSink::SetWidths() {
    const std::vector<Column>& columns = document_.sheet->columns;
    uint16_t last = std::min<uint16_t>(document_.columns.last,
                                       static_cast<uint16_t>(columns.size()));
    for (uint16_t first = document_.columns.first; first <= last;) {
        uint32_t width = ShownWidth(columns[first - 1].width);
        uint16_t end = first;
        while (end < last && ShownWidth(columns[end].width) == width) ++end;
        worksheet_set_column(sheet_, first - 1, end - 1, width, nullptr);
        first = static_cast<uint16_t>(end + 1);
    }
}

// A worksheet for the document, with its widths and its own row file.
bool XlsxSink::AddSheet(const std::string& name) {
    row_ = 0;
    sheet_ = workbook_add_worksheet(workbook_, name.c_str());
    std::unique_ptr<RowFile> rows = sheet_ ? RowFile::Attach(sheet_) : nullptr;
    if (!rows) {
        error_ = Failure("cannot add a worksheet for " + document_.path);
        return false;
    }
    rows_ = rows.get();
    rowFiles_.push_back(std::move(rows));
    SetWidths();
    return true;
}

// The document goes on in the next worksheet once one is full, its rows
// keeping their distances.
bool XlsxSink::ContinueSheet() {
    lxw_row_t row = row_ - kMaxSheetRows;
    if (!AddSheet(names_.Unique(sheetBase_))) return false;
    row_ = row;
    return true;
}

Result XlsxSink::Begin(const DocumentInfo& document) {
    document_ = document;
    error_ = {};
    sheetBase_ = SheetNameBase(document.name);
    if (!AddSheet(names_.Unique(sheetBase_))) return error_;
    return {};
}

lxw_format* XlsxSink::Format(const FormatKey& key) {
    lxw_format*& format = formats_[key.Index()];
    if (format) return format;
    format = workbook_add_format(workbook_);
    std::string code = FormatCode(key, currency_);
    if (!code.empty()) format_set_num_format(format, code.c_str());
    static constexpr uint8_t kAlign[] = {LXW_ALIGN_NONE, LXW_ALIGN_LEFT,
                                         LXW_ALIGN_CENTER, LXW_ALIGN_RIGHT};
    if (key.alignment != 0) format_set_align(format, kAlign[key.alignment]);
    if (key.attributes & SSF_ATTR_BOLD) format_set_bold(format);
    if (key.attributes & SSF_ATTR_ITALIC) format_set_italic(format);
    if (key.attributes & SSF_ATTR_UNDERLINE)
        format_set_underline(format, LXW_UNDERLINE_SINGLE);
    return format;
}

bool XlsxSink::Check(lxw_error error) {
    if (rows_->error() != 0) {
        error_ = IoFailure(name_, rows_->error());
        writeFailed_ = true;
        return false;
    }
    if (error == LXW_NO_ERROR) return true;
    error_ = {Status::IoError, document_.path + ": " + lxw_strerror(error)};
    return false;
}

bool XlsxSink::OnCell(const Cell& cell) {
    if (cell.kind == CellKind::Empty) return true;
    while (row_ >= kMaxSheetRows)
        if (!ContinueSheet()) return false;
    switch (cell.kind) {
    case CellKind::Text: return WriteText(cell);
    case CellKind::Number: return WriteNumber(cell);
    case CellKind::Empty: break;
    }
    return true;
}

bool XlsxSink::WriteText(const Cell& cell) {
    text_.clear();
    decoder_.Append(cell.text, &text_);
    if (NeedsEscapes(text_)) text_ = WithEscapes(text_);
    return WriteString(cell, text_);
}

bool XlsxSink::WriteString(const Cell& cell, const std::string& text) {
    return Check(worksheet_write_string(sheet_, row_, cell.column - 1,
                                        text.c_str(), Format(TextKey(cell))));
}

// A number cell, its value queued for the row file's rewrite.  The
// writer is given 0, the quickest to print of the texts the rewrite
// replaces.
bool XlsxSink::WriteValue(const Cell& cell, double value, Style style) {
    lxw_error error = worksheet_write_number(sheet_, row_, cell.column - 1, 0,
                                             Format(NumberKey(cell, style)));
    if (error == LXW_NO_ERROR) rows_->Queue(value);
    return Check(error);
}

bool XlsxSink::WriteNumber(const Cell& cell) {
    double value = StoredDouble(cell.number.value);
    if (!std::isfinite(value)) return true;
    Style style = StyleOf(cell.number);
    if (style == Style::Date) return WriteDate(cell, value);
    if (style == Style::Time) return WriteTime(cell, value);
    return WriteValue(cell, value, style);
}

static_assert(kMaxSheetRows == LXW_ROW_MAX);

double Serial(double days) { return days < kFirstLeapBugDay ? days : days + 1; }

bool XlsxSink::WriteDate(const Cell& cell, double days) {
    if (!InDateRange(days)) return WriteValue(cell, days, Style::General);
    if (days < kFirstSerialDay) {
        std::string iso;
        AppendNumber(cell.number, RenderOptions{ValueStyle::Plain, currency_}, &iso);
        return WriteString(cell, iso);
    }
    return WriteValue(cell, Serial(days), Style::Date);
}

bool XlsxSink::WriteTime(const Cell& cell, double days) {
    std::optional<TimeOfDay> time = TimeFromDays(days);
    if (!time) return WriteValue(cell, days, Style::General);
    if (days >= 0) return WriteValue(cell, Serial(days), Style::Time);
    double seconds = time->hour * 3600 + time->minute * 60 + time->second;
    return WriteValue(cell, seconds / kSecondsPerDay, Style::Time);
}

Result XlsxSink::End(const Result& read) {
    sheet_ = nullptr;
    return error_ ? read : error_;
}

Result XlsxSink::Finish(const StopToken* stop) {
    Result closed = CloseWorkbook(stop);
    workDirectory_.Remove();
    struct stat st {};
    if (closed && stat(path_.c_str(), &st) == 0) bytes_ = static_cast<uint64_t>(st.st_size);
    return closed;
}

// Closes the workbook in a child process (see Finishing at the top), or
// here when no child can be made.  The workbook is freed either way.
Result XlsxSink::CloseWorkbook(const StopToken* stop) {
    for (const std::unique_ptr<RowFile>& rows : rowFiles_)
        if (!rows->Flush() || rows->error() != 0)
            return IoFailure(name_, rows->error() != 0 ? rows->error() : errno);
    lxw_workbook* workbook = std::exchange(workbook_, nullptr);
    int report[2];
    pid_t pid = -1;
    if (pipe2(report, O_CLOEXEC) == 0) {
        pid_t parent = getpid();
        pid = fork();
        if (pid == 0) CloseInChild(workbook, rowFiles_, report[1], parent);
        close(report[1]);
        if (pid < 0) close(report[0]);
    }
    Result result;
    if (pid < 0) {
        result = Outcome(CloseChecked(workbook, rowFiles_));
    } else {
        result = AwaitChild(pid, report[0], stop);
        close(report[0]);
        lxw_workbook_free(workbook);
    }
    rowFiles_.clear();  // this process's copies of the streams
    return result;
}

Result XlsxSink::Outcome(const CloseReport& report) const {
    if (report.error == LXW_NO_ERROR) return {};
    if (report.err != 0) return IoFailure(name_, report.err);
    return Failure(lxw_strerror(static_cast<lxw_error>(report.error)));
}

Result XlsxSink::AwaitChild(pid_t pid, int report, const StopToken* stop) {
    constexpr int kPollMs = 100;
    pollfd ready = {report, POLLIN, 0};
    while (poll(&ready, 1, kPollMs) <= 0) {
        if (stop && stop->stopped()) {
            kill(pid, SIGKILL);
            Reap(pid);
            return {Status::Interrupted, name_ + ": interrupted"};
        }
        ReportFinish(pid);
    }
    CloseReport got;
    ssize_t n;
    do n = read(report, &got, sizeof got);
    while (n < 0 && errno == EINTR);
    Reap(pid);
    if (n != static_cast<ssize_t>(sizeof got)) {
        if (stop && stop->stopped()) return {Status::Interrupted, name_ + ": interrupted"};
        return Failure("the workbook writer ended without finishing");
    }
    return Outcome(got);
}

// The child reads every row file twice: once assembling a worksheet,
// which is quick, then compressing it, which takes nearly all the time.
// The bar shows the second pass, so that it starts from nothing.
void XlsxSink::ReportFinish(pid_t pid) {
    if (!progress_) return;
    uint64_t total = 0;
    for (const std::unique_ptr<RowFile>& rows : rowFiles_) total += rows->size();
    if (total == 0) return;
    uint64_t read = BytesRead(pid);
    progress_(std::min(read > total ? read - total : 0, total - 1), total);
}

}  // namespace

Result MakeXlsxSink(const ConvertOptions& options, const std::string& path,
                    const std::string& name, std::unique_ptr<Sink>* sink) {
    sink->reset();
    if (path == "-") return Result{Status::Usage, "an xlsx workbook is written to a file (-o FILE)"};
    auto made = std::make_unique<XlsxSink>(options, path, name);
    Result opened = made->Open();
    if (opened) *sink = std::move(made);
    return opened;
}

}  // namespace ssfconvert

extern "C" __attribute__((visibility("default"))) ssfconvert::Sink* SsfMakeXlsxSink(
    const ssfconvert::ConvertOptions* options, const char* path, const char* name,
    ssfreader::Result* error) {
    std::unique_ptr<ssfconvert::Sink> sink;
    *error = ssfconvert::MakeXlsxSink(*options, path, name, &sink);
    return sink.release();
}
