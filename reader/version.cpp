// The reader library's version, set by the build.
#include "ssf/reader.h"

namespace ssfreader {

const char* LibraryVersion() { return SSF_LIBRARY_VERSION; }

}  // namespace ssfreader
