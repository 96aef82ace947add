// The growable buffer a frame's column fills and its numpy array then
// owns: heap memory while small, a mapping of its own past a page.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace ssfpy {

// A column's values (doubles, or object references), which become its
// array as they are.  Past a page the buffer is a mapping of its own,
// grown by moving its pages instead of copying them: room reserved and
// not yet written costs address space, not memory, and no outgrown
// buffers are left behind in the heap, so a frame's memory stays near
// its arrays'.  A column of a short chunk stays in the heap.
template <typename T>
class PagedBuffer {
public:
    PagedBuffer() = default;
    PagedBuffer(PagedBuffer&& other) noexcept { *this = std::move(other); }
    PagedBuffer& operator=(PagedBuffer&& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        return *this;
    }
    ~PagedBuffer() { Free(); }

    size_t size() const { return size_; }
    T* data() { return data_; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    T& operator[](size_t i) { return data_[i]; }
    T operator[](size_t i) const { return data_[i]; }

    void push_back(T value) {
        if (size_ == capacity_) Reserve(size_ + 1);
        data_[size_++] = value;
    }
    // Grows to count, the new rows holding value.
    void GrowTo(size_t count, T value) {
        if (count <= size_) return;
        if (count > capacity_) Reserve(count);
        std::fill(data_ + size_, data_ + count, value);
        size_ = count;
    }

private:
    static constexpr size_t kMappedFrom = 4096;  // bytes
    // A mapping's first size and growth: room that costs no memory, and
    // few calls that change the process's mappings, which threads reading
    // at once queue for.
    static constexpr size_t kFirstMapping = 256 * 1024;  // bytes
    static constexpr size_t kMappingGrowth = 4;

    static size_t PageSize() {
        static const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        return page;
    }
    bool mapped() const { return capacity_ * sizeof(T) >= kMappedFrom; }

    void Reserve(size_t least) {
        size_t capacity = std::max({least, capacity_ * 2, size_t{256}});
        size_t bytes = capacity * sizeof(T);
        void* grown = nullptr;
        if (bytes < kMappedFrom) {
            grown = std::realloc(data_, bytes);
        } else {
            const size_t page = PageSize();
            bytes = std::max({bytes, kFirstMapping, capacity_ * sizeof(T) * kMappingGrowth});
            bytes = (bytes + page - 1) / page * page;
            capacity = bytes / sizeof(T);
            if (mapped()) {
                grown = mremap(data_, capacity_ * sizeof(T), bytes, MREMAP_MAYMOVE);
            } else {
                grown = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                             -1, 0);
                if (grown != MAP_FAILED && size_ > 0)
                    std::memcpy(grown, data_, size_ * sizeof(T));
                if (grown != MAP_FAILED) std::free(data_);
            }
            if (grown == MAP_FAILED) grown = nullptr;
        }
        if (grown == nullptr) throw std::bad_alloc();
        data_ = static_cast<T*>(grown);
        capacity_ = capacity;
    }
    void Free() {
        if (mapped())
            munmap(data_, capacity_ * sizeof(T));
        else
            std::free(data_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }

    T* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

using NumberBuffer = PagedBuffer<double>;
using ObjectBuffer = PagedBuffer<PyObject*>;

}  // namespace ssfpy
