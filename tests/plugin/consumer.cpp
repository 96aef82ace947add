// A plugin that uses the reader library, as a viewer's plugin or a Python
// extension does: the test loads it with RTLD_LOCAL into a process that
// defines no host services of its own.
#include "ssf/reader.h"

namespace {

class Counter : public ssfreader::CellVisitor {
public:
    uint64_t texts = 0;
    bool OnCell(const ssfreader::Cell& c) override {
        if (c.kind == ssfreader::CellKind::Text) ++texts;
        return true;
    }
};

}  // namespace

// The reader's exit code; the cells and texts read.
extern "C" __attribute__((visibility("default"))) int ConsumerRead(
    const void* data, size_t size, uint64_t* cells, uint64_t* texts) {
    ssfreader::Reader reader;
    ssfreader::Result r = reader.OpenMemory(data, size, "plugin input");
    if (!r) return r.exitCode();
    Counter counter;
    r = reader.Read(counter);
    *cells = reader.stats().cells;
    *texts = counter.texts;
    return r.exitCode();
}
