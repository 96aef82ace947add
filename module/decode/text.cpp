// Text cells over a plain stream: a wrapper that holds the stream for one
// call, for the tests that drive a decoder alone.  The cell loop calls the
// held form in text.h.
#include "decode/text.h"

namespace ssf {

int32_t DecodeText(InputStream* s, uint16_t skip, int16_t length, uint8_t alignByte,
                   FilterInstance* inst) {
    StreamHold in(s);
    int32_t result = DecodeText(in, skip, length, alignByte, inst);
    in.Restore();
    return result;
}

}  // namespace ssf
