#include "spooled_part.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "ssf/convert.h"

#ifdef SSF_HAVE_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#endif

namespace ssfconvert {
namespace {

// Threads deflating at once at most: beyond these the cells are made
// slower than they are deflated (igzip deflates twice as fast as the
// converter makes the cells, zlib at half the speed), and each holds
// about a MiB of chunks and state.
#ifdef SSF_HAVE_ISAL
constexpr unsigned kMostWorkers = 2;
#else
constexpr unsigned kMostWorkers = 3;
#endif
// What a chunk is primed with: the longest distance deflate looks back.
constexpr size_t kDictionary = 1 << 15;

bool WriteAll(int fd, std::string_view bytes, int* err) {
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *err = n < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A file without a name in dir; -1 and errno on failure.  Where the file
// system has no unnamed files, one is made and its name removed at once.
int UnnamedFile(const std::string& dir) {
    int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != ENOENT)) return fd;
    std::string pattern = dir + "/.ssf-part-XXXXXX";
    fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) unlink(pattern.c_str());
    return fd;
}

// The deflating threads: none on one core, else one fewer than the cores
// (the cells are made on the other), a few at most.
unsigned Workers() {
    static const unsigned workers = [] {
        unsigned cores = AvailableCores();
        return cores > 1 ? std::min(cores - 1, kMostWorkers) : 0u;
    }();
    return workers;
}

}  // namespace

struct Chunk {
    std::string input;
    std::string dictionary;  // the end of the chunk before
    std::string output;      // its first made bytes
    size_t made = 0;
    uint32_t crc = 0;
    bool last = false;
    bool ok = false;
    bool done = false;
};

// Deflates one chunk after another, each its own stream.  Where ISA-L's
// igzip is built in it does the chunks: at its level 1, on these tables
// it took a fifth of the time of zlib's level 1 for files a tenth smaller
// (bench/xlsx_bench.sh); else zlib at the archive's level.
class Compressor {
public:
    Compressor();
    ~Compressor();
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
    bool ok() const { return ok_; }
    void Deflate(Chunk* chunk);

private:
#ifdef SSF_HAVE_ISAL
    isal_zstream stream_{};
    std::vector<uint8_t> levelBuffer_ = std::vector<uint8_t>(ISAL_DEF_LVL1_DEFAULT);
#else
    z_stream stream_{};
#endif
    bool ok_ = false;
};

#ifdef SSF_HAVE_ISAL
Compressor::Compressor() { ok_ = true; }
Compressor::~Compressor() = default;

// Every chunk starts from zeroed state, with zeros past its end (igzip
// may read ahead of its input), so that nothing of an earlier chunk or
// of the heap can reach a chunk's bytes.
constexpr size_t kOverread = 512;

void Compressor::Deflate(Chunk* chunk) {
    std::string& in = chunk->input;
    const size_t size = in.size();
    chunk->crc = crc32_gzip_refl(0, reinterpret_cast<const unsigned char*>(in.data()), size);
    in.append(kOverread, '\0');
    stream_ = isal_zstream{};
    std::fill(levelBuffer_.begin(), levelBuffer_.end(), 0);
    isal_deflate_init(&stream_);
    stream_.level = 1;
    stream_.level_buf = levelBuffer_.data();
    stream_.level_buf_size = static_cast<uint32_t>(levelBuffer_.size());
    stream_.gzip_flag = IGZIP_DEFLATE;
    stream_.flush = chunk->last ? NO_FLUSH : SYNC_FLUSH;
    stream_.end_of_stream = chunk->last;
    chunk->ok = chunk->dictionary.empty() ||
                isal_deflate_set_dict(&stream_, reinterpret_cast<uint8_t*>(chunk->dictionary.data()),
                                      static_cast<uint32_t>(chunk->dictionary.size())) == COMP_OK;
    stream_.next_in = reinterpret_cast<uint8_t*>(in.data());
    stream_.avail_in = static_cast<uint32_t>(size);
    chunk->made = 0;
    const size_t room = size + size / 8 + 1024;
    if (chunk->output.size() < room) chunk->output.resize(room);
    while (chunk->ok) {
        stream_.next_out = reinterpret_cast<uint8_t*>(chunk->output.data() + chunk->made);
        stream_.avail_out = static_cast<uint32_t>(chunk->output.size() - chunk->made);
        if (isal_deflate(&stream_) != COMP_OK) chunk->ok = false;
        chunk->made = chunk->output.size() - stream_.avail_out;
        bool done = stream_.avail_in == 0 && stream_.avail_out != 0 &&
                    (!chunk->last || stream_.internal_state.state == ZSTATE_END);
        if (done) break;
        chunk->output.resize(chunk->output.size() * 2);
    }
    in.resize(size);
}
#else
Compressor::Compressor() { ok_ = StartRawDeflate(&stream_); }
Compressor::~Compressor() {
    if (ok_) deflateEnd(&stream_);
}

