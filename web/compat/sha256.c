/* SHA-256 (FIPS 180-4) behind the libcrypto calls of openssl/evp.h. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "openssl/evp.h"

/* Message bytes gather in a 64-byte block, and each full block is folded into eight 32-bit state
   words; the final call pads the remainder through the same path and writes the words out as the
   digest. A context needs EVP_DigestInit_ex before its first update, because a new one holds
   zeros, not the starting state. Finishing leaves the padding mixed into the state, so another
   message needs a new init. */
struct evp_md_st {
    int unused;
};
/* Its address is what counts: EVP_DigestInit_ex compares pointers and refuses any other type. */
static const EVP_MD kSha256 = {0};

struct evp_md_ctx_st {
    uint32_t h[8];
    uint64_t length; /* bytes */
    unsigned char block[64];
    /* Bytes waiting in block, 0 to 63 between calls, since a full block is compressed at once. */
    size_t used;
};

static const uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

/* n must be 1 to 31: a shift by 32 is undefined. */
static uint32_t Rotate(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

static void Compress(EVP_MD_CTX *c, const unsigned char *p) {
    uint32_t w[64];
    /* Big-endian words. The casts come before the shifts because a byte of 0x80 or more, promoted
       to int, would overflow at << 24. */
    for (int i = 0; i < 16; ++i)
        w[i] = (uint32_t)p[4 * i] << 24 | (uint32_t)p[4 * i + 1] << 16 | (uint32_t)p[4 * i + 2] << 8 | p[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = c->h[0], b = c->h[1], cc = c->h[2], d = c->h[3];
    uint32_t e = c->h[4], f = c->h[5], g = c->h[6], h = c->h[7];
    for (int i = 0; i < 64; ++i) {
        uint32_t t1 = h + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) + ((e & f) ^ (~e & g)) + kK[i] + w[i];
        uint32_t t2 = (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & cc) ^ (b & cc));
        /* Runs from h down to a so that each variable takes its neighbour's old value. */
        h = g; g = f; f = e; e = d + t1; d = cc; cc = b; b = a; a = t1 + t2;
    }
    c->h[0] += a; c->h[1] += b; c->h[2] += cc; c->h[3] += d;
    c->h[4] += e; c->h[5] += f; c->h[6] += g; c->h[7] += h;
}

const EVP_MD *EVP_sha256(void) { return &kSha256; }

EVP_MD_CTX *EVP_MD_CTX_new(void) { return calloc(1, sizeof(EVP_MD_CTX)); }

void EVP_MD_CTX_free(EVP_MD_CTX *context) { free(context); }

int EVP_DigestInit_ex(EVP_MD_CTX *c, const EVP_MD *type, ENGINE *engine) {
    static const uint32_t kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    (void)engine;
    if (type != &kSha256) return 0;
    memcpy(c->h, kInit, sizeof kInit);
    c->length = 0;
    c->used = 0;
    return 1;
}

int EVP_DigestUpdate(EVP_MD_CTX *c, const void *data, size_t size) {
    const unsigned char *p = data;
    c->length += size;
    while (size > 0) {
        /* With 60 bytes waiting and 10 arriving, the first pass takes 4 and compresses, the second
           keeps 6. */
        size_t n = 64 - c->used < size ? 64 - c->used : size;
        memcpy(c->block + c->used, p, n);
        c->used += n;
        p += n;
        size -= n;
        if (c->used == 64) {
            Compress(c, c->block);
            c->used = 0;
        }
    }
    return 1;
}

int EVP_DigestFinal_ex(EVP_MD_CTX *c, unsigned char *digest, unsigned int *size) {
    /* Read before padding, which EVP_DigestUpdate also adds to length. */
    uint64_t bits = c->length * 8;
    unsigned char pad[72] = {0x80};
    /* Leaves 8 bytes for the bit count at a block's end: 3 waiting bytes take 53 of padding (64 in
       all), 60 take 60 (128, two blocks). The longest case, 56 waiting, takes 64 + 8 and fills pad
       exactly. */
    size_t padLength = (c->used < 56 ? 56 : 120) - c->used;
    for (int i = 0; i < 8; ++i) pad[padLength + i] = (unsigned char)(bits >> (56 - 8 * i));
    EVP_DigestUpdate(c, pad, padLength + 8);
    for (int i = 0; i < 8; ++i) {
        digest[4 * i] = (unsigned char)(c->h[i] >> 24);
        digest[4 * i + 1] = (unsigned char)(c->h[i] >> 16);
        digest[4 * i + 2] = (unsigned char)(c->h[i] >> 8);
        digest[4 * i + 3] = (unsigned char)c->h[i];
    }
    if (size != NULL) *size = 32;
    return 1;
}
