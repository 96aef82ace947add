/*
 * ssffilter.h: the C interface of the Enable SpreadSheet filter module.
 *
 * The module is a shared object (libssffilter.so) that a host loads with
 * dlopen.  The host supplies five services (memory and one option) as
 * global symbols, a HostFile with read/seek/tell routines, and host
 * routines installed by id; the module hands back the sheet as calls of
 * those routines.  Every record here is laid out for x86-64 SysV and its
 * size and field offsets are checked at compile time.
 *
 * Calling order, per document:
 *   VwAllocProc; VwLocalUp (creates the stream, resets the routines);
 *   VwSetSoRtn for each routine; VwSetUser; VwStreamOpen; VwStreamSection;
 *   VwStreamRead until PutBreak kind 2; VwLocalDown; VwFreeProc.
 */
#ifndef SSFFILTER_H
#define SSFFILTER_H

#include <stddef.h>
#include <stdint.h>

#if defined(__cplusplus)
#define SSF_EXTERN_C extern "C"
#define SSF_BEGIN_DECLS extern "C" {
#define SSF_END_DECLS }
#else
#define SSF_EXTERN_C extern
#define SSF_BEGIN_DECLS
#define SSF_END_DECLS
#endif

#define SSF_EXPORT __attribute__((visibility("default")))

SSF_BEGIN_DECLS

/* ---- Records handed to host routines ---------------------------------- */

/* One numeric or empty cell.  The module reuses a single DataCell per
 * document; its contents are valid only during the PutDataCell call. */
typedef struct DataCell {
    uint32_t size;          /* 40 */
    uint32_t kind;          /* 8 number cell, 9 empty cell */
    uint32_t display;       /* display code 0, 1, 2, 3, 4, 6 or 7 */
    uint32_t displayFlags;  /* display flag bits of the cell's format */
    uint32_t precision;     /* decimals, date/time code or stored precision */
    uint32_t alignment;     /* 1, 2 or 3 */
    uint32_t attributes;    /* always 0 */
    uint8_t value[8];       /* the stored number's first 8 bytes, file order */
    uint32_t reserved;      /* always 0 */
} DataCell;

/* Handed with the first chunk of every text. */
typedef struct TextAttributes {
    uint32_t size;        /* 12 */
    uint32_t alignment;   /* 1, 2 or 3 */
    uint32_t attributes;  /* bits 0x1, 0x2, 0x4 from the attribute prefix */
} TextAttributes;

/* One column of the sheet, handed to PutColumn. */
typedef struct ColumnRecord {
    uint32_t size;   /* 48 */
    uint32_t width;  /* width in characters, 0 to 255 */
    char name[40];   /* "A" to "AMF", NUL-terminated; bytes after the NUL
                        carry nothing */
} ColumnRecord;

/* Filled by VwStreamOpen whatever its result.  The module writes typeId,
 * infoWord and the 19 bytes of formatName, nothing else. */
typedef struct FilterInfo {
    uint32_t typeId;        /* 121 */
    uint32_t infoWord;      /* 0x10100 */
    uint8_t hostOwned[16];  /* never written */
    char formatName[20];    /* "Enable SpreadSheet" + NUL; byte 19 untouched */
} FilterInfo;

/* ---- The host's file object ------------------------------------------- */

/* Nine routine slots; the module calls each with the HostFile first.  All
 * return 0 on success.  A host may append fields of its own. */
typedef struct HostFile HostFile;
typedef int32_t (*HostFileReadFn)(HostFile *file, void *dst, uint32_t count,
                                  uint32_t *got);
typedef int32_t (*HostFileSeekFn)(HostFile *file, int32_t origin,
                                  int32_t offset);
typedef int32_t (*HostFileTellFn)(HostFile *file, uint32_t *pos);
typedef int32_t (*HostFileInfoFn)(HostFile *file, int32_t code, void *data);
typedef int32_t (*HostFileSeek64Fn)(HostFile *file, int32_t origin,
                                    int64_t offset);
