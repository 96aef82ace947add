/* Prints web/compat's SHA-256 of each file named, as sha256sum does
 * ("DIGEST  NAME"), fed in pieces of 1000 bytes: web/run.sh compares it
 * with sha256sum's. */
#include <stdio.h>

#include "openssl/evp.h"

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        FILE *f = fopen(argv[i], "rb");
        if (f == NULL) return 1;
        EVP_MD_CTX *c = EVP_MD_CTX_new();
        EVP_DigestInit_ex(c, EVP_sha256(), NULL);
        unsigned char piece[1000];
        size_t n;
        while ((n = fread(piece, 1, sizeof piece, f)) > 0) EVP_DigestUpdate(c, piece, n);
        fclose(f);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_DigestFinal_ex(c, digest, &size);
        EVP_MD_CTX_free(c);
        for (unsigned int j = 0; j < size; ++j) printf("%02x", digest[j]);
        printf("  %s\n", argv[i]);
    }
    return 0;
}
