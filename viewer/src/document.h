// One served document: what it is, its shared bookmark index and its
// readers, and the windowed read every request goes through.
//
// A window read restores the nearest bookmark at or before the window's
// first row and walks forward, the window's column range asked of the
// module so that other columns are never delivered, and pauses after the
// window's last cell.  A walk past the furthest bookmark adds one every
// few rows, so a later request starts close to its window.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>

#include "reader_pool.h"
#include "row_index.h"
#include "ssf/reader.h"

namespace ssfview {

class FileBudget;

struct ServeOptions {
    ssfreader::Limits limits;  // per request
    size_t readersPerDocument = 4;
    // Shared by every document; none: each keeps its descriptor open.
    std::shared_ptr<FileBudget> budget;
    std::chrono::milliseconds readerWait{10000};
    uint64_t bookmarkInterval = 32;  // rows
};

// The rows and columns a request asks for: rows start to start+count-1
// counted over every block, columns resolved within the sheet.
struct Window {
    uint64_t start = 1;
    uint32_t count = 1;
    ssfreader::ColumnRange columns;
};

// Receives a window's cells in order, each row announced first.
class WindowConsumer {
public:
    virtual ~WindowConsumer() = default;
    virtual void OnRow(uint64_t row, uint32_t blockRow, uint16_t block) = 0;
    virtual void OnCell(const ssfreader::Cell& cell) = 0;
};

struct WindowOutcome {
    ssfreader::Result result;  // a limit, a busy document, an I/O error
    bool busy = false;         // no reader came back in time
    bool ended = false;        // the data ends before the window's last row
    std::optional<uint64_t> rowCount;
    uint64_t rowsSeen = 0;     // the furthest row any walk has reached
    uint64_t rowsWalked = 0;   // rows this read went through
};

class WindowWalk;

// What tells a file's contents apart on disk: a file replaced (a new one
// moved over the path) has another inode, one rewritten in place another
// size or modification time.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modified = 0;  // nanoseconds
    bool operator==(const FileIdentity&) const = default;
};

// The identity of what path names now; nothing when it cannot be looked at.
std::optional<FileIdentity> IdentifyPath(const std::string& path);

// A descriptor closed with its owner.
class FileHandle {
public:
    FileHandle() = default;
    ~FileHandle();
    void Reset(int fd);
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// One file's contents as they were when it was opened: everything a
// request reads (the description, the bookmarks, the readers) comes from
// the one open descriptor, so it all belongs to the same contents.  The
// budget may close that descriptor while no request reads; the next read
// opens the path again and goes on only when it finds the same contents
// (the same identity), else it fails as the file changed.
class Document : public std::enable_shared_from_this<Document> {
public:
    Document(size_t id, std::string path, const ServeOptions& options, uint64_t revision);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Opens the file once to describe it and keeps that reader.  A file
    // without its end record is described as damaged and served as far
    // as it goes.
    void Open(const ssfreader::Options& base);

    size_t id() const { return id_; }
    // 1 for the contents first served, one more each time they changed.
    uint64_t revision() const { return revision_; }
    // The contents opened, or what stood at the path when they could
    // not be; nothing when nothing did.
    const std::optional<FileIdentity>& identity() const { return identity_; }
    const std::string& path() const { return path_; }
    const std::string& name() const { return name_; }
    const ssfreader::Sheet& sheet() const { return sheet_; }
    // Why the file is not served (not an Enable file, unreadable); Ok
    // for a served one, damaged or not.
    const ssfreader::Result& openError() const { return openError_; }
    bool served() const { return served_; }
    // The damage found so far (at open or by a walk); empty when none.
    std::string damage() const;
    const RowIndex& index() const { return index_; }
    const ssfreader::Options& readOptions() const { return readOptions_; }

    WindowOutcome ReadWindow(const Window& window, WindowConsumer& out);

    // Closes the descriptor and the readers when no request reads; true
    // when it closed them.
    bool CloseIfIdle();

private:
    // A read's hold on the descriptor, opening it again when the budget
    // closed it.
    ssfreader::Result Use();
    void Unuse();
    ssfreader::Result Reopen();
    ReaderLease Borrow(const Window& window, const IndexEntry& from, WindowOutcome* outcome);
    ssfreader::Result Walk(ssfreader::Reader& reader, WindowWalk& walk);
    void NoteDamage(const std::string& message);

    const size_t id_;
    const std::string path_;
    const std::string name_;
    const ServeOptions options_;
    const uint64_t revision_;
    FileHandle file_;  // outlives the pool's readers, which read through it
    std::optional<FileIdentity> identity_;
    ssfreader::Options readOptions_;
    ssfreader::Sheet sheet_;
    ssfreader::Result openError_;
    RowIndex index_;
    bool served_ = false;
    std::mutex fileMutex_;  // file_, pool_ and users_
    std::unique_ptr<ReaderPool> pool_;
    size_t users_ = 0;      // reads holding the descriptor
    mutable std::mutex damageMutex_;
    std::string damage_;
};

}  // namespace ssfview

namespace ssfview {

// A file named on the command line, served as the Document of its current
// contents.  Each request looks at the file's identity first, and when it
// changed (the file replaced, rewritten or removed) opens it afresh, so
// that no bookmark, row count or description of the old contents is ever
// used on the new.  A request already reading keeps the Document it began
// with.
class ServedFile {
public:
    ServedFile(size_t id, std::string path, ServeOptions options, ssfreader::Options base);

    std::shared_ptr<Document> Current();
    // Whether the file is still the contents document describes.
    bool Unchanged(const Document& document) const;

private:
    const size_t id_;
    const std::string path_;
    const ServeOptions options_;
    const ssfreader::Options base_;
    std::mutex mutex_;
    std::shared_ptr<Document> current_;
    uint64_t revisions_ = 0;
};

}  // namespace ssfview