typedef int32_t (*HostFileTell64Fn)(HostFile *file, int64_t *pos);

struct HostFile {
    void *unused0;
    HostFileReadFn Read;        /* from the current position; 0 bytes = end */
    void *unused2;
    HostFileSeekFn Seek;        /* origin 0 from start, 2 from end */
    HostFileTellFn Tell;
    HostFileInfoFn FileInfo;    /* asked only with code 24, null data */
    void *unused6;
    HostFileSeek64Fn Seek64;    /* may be null */
    HostFileTell64Fn Tell64;    /* may be null */
};

/* ---- Host routines ---------------------------------------------------- */

/* Routine ids accepted by VwSetSoRtn: 1 to 148 except 119 and 120.  The
 * module calls these eleven. */
enum RoutineId {
    SSF_ROUTINE_PUT_BREAK = 5,
    SSF_ROUTINE_PUT_TEXT_CELL = 6,
    SSF_ROUTINE_PUT_TEXT_MORE = 7,
    SSF_ROUTINE_PUT_DATA_CELL = 8,
    SSF_ROUTINE_BEGIN_COLUMNS = 12,
    SSF_ROUTINE_PUT_COLUMN = 14,
    SSF_ROUTINE_END_COLUMNS = 16,
    SSF_ROUTINE_SECTION_START = 18,
    SSF_ROUTINE_RAISE_ERROR = 20,
    SSF_ROUTINE_GET_HOST_INFO = 21,
    SSF_ROUTINE_SET_DATE_BASE = 99
};

/* PutBreak kinds. */
enum BreakKind { SSF_BREAK_END = 2, SSF_BREAK_BLOCK = 3, SSF_BREAK_CELL = 4 };

/* DataCell.kind */
enum DataCellKind { SSF_CELL_NUMBER = 8, SSF_CELL_EMPTY = 9 };

/* Alignment codes of DataCell and TextAttributes. */
enum AlignmentCode {
    SSF_ALIGN_LEFT = 1,
    SSF_ALIGN_CENTER = 2,
    SSF_ALIGN_RIGHT = 3
};

/* TextAttributes.attributes bits. */
enum TextAttributeBit {
    SSF_ATTR_BOLD = 0x1,
    SSF_ATTR_ITALIC = 0x2,
    SSF_ATTR_UNDERLINE = 0x4
};

/* DataCell.display: how the host is to show a number. */
enum DisplayCode {
    SSF_DISPLAY_GENERAL = 0,
    SSF_DISPLAY_SCIENTIFIC = 1,
    SSF_DISPLAY_FIXED = 2,
    SSF_DISPLAY_CURRENCY = 3,
    SSF_DISPLAY_GROUPED = 4,  /* fixed with thousands separators */
    SSF_DISPLAY_DATE = 6,
    SSF_DISPLAY_TIME = 7
};

/* VwGetInfo ids whose answers the module derives; the others from 2 to
 * SSF_INFO_LAST_ID answer fixed values, and 0 and the ids above are not
 * answered. */
enum InfoId {
    SSF_INFO_SAVE_AREA_SIZE = 1,   /* 16 bits: SSF_SAVE_AREA_SIZE */
    SSF_INFO_ENS_INIT_SIZE = 3,    /* 16 bits: sizeof(EnsInitTable) */
    SSF_INFO_OVERLAY_ID = 7,       /* 16 bits: VwEnsOverlayId.overlayId */
    SSF_INFO_BUILD_DATE = 8,  /* 12 bytes: "Mmm dd yyyy" and a NUL */
    SSF_INFO_BUILD_TIME = 9,  /* 9 bytes: "hh:mm:ss" and a NUL */
    SSF_INFO_LAST_ID = 13
};

/* The save area: the instance's first bytes, which VwGetData copies out
 * and VwSetData copies back, a bookmark together with the stream offset. */
enum { SSF_SAVE_AREA_SIZE = 20 };

/* The VwGetRtns table version that asks for every entry the module has. */
enum { SSF_TABLE_VERSION_ALL = 65535 };

