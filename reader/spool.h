// Standard input spooled for the module, which seeks.
#pragma once

#include <cstdint>

namespace ssfreader::detail {

// Copies standard input (or any unseekable descriptor) into an unlinked
// temporary file; its descriptor, or -1 with errno set.
int SpoolToTemporaryFile(int fd, int64_t* size);

}  // namespace ssfreader::detail