void Compressor::Deflate(Chunk* chunk) {
    const std::string& in = chunk->input;
    chunk->crc = static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(in.data()), in.size()));
    chunk->ok = deflateReset(&stream_) == Z_OK &&
                (chunk->dictionary.empty() ||
                 deflateSetDictionary(&stream_, reinterpret_cast<const Bytef*>(chunk->dictionary.data()),
                                      static_cast<uInt>(chunk->dictionary.size())) == Z_OK);
    // Room for the whole stream at once, and for the flush's marker.
    size_t room = deflateBound(&stream_, static_cast<uLong>(in.size())) + 16;
    if (chunk->output.size() < room) chunk->output.resize(room);
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    stream_.avail_in = static_cast<uInt>(in.size());
    chunk->made = 0;
    while (chunk->ok) {
        stream_.next_out = reinterpret_cast<Bytef*>(chunk->output.data() + chunk->made);
        stream_.avail_out = static_cast<uInt>(chunk->output.size() - chunk->made);
        int result = deflate(&stream_, chunk->last ? Z_FINISH : Z_SYNC_FLUSH);
        chunk->made = chunk->output.size() - stream_.avail_out;
        if (result == Z_STREAM_ERROR) chunk->ok = false;
        if (stream_.avail_out != 0 && (result == Z_STREAM_END || !chunk->last)) break;
        chunk->output.resize(chunk->output.size() * 2);
    }
}
#endif

// Deflates chunks in order of arrival, on worker threads or (with none)
// at once, and hands them back deflated in the same order.
class ChunkDeflater {
public:
    explicit ChunkDeflater(unsigned workers) : slots_(workers + 1) {
        if (workers == 0) own_ = std::make_unique<Compressor>();
        ok_ = !own_ || own_->ok();
        for (unsigned i = 0; ok_ && i < workers; ++i) threads_.emplace_back([this] { Work(); });
    }
    ~ChunkDeflater() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        work_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    bool ok() const { return ok_; }

    // Takes *input (leaving an empty buffer in its place) as the next
    // chunk; collect is given each chunk deflated, in order, and returns
    // false to stop.
    template <typename Collect>
    bool Push(std::string* input, bool last, Collect&& collect) {
        if (submitted_ - collected_ == slots_.size() && !CollectOldest(collect)) return false;
        Chunk& chunk = slots_[submitted_ % slots_.size()];
        std::swap(chunk.input, *input);
        input->clear();
        chunk.dictionary.swap(tail_);
        size_t keep = std::min(chunk.input.size(), kDictionary);
        tail_.assign(chunk.input, chunk.input.size() - keep, keep);
        chunk.last = last;
        chunk.done = false;
        if (threads_.empty()) {
            own_->Deflate(&chunk);
            chunk.done = true;
            ++submitted_;
            return CollectOldest(collect);
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++submitted_;
        }
        work_.notify_one();
        return true;
    }

    // Collects every chunk still in flight.
    template <typename Collect>
    bool Finish(Collect&& collect) {
        while (collected_ < submitted_)
            if (!CollectOldest(collect)) return false;
        return true;
    }

private:
    template <typename Collect>
    bool CollectOldest(Collect&& collect) {
        Chunk& chunk = slots_[collected_ % slots_.size()];
        {
            std::unique_lock<std::mutex> lock(mutex_);
            done_.wait(lock, [&] { return chunk.done; });
        }
        ++collected_;
        return chunk.ok && collect(chunk);
    }