/* DataCell.displayFlags bit: the value shows as a percentage. */
enum DisplayFlagBit { SSF_DISPLAY_PERCENT = 0x8 };

/* VwStreamOpen results. */
enum OpenResult {
    SSF_OPEN_ACCEPTED = 0,
    SSF_OPEN_NO_END_RECORD = 9,    /* damaged: the data has no end */
    SSF_OPEN_NOT_THIS_FORMAT = 14
};

/* The one code the module hands to RaiseError: a record header could not
 * be read. */
enum { SSF_ERROR_BAD_HEADER = 31 };

/* GetHostInfo query for the column range. */
enum { SSF_HOSTINFO_COLUMN_RANGE = 1 };

/* UTGetGlobalOption: the read-buffer size in kilobytes. */
enum { SSF_OPTION_BUFFER_KB = 112 };

/* HostFile.FileInfo code: 0 allows Seek64 and Tell64. */
enum { SSF_FILEINFO_64BIT = 24 };

/* The user values of VwSetUser always come last. */
typedef int32_t (*PutBreakFn)(int32_t kind, int32_t zero, void *user1,
                              void *user2);
typedef void (*PutTextCellFn)(TextAttributes *attributes, uint16_t count,
                              const uint8_t *chunk, uint16_t more,
                              void *user1, void *user2);
typedef void (*PutTextMoreFn)(uint16_t count, const uint8_t *chunk,
                              uint16_t more, void *user1, void *user2);
typedef void (*PutDataCellFn)(DataCell *cell, void *user1, void *user2);
typedef void (*BeginColumnsFn)(void *user1, void *user2);
typedef void (*PutColumnFn)(ColumnRecord *column, void *user1, void *user2);
typedef void (*EndColumnsFn)(void *user1, void *user2);
typedef void (*SectionStartFn)(int32_t a, int32_t b, int32_t c, void *user1,
                               void *user2);
typedef void (*RaiseErrorFn)(int32_t code, void *user1, void *user2);
/* Query 1 asks for the column range: low 16 bits first column, high 16
 * bits last column, both 0-based and inclusive.  The result is not used. */
typedef int32_t (*GetHostInfoFn)(int32_t query, uint32_t *var, void *user1,
                                 void *user2);
typedef void (*SetDateBaseFn)(int32_t a, int32_t julianDay, int32_t c,
                              int32_t d, void *user1, void *user2);

/* ---- The entry table --------------------------------------------------- */

enum EntrySlot {
    SSF_SLOT_STREAM_OPEN = 0,
    SSF_SLOT_STREAM_SECTION = 1,
    SSF_SLOT_STREAM_READ = 2,
    SSF_SLOT_STREAM_TELL = 3,
    SSF_SLOT_STREAM_SEEK = 4,
    SSF_SLOT_GET_INFO = 5,
    SSF_SLOT_GET_DATA = 6,
    SSF_SLOT_SET_DATA = 7,
    SSF_SLOT_LOCAL_UP = 8,
    SSF_SLOT_LOCAL_DOWN = 9,
    SSF_SLOT_ALLOC_PROC = 10,
    SSF_SLOT_FREE_PROC = 11,
    SSF_SLOT_SET_USER = 12,
    SSF_SLOT_SET_SO_RTN = 13,
    SSF_SLOT_STREAM_CLOSE = 14,
    SSF_SLOT_STREAM_READ_RECORD = 17,
    SSF_SLOT_DO_SPECIAL = 18,
    SSF_ENTRY_TABLE_SLOTS = 36
};

typedef int32_t (*VwStreamOpenFn)(void *stream, intptr_t unused1,
                                  intptr_t unused2, void *filterInfo,
                                  void *inst);
