// The module's identity record, its information answers and the exported
// data objects.  All of it is constant.
#include <cstring>

#include "interface/instance.h"

namespace {

// __DATE__ is "Mmm dd yyyy" with a space for a leading zero of the day,
// __TIME__ is "hh:mm:ss": exactly the answers asked for.
constexpr char kBuildDate[12] = __DATE__;
constexpr char kBuildTime[9] = __TIME__;
static_assert(sizeof(__DATE__) == 12 && sizeof(__TIME__) == 9);

void Put16(void* answer, uint16_t v) { memcpy(answer, &v, sizeof v); }
void Put32(void* answer, uint32_t v) { memcpy(answer, &v, sizeof v); }

}  // namespace

extern "C" {

const EnsOverlayId VwEnsOverlayId = {
    1406, 121, "Enable SpreadSheet", {}};

const EnsInitTable EnsInit = {
    {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct",
     "Nov", "Dec"},
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// Declared (and exported) in the public header.  Read as a text this is
// empty; the tag follows the leading NUL.
const char* const version = "\0KAM_VER=8.5.4.7.1808200001";

SSF_EXPORT int32_t VwGetInfo(void* answer, uint16_t infoId) {
    if (!answer) return 0;
    switch (infoId) {
    case 1: Put16(answer, ssf::kSaveAreaSize); return 1;
    case 2: Put16(answer, 1096); return 1;
    case 3: Put16(answer, sizeof(EnsInitTable)); return 1;
    case 4: Put16(answer, 400); return 1;
    case 5: Put16(answer, 440); return 1;
    case 6: Put16(answer, 1); return 1;
    case 7: Put16(answer, VwEnsOverlayId.overlayId); return 1;
    case 8: memcpy(answer, kBuildDate, sizeof kBuildDate); return 1;
    case 9: memcpy(answer, kBuildTime, sizeof kBuildTime); return 1;
    case 10: Put16(answer, 0); return 1;
    case 11: Put16(answer, 0); return 1;
    case 12: Put32(answer, 0x12345678u); return 1;
    case 13: Put32(answer, 0); return 1;
    default: return 0;  // 0 and everything above 13
    }
}

}  // extern "C"
