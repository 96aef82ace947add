/* The zlib calls of the converter's ZIP writer, for the WebAssembly
 * build, which has no zlib: CRC-32 (zlib.c), and a deflater that
 * refuses to start, so the engine writes stored entries only. */
#ifndef SSF_COMPAT_ZLIB_H
#define SSF_COMPAT_ZLIB_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned char Bytef;
typedef unsigned int uInt;
typedef unsigned long uLong;

typedef struct z_stream_s {
    Bytef* next_in;
    uInt avail_in;
    Bytef* next_out;
    uInt avail_out;
} z_stream;

#define Z_OK 0
#define Z_STREAM_ERROR (-2)
#define Z_NO_FLUSH 0
#define Z_SYNC_FLUSH 2
#define Z_FINISH 4
#define Z_DEFLATED 8
#define Z_DEFAULT_STRATEGY 0
#define MAX_WBITS 15

uLong crc32_z(uLong crc, const Bytef* data, size_t size);
uLong crc32(uLong crc, const Bytef* data, uInt size);
/* Z_STREAM_ERROR: nothing here deflates. */
int deflateInit2(z_stream* stream, int level, int method, int windowBits, int memLevel,
                 int strategy);
int deflate(z_stream* stream, int flush);
int deflateEnd(z_stream* stream);

#ifdef __cplusplus
}
#endif
#endif
