// Stored numbers over a plain stream: a wrapper that holds the stream for
// one call, for the tests that drive a decoder alone.  The cell loop calls
// the held form in number.h.
#include "decode/number.h"

namespace ssf {

void ReadNumberValue(InputStream* s, int16_t length, FilterInstance* inst) {
    StreamHold in(s);
    ReadNumberValue(in, length, inst);
    in.Restore();
}

}  // namespace ssf
