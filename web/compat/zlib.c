#include "zlib.h"

/* CRC-32 as ZIP and zlib define it (reflected, polynomial 0xEDB88320),
 * a byte at a time from a table made on first use. */
uLong crc32_z(uLong crc, const Bytef* data, size_t size) {
    static unsigned int table[256];
    if (table[1] == 0) {
        for (unsigned int n = 0; n < 256; ++n) {
            unsigned int c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
    }
    unsigned int c = (unsigned int)crc ^ 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i)
        c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

uLong crc32(uLong crc, const Bytef* data, uInt size) { return crc32_z(crc, data, size); }

int deflateInit2(z_stream* stream, int level, int method, int windowBits, int memLevel,
                 int strategy) {
    (void)stream, (void)level, (void)method, (void)windowBits, (void)memLevel, (void)strategy;
    return Z_STREAM_ERROR;
}

/* Never reached: no deflater starts.  Consumes nothing and makes nothing. */
int deflate(z_stream* stream, int flush) {
    (void)stream, (void)flush;
    return Z_STREAM_ERROR;
}

int deflateEnd(z_stream* stream) {
    (void)stream;
    return Z_OK;
}