typedef int32_t (*VwStreamSectionFn)(void *stream, void *inst);
typedef int32_t (*VwStreamReadFn)(void *stream, void *inst);
typedef int32_t (*VwStreamTellFn)(void *stream, int32_t *posOut);
typedef int32_t (*VwStreamSeekFn)(void *stream, int32_t *pos);
typedef int32_t (*VwGetInfoFn)(void *answer, uint16_t infoId);
typedef void (*VwGetRtnsFn)(void **entryTable, uint16_t tableVersion);
typedef void (*VwGetDataFn)(void *saveArea, void *inst);
typedef void (*VwSetDataFn)(void *saveArea, void *inst);
typedef void (*VwLocalUpFn)(HostFile *file, void **streamOut, void *inst);
typedef void (*VwLocalDownFn)(void *stream, HostFile **fileOut);
typedef void *(*VwAllocProcFn)(void);
typedef void (*VwFreeProcFn)(void *inst);
typedef void (*VwSetUserFn)(void *user1, void *user2, void *inst);
typedef void (*VwSetSoRtnFn)(uint16_t id, void *routine, void *inst);

/* ---- Entry points ------------------------------------------------------ */

SSF_EXPORT void VwGetRtns(void **entryTable, uint16_t tableVersion);
SSF_EXPORT void *VwAllocProc(void);
SSF_EXPORT void VwFreeProc(void *inst);
SSF_EXPORT void VwSetUser(void *user1, void *user2, void *inst);
SSF_EXPORT void VwSetSoRtn(uint16_t id, void *routine, void *inst);
SSF_EXPORT void VwGetData(void *saveArea, void *inst);
SSF_EXPORT void VwSetData(void *saveArea, void *inst);
SSF_EXPORT void VwLocalUp(HostFile *file, void **streamOut, void *inst);
SSF_EXPORT void VwLocalDown(void *stream, HostFile **fileOut);
SSF_EXPORT int32_t VwStreamTell(void *stream, int32_t *posOut);
SSF_EXPORT int32_t VwStreamSeek(void *stream, int32_t *pos);
SSF_EXPORT int32_t VwStreamOpen(void *stream, intptr_t unused1,
                                intptr_t unused2, void *filterInfo,
                                void *inst);
SSF_EXPORT int32_t VwStreamSection(void *stream, void *inst);
SSF_EXPORT int32_t VwStreamRead(void *stream, void *inst);
SSF_EXPORT int32_t VwGetInfo(void *answer, uint16_t infoId);
/* Do-nothing entries: they take anything and ignore it. */
SSF_EXPORT int32_t VwDoSpecial();
SSF_EXPORT void VwStreamClose();
SSF_EXPORT void VwStreamReadRecord();
SSF_EXPORT void VwGetSectionDataFunc();
SSF_EXPORT void VwSetSectionDataFunc();
/* The default host routine: takes anything, does nothing, answers nothing. */
SSF_EXPORT void SODummy();

/* ---- Exported data ----------------------------------------------------- */

typedef struct EnsOverlayId {
    uint16_t overlayId;    /* 1406 */
    uint8_t typeId;        /* 121 */
    char formatName[19];   /* "Enable SpreadSheet" + NUL */
    uint8_t reserved[338]; /* zero */
} EnsOverlayId;

typedef struct EnsInitTable {
    char monthNames[12][4];  /* "Jan" .. "Dec", each NUL-terminated */
    uint16_t monthDays[12];  /* 31, 28, 31, ... */
} EnsInitTable;

SSF_EXPORT extern const EnsOverlayId VwEnsOverlayId;
SSF_EXPORT extern const EnsInitTable EnsInit;
/* Points at a NUL byte; the tag "KAM_VER=..." follows it. */
SSF_EXPORT extern const char *const version;

/* ---- Host services: defined by every host, imported by the module ----- */

void *SYSNativeAlloc(uint32_t size);   /* a movable block's handle, or null */
void *SYSNativeLock(void *handle);     /* the block's address, or null */
void SYSNativeUnlock(void *handle);
void SYSNativeFree(void *handle);
/* 0 when the option is answered into value; option 112 is the read
 * buffer size in kilobytes (first uint32_t of value). */
