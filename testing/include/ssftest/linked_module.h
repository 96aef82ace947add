// The entry table of a module linked into the program itself (the unit,
// fault and fuzz builds), typed as the reader library types it, so that
// those programs drive documents through the library's Session too.
#pragma once

#include "ssf/session.h"
#include "ssffilter.h"

namespace ssftest {

inline const ssfreader::Entries& LinkedEntries() {
    static const ssfreader::Entries entries = [] {
        void* table[SSF_ENTRY_TABLE_SLOTS] = {};
        VwGetRtns(table, SSF_TABLE_VERSION_ALL);
        return ssfreader::BindEntryTable(table);
    }();
    return entries;
}

}  // namespace ssftest
