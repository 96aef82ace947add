// A document's open, its windowed reads and the walk behind them.  Every
// reader of a Document reads the one descriptor opened first, so that the
// description, the bookmarks and every window belong to the same contents;
// a bookmark joins the index only once it is known to be safe.
#include "document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>

#include "file_budget.h"

namespace ssfview {
namespace {

using ssfreader::Cell;
using ssfreader::Status;

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.empty() ? path : name;
}

}  // namespace

// Walks from a bookmark to the end of a window, handing the window's
// cells on.  It pauses the read after the window's last cell, and after
// the last cell in range of every row that should get a bookmark.
//
// A bookmark joins the index only once the walk has delivered a cell
// after it without changing block: the module's block-marker bit lies
// outside what a bookmark restores, and between a block marker and its
// block change it is set, so a bookmark taken there would walk on
// elsewhere as if the block went on.
class WindowWalk : public ssfreader::CellVisitor {
public:
    WindowWalk(const IndexEntry& from, const Window& window, RowIndex* index,
               WindowConsumer* out)
        : blockBase_(from.blockBase),
          rowsInBlock_(static_cast<uint32_t>(from.rowStart - 1 - from.blockBase)),
          firstRow_(from.rowStart),
          start_(window.start),
          end_(window.start + window.count),
          last_(window.columns.last),
          index_(index),
          nextMark_(index->NextMarkAfter(from.rowStart - 1)),
          out_(out) {}

    bool OnCell(const Cell& cell) override {
        CommitMark();
        uint64_t row = blockBase_ + cell.row;
        rowsInBlock_ = std::max(rowsInBlock_, cell.row);
        if (row >= start_ && row < end_) {
            if (row != announced_) {
                out_->OnRow(row, cell.row, cell.block);
                announced_ = row;
            }
            out_->OnCell(cell);
        }
        if (cell.column != last_) return true;
        if (row + 1 >= end_) windowDone_ = true;
        if (row >= nextMark_) {
            markDue_ = true;
            markRow_ = row;
        }
        return !(windowDone_ || markDue_);
    }

    void OnBlock(uint16_t) override {
        pending_.reset();
        blockBase_ += rowsInBlock_;
        rowsInBlock_ = 0;
    }

    bool windowDone() const { return windowDone_; }
    bool markDue() const { return markDue_; }
    // At a pause for a bookmark: keeps the reader's bookmark until the
    // walk shows it safe.
    void TakeMark(const ssfreader::Bookmark& mark) {
        pending_ = IndexEntry{markRow_ + 1, blockBase_, mark};
        markDue_ = false;
        nextMark_ = index_->NextMarkAfter(markRow_);
    }
    uint64_t rowsReached() const { return blockBase_ + rowsInBlock_; }
    uint64_t rowsWalked() const { return rowsReached() + 1 - firstRow_; }

private:
    void CommitMark() {
        if (!pending_) return;
        index_->Add(*pending_);
        pending_.reset();
    }

    uint64_t blockBase_;
    uint32_t rowsInBlock_;
    const uint64_t firstRow_;
    const uint64_t start_;
    const uint64_t end_;
    const uint16_t last_;
    RowIndex* index_;
    uint64_t nextMark_;
    WindowConsumer* out_;
    std::optional<IndexEntry> pending_;
    uint64_t announced_ = 0;
    uint64_t markRow_ = 0;
    bool windowDone_ = false;
    bool markDue_ = false;
};

namespace {

FileIdentity IdentityOf(const struct stat& st) {
    return FileIdentity{st.st_dev, st.st_ino, st.st_size,
                        int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
}

}  // namespace

std::optional<FileIdentity> IdentifyPath(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return IdentityOf(st);
}

FileHandle::~FileHandle() { Reset(-1); }

void FileHandle::Reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
}

Document::Document(size_t id, std::string path, const ServeOptions& options, uint64_t revision)
    : id_(id),
      path_(std::move(path)),
      name_(BaseName(path_)),
      options_(options),
      revision_(revision),
      index_(options.bookmarkInterval) {}

void Document::Open(const ssfreader::Options& base) {
    readOptions_ = base;
    readOptions_.limits = options_.limits;
    readOptions_.salvage = false;
    int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        openError_ = ssfreader::IoFailure(path_, errno);
        identity_ = IdentifyPath(path_);  // nothing for a file that is not there
        return;
    }
    file_.Reset(fd);
    struct stat st {};
    if (fstat(fd, &st) == 0) identity_ = IdentityOf(st);
    auto reader = std::make_unique<ssfreader::Reader>();
    ssfreader::Result r = reader->OpenFd(fd, path_, readOptions_);
    if (r.status == Status::Damaged) {
        NoteDamage(r.message);
        readOptions_.salvage = true;
        r = reader->OpenFd(fd, path_, readOptions_);
    }
    if (!r) {
        openError_ = r;
        if (S_ISREG(st.st_mode)) sheet_.fileSize = static_cast<uint64_t>(st.st_size);
        file_.Reset(-1);
        return;
    }
    sheet_ = reader->sheet();
    index_.Start(reader->Tell());
    pool_ = std::make_unique<ReaderPool>(path_, fd, readOptions_, options_.readersPerDocument);
    pool_->Adopt(std::move(reader));
    served_ = true;
    if (options_.budget) options_.budget->Opened(shared_from_this());
}

