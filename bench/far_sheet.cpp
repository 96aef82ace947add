// far_sheet: writes the smallest file that asks for the longest walk, one
// text at row 65535, column 1020 of a 1020-column sheet: under 100 bytes
// that make the module deliver 66,845,700 positions.  With BLOCKS above 1
// a block marker and the same far text follow for every further block,
// and the walk repeats block after block.
//
//   far_sheet FILE [BLOCKS]     (BLOCKS 1 to 32, default 1)
#include <cstring>
#include <cstdio>
#include <cstdlib>

#include "ssf/writer.h"

constexpr char kUsage[] =
    "usage: far_sheet FILE [BLOCKS]\n"
    "Writes the smallest sheet that asks for the longest walk: one text at row\n"
    "65535, column 1020, repeated in BLOCKS blocks (1 to 32, default 1).\n";

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 2 || argc > 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    long blocks = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 1;
    if (blocks < 1 || blocks > 32) {
        std::fprintf(stderr, "far_sheet: BLOCKS is 1 to 32\n");
        return 2;
    }
    ssfwriter::SheetBuilder b(50, 1020);
    for (long block = 0; block < blocks; ++block) {
        if (block > 0) b.BlockMarker();
        b.Text(1020, 65535, "far", 0, static_cast<uint16_t>(block));
    }
    b.End();
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const ssfwriter::Bytes& bytes = b.Data();
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) != 0 || !ok) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
