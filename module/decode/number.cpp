// Stored numbers over a plain stream.
#include "decode/number.h"

namespace ssf {

void ReadNumberValue(InputStream* s, int16_t length, FilterInstance* inst) {
    StreamHold in(s);
    ReadNumberValue(in, length, inst);
    in.Restore();
}

}  // namespace ssf