Document::~Document() {
    if (options_.budget) options_.budget->Closed(this);
}

bool Document::CloseIfIdle() {
    {
        std::lock_guard lock(fileMutex_);
        if (users_ > 0 || !pool_) return false;
        pool_.reset();
        file_.Reset(-1);
    }
    options_.budget->Closed(this);
    return true;
}

ssfreader::Result Document::Use() {
    bool reopened = false;
    {
        std::lock_guard lock(fileMutex_);
        if (!pool_) {
            ssfreader::Result r = Reopen();
            if (!r) return r;
            reopened = true;
        }
        ++users_;
    }
    if (!options_.budget) return {};
    if (reopened)
        options_.budget->Opened(shared_from_this());
    else
        options_.budget->Used(this);
    return {};
}

void Document::Unuse() {
    std::lock_guard lock(fileMutex_);
    --users_;
}

// The readers of the contents first opened, through a descriptor of the
// path opened afresh (a new reader's open walks the records again).
ssfreader::Result Document::Reopen() {
    int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ssfreader::IoFailure(path_, errno);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !identity_ || !(IdentityOf(st) == *identity_)) {
        close(fd);
        return {Status::IoError, path_ + ": the file changed while it was served"};
    }
    file_.Reset(fd);
    pool_ = std::make_unique<ReaderPool>(path_, fd, readOptions_, options_.readersPerDocument);
    return {};
}

std::string Document::damage() const {
    std::lock_guard lock(damageMutex_);
    return damage_;
}

void Document::NoteDamage(const std::string& message) {
    std::lock_guard lock(damageMutex_);
    if (damage_.empty()) damage_ = message;
}

WindowOutcome Document::ReadWindow(const Window& window, WindowConsumer& out) {
    WindowOutcome outcome;
    outcome.rowCount = index_.rowCount();
    outcome.rowsSeen = index_.rowsSeen();
    if (!served()) {
        outcome.result = openError_;
        return outcome;
    }
    if (outcome.rowCount && window.start > *outcome.rowCount) {
        outcome.ended = true;
        return outcome;
    }
    outcome.result = Use();
    if (!outcome.result) return outcome;
    struct Hold {
        Document* d;
        ~Hold() { d->Unuse(); }
    } hold{this};
    IndexEntry from = index_.Nearest(window.start);
    ReaderLease reader = Borrow(window, from, &outcome);
    if (!reader) return outcome;

    WindowWalk walk(from, window, &index_, &out);
    outcome.result = Walk(*reader, walk);
    bool ended = reader->ended();

    outcome.rowsWalked = walk.rowsWalked();
    index_.SawRows(walk.rowsReached());
    if (ended && outcome.result) index_.SetRowCount(walk.rowsReached());
    outcome.rowCount = index_.rowCount();
    outcome.rowsSeen = index_.rowsSeen();
    outcome.ended = outcome.rowCount && window.start + window.count - 1 > *outcome.rowCount;
    return outcome;
}

// A reader of the pool, set to the window's columns and to the bookmark
// the walk starts from, its work limits started afresh.
ReaderLease Document::Borrow(const Window& window, const IndexEntry& from,
                             WindowOutcome* outcome) {
    ReaderLease reader;
    outcome->result = pool_->Acquire(options_.readerWait, &reader, &outcome->busy);
    if (!reader) return reader;
    outcome->result = reader->SetColumns(window.columns);
    if (outcome->result) outcome->result = reader->Seek(from.mark);
    if (!outcome->result) {
        reader.Discard();
        return ReaderLease();
    }
    reader->ResetWork();
    return reader;
}

// Reads until the window is complete or the data ends, taking bookmarks
// at the pauses the walk asks for.  Damage is noted and read past; a
// limit or a failure ends the walk with its result.
ssfreader::Result Document::Walk(ssfreader::Reader& reader, WindowWalk& walk) {
    for (;;) {
        ssfreader::ReadResult r = reader.Read(walk);
        bool pausedForMark = walk.markDue();
        if (pausedForMark) walk.TakeMark(reader.Tell());
        if (r.status == Status::Damaged)
            NoteDamage(r.message);
        else if (!r)
            return r;
        if (walk.windowDone() || !r.paused() || !pausedForMark) return {};
    }
}

}  // namespace ssfview

namespace ssfview {

ServedFile::ServedFile(size_t id, std::string path, ServeOptions options, ssfreader::Options base)
    : id_(id), path_(std::move(path)), options_(std::move(options)), base_(std::move(base)) {}

std::shared_ptr<Document> ServedFile::Current() {
    std::optional<FileIdentity> now = IdentifyPath(path_);
    std::lock_guard lock(mutex_);
    if (current_ && current_->identity() == now) return current_;
    auto fresh = std::make_shared<Document>(id_, path_, options_, ++revisions_);
    fresh->Open(base_);
    current_ = std::move(fresh);
    return current_;
}

bool ServedFile::Unchanged(const Document& document) const {
    std::optional<FileIdentity> now = IdentifyPath(path_);
    return now && document.identity() == now;
}

}  // namespace ssfview
