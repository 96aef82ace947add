// The reader's file source delivers a file's bytes wherever the
// destination lies in a page against the file offset: reads that would
// copy slowly go through the source's stage, the others straight in, and
// a file that shrank or a failed read is reported as ever.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hostfiles.h"

namespace {

using ssfreader::detail::CloseSource;
using ssfreader::detail::InitFdSource;
using ssfreader::detail::ReadSource;
using ssfreader::detail::SourceFile;

constexpr size_t kPage = 4096;

struct Aligned {
    void operator()(uint8_t* p) const { std::free(p); }
};

class SourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = testing::TempDir() + "source_test_XXXXXX";
        int fd = mkstemp(path_.data());
        ASSERT_GE(fd, 0);
        bytes_.resize(300 * 1024);
        for (size_t i = 0; i < bytes_.size(); ++i)
            bytes_[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
        ASSERT_EQ(write(fd, bytes_.data(), bytes_.size()), static_cast<ssize_t>(bytes_.size()));
        close(fd);
    }
    void TearDown() override { unlink(path_.c_str()); }

    // A source over the file that claims size bytes.
    void Open(SourceFile* f, int64_t size) {
        int fd = open(path_.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        InitFdSource(f, fd, true, size);
    }

    std::string path_;
    std::vector<uint8_t> bytes_;
};

TEST_F(SourceTest, EveryPlaceInAPageGetsTheFilesBytes) {
    const int64_t n = 256 * 1024;
    std::unique_ptr<uint8_t, Aligned> buffer(
        static_cast<uint8_t*>(std::aligned_alloc(kPage, n + 2 * kPage)));
    ASSERT_NE(buffer, nullptr);
    struct Case {
        size_t apart;  // (destination - offset) modulo a page
        bool staged;
    };
    const Case cases[] = {{0, false},  {1, true},     {13, true},     {63, true},
                          {64, false}, {2048, false}, {4095, false}};
    for (int64_t offset : {int64_t{0}, int64_t{3}, int64_t{kPage + 35}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(offset) + " " + std::to_string(c.apart));
            SourceFile f;
            Open(&f, static_cast<int64_t>(bytes_.size()));
            uint8_t* dst = buffer.get() + (offset + c.apart) % kPage;
            ASSERT_EQ(ReadSource(&f, dst, offset, n), n);
            EXPECT_EQ(0, std::memcmp(dst, bytes_.data() + offset, n));
            EXPECT_EQ(f.stage != nullptr, c.staged);
            // A second, shorter read reuses the stage.
            ASSERT_EQ(ReadSource(&f, dst, offset + 1000, 1000), 1000);
            EXPECT_EQ(0, std::memcmp(dst, bytes_.data() + offset + 1000, 1000));
            CloseSource(&f);
            EXPECT_EQ(f.stage, nullptr);
        }
    }
}

TEST_F(SourceTest, AStagedReadOfAShrunkFileDeliversWhatIsLeft) {
    std::vector<uint8_t> buffer(64 * 1024 + kPage);
    const int64_t offset = static_cast<int64_t>(bytes_.size()) - 5000;
    // The destination 13 bytes past the offset's place in a page.
    const size_t at = (offset + 13 - reinterpret_cast<uintptr_t>(buffer.data())) % kPage;
    uint8_t* dst = buffer.data() + at;
    SourceFile f;
    Open(&f, static_cast<int64_t>(bytes_.size()) + 60000);  // claims more than there is
    ASSERT_EQ(ReadSource(&f, dst, offset, 60000), 5000);
    EXPECT_NE(f.stage, nullptr);
    EXPECT_EQ(0, std::memcmp(dst, bytes_.data() + offset, 5000));

    // A failed read says so, staged or not.
    close(f.fd);
    EXPECT_EQ(ReadSource(&f, dst, 0, 60000), -1);
    EXPECT_EQ(f.error, EBADF);
    f.ownsFd = false;
    CloseSource(&f);
}

}  // namespace
