// The page's files, embedded in the binary at build time (viewer/web/,
// through embed.cmake): nothing is fetched from elsewhere at run time.
#pragma once

#include <cstddef>
#include <string_view>

namespace ssfview {

struct Asset {
    const char* path;  // "/app.js"
    const char* type;  // its Content-Type
    const unsigned char* data;
    size_t size;
};

extern const Asset kAssets[];
extern const size_t kAssetCount;

// The asset served at path ("/" is the page), or null.
const Asset* FindAsset(std::string_view path);

}  // namespace ssfview
