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

// The other ids answer constants, 16 or 32 bits wide, that the module
// only reports: what they mean is the host's business (the reader
// library asks for none of them).  The Ids cases of GetInfoTest in
// tests/module/interface_test.cpp pin every one.
struct ConstantAnswer {
    uint16_t id;
    uint32_t value;
    bool wide;
};
constexpr ConstantAnswer kConstantInfoAnswers[] = {
    {2, 1096, false}, {4, 400, false}, {5, 440, false}, {6, 1, false},
    {10, 0, false},   {11, 0, false},  {12, 0x12345678u, true}, {13, 0, true},
};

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
    if (!answer || infoId == 0 || infoId > SSF_INFO_LAST_ID) return 0;
    switch (infoId) {
    case SSF_INFO_SAVE_AREA_SIZE: Put16(answer, SSF_SAVE_AREA_SIZE); return 1;
    case SSF_INFO_ENS_INIT_SIZE: Put16(answer, sizeof(EnsInitTable)); return 1;
    case SSF_INFO_OVERLAY_ID: Put16(answer, VwEnsOverlayId.overlayId); return 1;
    case SSF_INFO_BUILD_DATE: memcpy(answer, kBuildDate, sizeof kBuildDate); return 1;
    case SSF_INFO_BUILD_TIME: memcpy(answer, kBuildTime, sizeof kBuildTime); return 1;
    default: break;
    }
    for (const ConstantAnswer& fixed : kConstantInfoAnswers) {
        if (fixed.id != infoId) continue;
        if (fixed.wide)
            Put32(answer, fixed.value);
        else
            Put16(answer, static_cast<uint16_t>(fixed.value));
        return 1;
    }
    return 0;
}

}  // extern "C"
