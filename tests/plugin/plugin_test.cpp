// The reader library inside a plugin loaded with RTLD_LOCAL: the module
// must still find the host services, which nothing in this executable
// defines or exports.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "ssf/writer.h"

namespace {

typedef int (*ConsumerReadFn)(const void*, size_t, uint64_t*, uint64_t*);

TEST(Plugin, ReaderInsideALocallyLoadedPluginReadsASheet) {
    ASSERT_EQ(dlsym(RTLD_DEFAULT, "SYSNativeAlloc"), nullptr)
        << "the services must not come from the test itself";
    void* plugin = dlopen(SSF_CONSUMER_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(plugin, nullptr) << dlerror();
    auto read = reinterpret_cast<ConsumerReadFn>(dlsym(plugin, "ConsumerRead"));
    ASSERT_NE(read, nullptr);

    ssfwriter::SheetBuilder b(50, 2);
    b.Text(1, 1, "a").Number(2, 2, 0x02, 2, ssfwriter::Double(2)).End();
    uint64_t cells = 0, texts = 0;
    EXPECT_EQ(read(b.Data().data(), b.Data().size(), &cells, &texts), 0);
    EXPECT_EQ(cells, 4u);
    EXPECT_EQ(texts, 1u);
    dlclose(plugin);
}

}  // namespace
