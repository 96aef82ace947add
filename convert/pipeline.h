// The walk of a large document on a thread of its own, overlapping the
// rendering and writing that the caller's visitor does (pipeline.cpp).
#pragma once

#include "sink.h"

namespace ssfconvert {

// From this size a second thread pays for itself; below it a document
// is read directly, and a one-core machine always reads directly.
constexpr uint64_t kPipelineFromBytes = 4 * 1024 * 1024;

// Positions between two progress reports, read directly or overlapped:
// often enough for a smooth bar, rarely enough that the pauses cost
// nothing.
constexpr uint64_t kProgressEvery = 1 << 16;

bool WorthPipelining(const Reader& reader, const Tuning& tuning);

// Reads the whole document (or until visitor pauses, a limit or stop)
// as Reader::Read would, with the walk on another thread and, given the
// sink's maker of cell texts, the texts made ahead on others; reports
// progress like a direct read when options.progress is set.
Result ReadPipelined(Reader& reader, CellVisitor& visitor, CellText* maker,
                     const ConvertOptions& options, const Tuning& tuning, const StopToken* stop);

}  // namespace ssfconvert
