// The column description: one named, sized column per sheet column.
#include "interface/routines.h"
#include "decode/decode.h"

namespace ssf {

namespace {

constexpr uint16_t kLetters = 26;
// Names of one and two letters, A to ZZ: the count below the first
// three-letter name.
constexpr uint16_t kOneAndTwoLetterNames = kLetters + kLetters * kLetters;

char Letter(uint16_t index) { return static_cast<char>('A' + index); }

}  // namespace

// Bijective base 26 for the module's 1020 columns: A..Z, AA..ZZ, AAA..AMF.
// The first letter divides by 701 while the rest is taken modulo 676;
// within 1020 columns that pairing gives exactly the usual lettering.
void WriteColumnName(uint16_t column, char* name) {
    uint16_t n = static_cast<uint16_t>(column - 1);
    if (n > kOneAndTwoLetterNames - 1) {
        *name++ = Letter(n / (kOneAndTwoLetterNames - 1) - 1);
        n %= kLetters * kLetters;
    }
    if (n > kLetters - 1) {
        *name++ = Letter(n / kLetters - 1);
        n %= kLetters;
    }
    *name++ = Letter(n);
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
    CallBeginColumns(inst);
    for (uint16_t column = 1; column <= inst->columnCount; column++) {
        record.width = inst->widths[column];
        WriteColumnName(column, record.name);
        CallPutColumn(inst, &record);
    }
    CallEndColumns(inst);
    CallSetDateBase(inst);
    return 0;
}
