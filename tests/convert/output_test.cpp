// Output and AtomicFile over real descriptors: bytes arrive whole and in
// order whatever the sizes written, the first failure sticks with its
// errno, and an atomic file is either complete under its name or gone.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "sink.h"
#include "support/temp_dir.h"

namespace ssftest {
namespace {

using ssfconvert::AtomicFile;
using ssfconvert::Output;
using ssfreader::Status;

// Three ways into the output are mixed: Write, Put, and appending straight to buffer(). A plain
// string gets the same bytes in step, so any loss, repeat or reordering shows in the final
// comparison.
TEST(OutputTest, KeepsOrderAcrossSmallLargeAndDirectWrites) {
    TempDir dir;
    int fd = open(dir.PathOf("out").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    std::string expected;
    {
        Output out(fd, "out");
        // Three buffers plus 17 bytes can neither fit in the buffer nor end on a multiple of its
        // size.
        const std::string big(Output::kBufferSize * 3 + 17, 'b');
        for (int i = 0; i < 1000; ++i) {
            out.Write("small,");
            out.Put(static_cast<char>('0' + i % 10));
            expected += "small," + std::string(1, static_cast<char>('0' + i % 10));
            // True for i = 0, 300, 600 and 900, so four large writes each arrive right behind a
            // small one.
            if (i % 300 == 0) {
                out.Write(big);
                expected += big;
            }
            out.buffer().append("direct");
            // Text appended to buffer() bypasses Write and Put, so Settle follows each append
            // before the next call.
            out.Settle();
            expected += "direct";
        }
        // Checked before Flush, so the count must include bytes still buffered: 1000 * 13 small
        // ones plus four times big.
        EXPECT_EQ(out.bytesWritten(), expected.size());
        EXPECT_TRUE(out.Flush());
        EXPECT_FALSE(out.failed());
    }
    // The test keeps ownership of the descriptor and closes it only once the Output is gone.
    close(fd);
    EXPECT_EQ(dir.Read("out"), expected);
}

TEST(OutputTest, FirstFailureSticksWithItsErrno) {
    struct Case {
        const char* what;
        int expectedErrno;
    };
    // A closed pipe (SIGPIPE ignored, as ssfcat does) and a full device.
    struct sigaction ignore {}, old {};
    // By default SIGPIPE would kill the test process before write could return EPIPE.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    for (const Case& c : {Case{"pipe", EPIPE}, Case{"/dev/full", ENOSPC}}) {
        int fd;
        int fds[2] = {-1, -1};
        if (std::string(c.what) == "pipe") {
            ASSERT_EQ(pipe(fds), 0);
            close(fds[0]);
            fd = fds[1];
        } else {
            fd = open(c.what, O_WRONLY);
            ASSERT_GE(fd, 0);
        }
        Output out(fd, c.what);
        out.Write("x");
        // A single byte may sit in the buffer, so the failure is looked for at Flush, not at
        // Write.
        EXPECT_FALSE(out.Flush()) << c.what;
        EXPECT_EQ(out.error(), c.expectedErrno) << c.what;
        // Later writes are dropped and change nothing.
        out.Write(std::string(Output::kBufferSize * 2, 'y'));
        EXPECT_FALSE(out.Flush());
        EXPECT_EQ(out.error(), c.expectedErrno);
        EXPECT_EQ(out.ErrorResult().status, Status::IoError);
        EXPECT_EQ(out.ErrorResult().message, std::string(c.what) + ": " + strerror(c.expectedErrno));
        close(fd);
    }
    // The signal's disposition belongs to the whole process, so it is put back for later tests.
    sigaction(SIGPIPE, &old, nullptr);
}

TEST(AtomicFileTest, CommitPutsTheWholeFileInPlace) {
    TempDir dir;
    dir.Write("final.csv", "old contents");
    // A fixed mask makes the mode checked below independent of the caller's environment: 0666 less
    // 022 is 0644.
    const mode_t mask = umask(022);
    {
        AtomicFile file(dir.PathOf("final.csv"));
        ASSERT_TRUE(file.Create());
        // rfind from position 0 is a prefix test. The temporary file sits in the target's own
        // directory, as rename cannot cross file systems.
        EXPECT_EQ(file.tempPath().rfind(dir.path() + "/.final.csv.", 0), 0u) << file.tempPath();
        ASSERT_EQ(write(file.fd(), "new", 3), 3);
        // Until the commit the old file stands as it was.
        EXPECT_EQ(dir.Read("final.csv"), "old contents");
        EXPECT_TRUE(file.Commit());
    }
    umask(mask);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"final.csv"});
    EXPECT_EQ(dir.Read("final.csv"), "new");
    struct stat st {};
    ASSERT_EQ(stat(dir.PathOf("final.csv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(AtomicFileTest, NothingIsLeftWithoutACommit) {
    TempDir dir;
    {
        AtomicFile dropped(dir.PathOf("a.csv"));
        ASSERT_TRUE(dropped.Create());
        ASSERT_EQ(write(dropped.fd(), "partial", 7), 7);
    }
    // Still in scope when the directory is listed, so Abort itself must remove the file, while the
    // one above relies on its destructor.
    AtomicFile aborted(dir.PathOf("b.csv"));
    ASSERT_TRUE(aborted.Create());
    aborted.Abort();
    EXPECT_EQ(dir.List(), std::vector<std::string>{});
}

// A device or a pipe named as the output (-o /dev/null) is written in
// place: a rename over it would replace it with a plain file.
TEST(AtomicFileTest, WritesAPipeInPlaceAndLeavesItAPipe) {
    TempDir dir;
    const std::string fifo = dir.PathOf("out.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The reader comes first because opening a FIFO for writing blocks until one exists;
    // O_NONBLOCK lets this open return without a writer.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    {
        AtomicFile file(fifo);
        ASSERT_TRUE(file.Create());
        EXPECT_EQ(file.tempPath(), fifo);
        ASSERT_EQ(write(file.fd(), "abc", 3), 3);
        EXPECT_TRUE(file.Commit());
    }
    // Zeroed and longer than the three bytes read, so the text ends in a null for the string
    // comparison.
    char got[8] = {};
    EXPECT_EQ(read(reader, got, sizeof got), 3);
    EXPECT_STREQ(got, "abc");
    close(reader);
    struct stat st {};
    ASSERT_EQ(stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(dir.List(), std::vector<std::string>{"out.fifo"});
}

TEST(AtomicFileTest, RefusesPlacesItCannotWrite) {
    TempDir dir;
    AtomicFile missingDir(dir.PathOf("no/such/file.csv"));
    auto r = missingDir.Create();
    EXPECT_EQ(r.status, Status::IoError);
    // The message names the path asked for, not a temporary one.
    EXPECT_EQ(r.message, dir.PathOf("no/such/file.csv") + ": No such file or directory");

    AtomicFile directory(dir.path());
    r = directory.Create();
    EXPECT_EQ(r.status, Status::IoError);
    EXPECT_EQ(r.message, dir.path() + ": Is a directory");
}

}  // namespace
}  // namespace ssftest