    void Work() {
        Compressor compressor;
        for (;;) {
            Chunk* chunk;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                work_.wait(lock, [&] { return quit_ || taken_ < submitted_; });
                if (taken_ == submitted_) break;
                chunk = &slots_[taken_++ % slots_.size()];
            }
            if (compressor.ok()) {
                compressor.Deflate(chunk);
            } else {
                chunk->ok = false;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                chunk->done = true;
            }
            done_.notify_all();
        }
    }

    std::vector<Chunk> slots_;  // a ring: chunk n in slots_[n % size]
    std::vector<std::thread> threads_;
    std::unique_ptr<Compressor> own_;  // where there are no threads
    bool ok_ = false;
    std::string tail_;  // of the last chunk pushed
    uint64_t submitted_ = 0, taken_ = 0, collected_ = 0;  // chunks
    std::mutex mutex_;
    std::condition_variable work_, done_;
    bool quit_ = false;
};

SpooledPart::SpooledPart() = default;

SpooledPart::~SpooledPart() {
    if (fd_ >= 0) close(fd_);
}

bool SpooledPart::Fail(int err) {
    if (error_ == 0) error_ = err;
    return false;
}

bool SpooledPart::Open(const std::string& beside) {
    deflater_ = std::make_unique<ChunkDeflater>(Workers());
    if (!deflater_->ok()) return Fail(ENOMEM);
    fd_ = UnnamedFile(DirectoryOf(beside));
    return fd_ >= 0 || Fail(errno);
}

bool SpooledPart::Submit(bool last) {
    if (error_ != 0 || ended_ || !deflater_ || fd_ < 0) {
        pending_.clear();
        return Fail(EBADF);
    }
    auto collect = [this](const Chunk& chunk) {
        crc_ = static_cast<uint32_t>(
            crc32_combine(crc_, chunk.crc, static_cast<z_off_t>(chunk.input.size())));
        size_ += chunk.input.size();
        deflated_ += chunk.made;
        return WriteAll(fd_, std::string_view(chunk.output.data(), chunk.made), &error_);
    };
    bool ok = deflater_->Push(&pending_, last, collect) && (!last || deflater_->Finish(collect));
    return ok || Fail(ENOMEM);
}

bool SpooledPart::End() {
    if (ended_) return error_ == 0;
    bool ok = Submit(true);
    ended_ = true;
    deflater_.reset();
    std::string().swap(pending_);
    return ok;
}

bool SpooledPart::WriteTo(ZipWriter* zip, std::string_view name, std::string_view head,
                          const ssfreader::StopToken* stop,
                          const std::function<void(uint64_t)>& copied) {
    if (!End()) return false;
    Deflater headDeflater;
    if (!headDeflater.ok()) return Fail(ENOMEM);
    const std::string deflatedHead = headDeflater.DeflateWhole(head, Z_SYNC_FLUSH);
    uint32_t crc = static_cast<uint32_t>(
        crc32_combine(headDeflater.crc(), crc_, static_cast<z_off_t>(size_)));
    bool ok = zip->Begin(name, ZipWriter::Method::Deflated, crc, deflatedHead.size() + deflated_,
                         head.size() + size_) &&
              zip->Data(deflatedHead);
    std::string piece(kChunk, '\0');
    for (uint64_t at = 0; ok && at < deflated_;) {
        if (stop && stop->stopped()) {
            stopped_ = true;
            return false;
        }
        ssize_t n = pread(fd_, piece.data(), piece.size(), static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Fail(n < 0 ? errno : EIO);
        ok = zip->Data(std::string_view(piece.data(), static_cast<size_t>(n)));
        at += static_cast<uint64_t>(n);
        if (ok && copied) copied(static_cast<uint64_t>(n));
    }
    close(std::exchange(fd_, -1));
    return ok || Fail(zip->error() != 0 ? zip->error() : EIO);
}

}  // namespace ssfconvert
