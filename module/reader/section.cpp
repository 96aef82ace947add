// The column description: one named, sized column per sheet column.
#include "interface/routines.h"
#include "reader/reader.h"

namespace ssf {

// Bijective base 26 for the module's 1020 columns: A..Z, AA..ZZ, AAA..AMF.
// The first letter divides by 701 while the rest is taken modulo 676;
// within 1020 columns that pairing gives exactly the usual lettering.
void WriteColumnName(uint16_t column, char* name) {
    uint16_t n = static_cast<uint16_t>(column - 1);
    if (n > 701) {
        *name++ = static_cast<char>(64 + n / 701);
        n %= 676;
    }
    if (n > 25) {
        *name++ = static_cast<char>(64 + n / 26);
        n %= 26;
    }
    *name++ = static_cast<char>(65 + n);
    *name = '\0';
}

}  // namespace ssf

using namespace ssf;

extern "C" SSF_EXPORT int32_t VwStreamSection(void*, void* instArg) {
    FilterInstance* inst = AsInstance(instArg);
    if (!inst) return 0;
    CallSectionStart(inst);
    ColumnRecord record = {};
    record.size = sizeof(ColumnRecord);
    CallUserOnly(inst, SSF_ROUTINE_BEGIN_COLUMNS);
    // The count comes from the bookmark area, which a host may fill with
    // anything: never read widths past the table.
    uint16_t count = inst->columnCount <= kMaxColumns ? inst->columnCount
                                                      : kMaxColumns;
    for (uint16_t column = 1; column <= count; column++) {
        record.width = inst->widths[column];
        WriteColumnName(column, record.name);
        CallPutColumn(inst, &record);
    }
    CallUserOnly(inst, SSF_ROUTINE_END_COLUMNS);
    CallSetDateBase(inst);
    return 0;
}