int32_t UTGetGlobalOption(uint32_t option, void *value, uint32_t *size);

SSF_END_DECLS

#if defined(__cplusplus)
#define SSF_STATIC_ASSERT static_assert
#else
#define SSF_STATIC_ASSERT _Static_assert
#endif

SSF_STATIC_ASSERT(sizeof(DataCell) == 40, "DataCell is 40 bytes");
SSF_STATIC_ASSERT(offsetof(DataCell, kind) == 4, "DataCell.kind");
SSF_STATIC_ASSERT(offsetof(DataCell, display) == 8, "DataCell.display");
SSF_STATIC_ASSERT(offsetof(DataCell, displayFlags) == 12, "displayFlags");
SSF_STATIC_ASSERT(offsetof(DataCell, precision) == 16, "precision");
SSF_STATIC_ASSERT(offsetof(DataCell, alignment) == 20, "alignment");
SSF_STATIC_ASSERT(offsetof(DataCell, attributes) == 24, "attributes");
SSF_STATIC_ASSERT(offsetof(DataCell, value) == 28, "value");
SSF_STATIC_ASSERT(offsetof(DataCell, reserved) == 36, "reserved");
SSF_STATIC_ASSERT(sizeof(TextAttributes) == 12, "TextAttributes is 12");
SSF_STATIC_ASSERT(offsetof(TextAttributes, alignment) == 4, "alignment");
SSF_STATIC_ASSERT(offsetof(TextAttributes, attributes) == 8, "attributes");
SSF_STATIC_ASSERT(sizeof(ColumnRecord) == 48, "ColumnRecord is 48 bytes");
SSF_STATIC_ASSERT(offsetof(ColumnRecord, width) == 4, "width");
SSF_STATIC_ASSERT(offsetof(ColumnRecord, name) == 8, "name");
SSF_STATIC_ASSERT(sizeof(FilterInfo) >= 43, "FilterInfo offers 43 bytes");
SSF_STATIC_ASSERT(offsetof(FilterInfo, infoWord) == 4, "infoWord");
SSF_STATIC_ASSERT(offsetof(FilterInfo, formatName) == 24, "formatName");
/* HostFile's slots are pointer-sized: 8 bytes on 64-bit hosts, 4 on a
 * 32-bit one (WebAssembly). */
#define SSF_SLOT(n) ((n) * sizeof(void *))
SSF_STATIC_ASSERT(offsetof(HostFile, Read) == SSF_SLOT(1), "Read slot");
SSF_STATIC_ASSERT(offsetof(HostFile, Seek) == SSF_SLOT(3), "Seek slot");
SSF_STATIC_ASSERT(offsetof(HostFile, Tell) == SSF_SLOT(4), "Tell slot");
SSF_STATIC_ASSERT(offsetof(HostFile, FileInfo) == SSF_SLOT(5), "FileInfo slot");
SSF_STATIC_ASSERT(offsetof(HostFile, Seek64) == SSF_SLOT(7), "Seek64 slot");
SSF_STATIC_ASSERT(offsetof(HostFile, Tell64) == SSF_SLOT(8), "Tell64 slot");
SSF_STATIC_ASSERT(sizeof(HostFile) == SSF_SLOT(9), "HostFile has nine slots");
#undef SSF_SLOT
SSF_STATIC_ASSERT(sizeof(EnsOverlayId) == 360, "VwEnsOverlayId is 360");
SSF_STATIC_ASSERT(offsetof(EnsOverlayId, typeId) == 2, "typeId");
SSF_STATIC_ASSERT(offsetof(EnsOverlayId, formatName) == 3, "formatName");
SSF_STATIC_ASSERT(offsetof(EnsOverlayId, reserved) == 22, "reserved");
SSF_STATIC_ASSERT(sizeof(EnsInitTable) == 72, "EnsInit is 72 bytes");
SSF_STATIC_ASSERT(offsetof(EnsInitTable, monthDays) == 48, "monthDays");

#endif /* SSFFILTER_H */
