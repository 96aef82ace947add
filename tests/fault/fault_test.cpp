// A failing host file at every call index.
//
// Each sheet is read once with the whole calling order (open, section,
// reads until the end notification) to learn the host calls of each kind;
// then once more for every N, with the Nth call of one kind failing, once
// and from then on.  A tap between the module and the fault wrapper keeps
// its own call log with, for every call, the walk phase, where the host
// file stood and how many routine events the host had seen, so that a
// faulty run can be held against the fault-free one at the failing call.
//
// The host pauses at every seventh cell break in every run, so no single
// VwStreamRead call can run long, and the number of calls is bounded.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "ssf/writer.h"
#include "ssftest/hostfile.h"
#include "ssftest/linked_module.h"
#include "ssftest/recorder.h"
#include "ssftest/services.h"
#include "interface/instance.h"
#include "ssffilter.h"

namespace {

using ssfwriter::Bytes;
using ssftest::Event;
using ssftest::FaultFile;
using ssftest::FileCall;
using ssftest::FileOp;
using ssftest::MemoryFile;
using ssftest::Recorder;
using ssftest::Routine;
using ssfwriter::SheetBuilder;

constexpr uint64_t kReadBudget = 300000;  // VwStreamRead calls per run
constexpr uint32_t kPauseEvery = 7;

// ---- Sheets ------------------------------------------------------------

struct Sheet {
    Bytes bytes;
    std::vector<uint32_t> headers;      // record headers the pre-scan reads
    std::vector<uint32_t> walkHeaders;  // those whose first read is the walk's
};

// Notes the offset of each record the module reads as a record.  A record
// that follows an empty number value or an empty text is peeked at: the
// decoder looks at its first byte before the walk reads its header.
class Marked {
public:
    explicit Marked(SheetBuilder& b) : b_(b) {}
    SheetBuilder& operator()(bool peeked = false) {
        uint32_t at = static_cast<uint32_t>(b_.size());
        sheet_.headers.push_back(at);
        if (!peeked) sheet_.walkHeaders.push_back(at);
        return b_;
    }
    Sheet Done() {
        sheet_.bytes = b_.Data();
        return sheet_;
    }

private:
    SheetBuilder& b_;
    Sheet sheet_;
};

std::string LongText(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; i++) s.push_back(static_cast<char>('a' + i % 26));
    return s;
}

// Every cell kind, a 200-byte text, widths, defaults, an unknown record,
// filler rows with gaps to pass 1 KB, a block marker and a change to
// block 1, and an end record in the middle of a row.
Sheet MixedSheet(uint8_t version) {
    SheetBuilder b(version, 4);
    Marked m(b);
    m().Widths({12, 0, 77, 30});
    m().Defaults(10, 0x92);
    m().Number(1, 1, 0x12, 2, ssfwriter::Double(1.5));
    m().Text(2, 1, "abc", 0x20);
    m().PrefixedText(4, 1, 0x4C, "bold");
    m().Formula(1, 2, 0x00, 3, 0x0B, ssfwriter::Double(2.25));
    m().Formula(3, 2, 0x21, 0, 0x1A, {'y', 'e', 's'}, {1, 2, 3}, 5);
    m().Blank(2, 3);
    m().Text(3, 3, LongText(200));
    m().Number(4, 3, 0x45, 0, {1, 2, 3});
    m().Raw(7, {9, 9, 9});
    m().Formula(2, 4, 0x13, 1, 0x0B, ssfwriter::Double(-4), {7, 7}, 8);
    for (uint16_t row = 5; row <= 22; row++) {
        for (uint16_t col = 1; col <= 4; col++) {
            if ((row + col) % 3 == 0) continue;  // a gap: an empty cell
            if (col % 2)
                m().Number(col, row, static_cast<uint8_t>(0x10 + col), col,
                           ssfwriter::Double(row * 10.0 + col));
            else
                m().Text(col, row, "r" + std::to_string(row) + "c" +
                                       std::to_string(col));
        }
    }
    m().BlockMarker();
    m().Number(2, 2, 0x13, 1, ssfwriter::Double(9), 1);
    m().Text(1, 3, "after", 0, 1);
    m().End();
    b.Number(1, 9, 0x12, 2, ssfwriter::Double(7));  // past the end: never read
    return m.Done();
}

// Two columns: an empty value, a stored type word 0xFFFF (an error the
// host sees in every run), a cell past the column count and a 129-byte
// text in two chunks.
Sheet CompactSheet(uint8_t version) {
    SheetBuilder b(version, 2);
    Marked m(b);
    m().Number(1, 1, 0x00, 0, {});
    m(true).Raw(0xFFFF, {0, 0});
    m().Text(2, 1, "hello", 0x30);
    m().Number(7, 1, 0x23, 2, ssfwriter::Double(3));
    m().Text(2, 2, LongText(129));
    m().Blank(1, 3);
    m().End();
    return m.Done();
}

// ---- The tap between the module and the fault wrapper -----------------

enum class Phase { Open, Section, Read };

struct Note {
    Phase phase;
    int64_t hostAt;  // the host file's position before the call
    size_t events;   // routine events the host had seen before the call
};

struct Tap {
    HostFile file;  // first: the module's HostFile* is the Tap's address
    FaultFile* fault;
    const MemoryFile* mem;
    const Recorder* rec;
    Phase phase = Phase::Open;
    size_t cap = 0;  // log entries kept
    std::vector<FileCall> log;
    std::vector<Note> notes;
    uint64_t calls = 0;
    // The swept fault: the call index in the log and the events before it.
    FileOp sweptOp = FileOp::Read;
    uint32_t sweptAt = 0;
    int64_t faultIndex = -1;
    size_t faultEvents = 0;
};

Tap* AsTap(HostFile* f) { return reinterpret_cast<Tap*>(f); }

Note Before(const Tap* t) {
    return Note{t->phase, t->mem->position, t->rec->events.size()};
}

int32_t After(Tap* t, const Note& note, FileOp op, int64_t a, int64_t b,
              int32_t result) {
    if (t->sweptAt && t->faultIndex < 0 && op == t->sweptOp &&
        t->fault->calls[static_cast<int>(op)] == t->sweptAt) {
        t->faultIndex = static_cast<int64_t>(t->calls);
        t->faultEvents = note.events;
    }
    if (t->log.size() < t->cap) {
        t->log.push_back(FileCall{op, a, b, result});
        t->notes.push_back(note);
    }
    t->calls++;
    return result;
}

int32_t TapRead(HostFile* f, void* dst, uint32_t count, uint32_t* got) {
    Tap* t = AsTap(f);
    Note note = Before(t);
    HostFile* inner = &t->fault->file;
    int32_t r = inner->Read(inner, dst, count, got);
    return After(t, note, FileOp::Read, count, r == 0 && got ? *got : 0, r);
}

int32_t TapSeek(HostFile* f, int32_t origin, int32_t offset) {
    Tap* t = AsTap(f);
    Note note = Before(t);
    HostFile* inner = &t->fault->file;
    return After(t, note, FileOp::Seek, origin, offset,
                 inner->Seek(inner, origin, offset));
}

int32_t TapTell(HostFile* f, uint32_t* pos) {
    Tap* t = AsTap(f);
    Note note = Before(t);
    HostFile* inner = &t->fault->file;
    int32_t r = inner->Tell(inner, pos);
    return After(t, note, FileOp::Tell, 0, r == 0 && pos ? *pos : 0, r);
}

int32_t TapInfo(HostFile* f, int32_t code, void* data) {
    Tap* t = AsTap(f);
    Note note = Before(t);
    HostFile* inner = &t->fault->file;
    return After(t, note, FileOp::FileInfo, code, 0,
                 inner->FileInfo(inner, code, data));
}

int32_t TapSeek64(HostFile* f, int32_t origin, int64_t offset) {
    Tap* t = AsTap(f);
    Note note = Before(t);
    HostFile* inner = &t->fault->file;
    return After(t, note, FileOp::Seek64, origin, offset,
                 inner->Seek64(inner, origin, offset));
}

int32_t TapTell64(HostFile* f, int64_t* pos) {
    Tap* t = AsTap(f);
    Note note = Before(t);
    HostFile* inner = &t->fault->file;
    int32_t r = inner->Tell64(inner, pos);
    return After(t, note, FileOp::Tell64, 0, r == 0 && pos ? *pos : 0, r);
}

// ---- One run of the whole calling order ---------------------------------

struct Config {
    const char* name;
    Sheet (*make)(uint8_t version);
    uint8_t version;
    bool narrow;       // no Seek64/Tell64: every fill positions in 32 bits
    uint32_t maxRead;  // the host delivers at most this many bytes a Read
};

struct FaultPlan {
    uint32_t at[ssftest::kFileOps] = {};
    bool forever[ssftest::kFileOps] = {};
    void Fail(FileOp op, uint32_t n, bool always) {
        at[static_cast<int>(op)] = n;
        forever[static_cast<int>(op)] = always;
    }
};

struct Outcome {
    int32_t open = -1;
    uint64_t reads = 0;
    bool reachedEnd = false;
    bool budgetExceeded = false;
    bool fileBack = false;  // VwLocalDown handed back the tap
    bool wide = false;      // the host offered Seek64 and Tell64
    int64_t liveBlocks = 0;
    std::vector<Event> events;
    std::vector<FileCall> log;
    std::vector<Note> notes;
    uint64_t calls[ssftest::kFileOps] = {};
    int64_t faultIndex = -1;
    size_t faultEvents = 0;
};

Outcome RunSheet(const Config& cfg, const Sheet& sheet, const FaultPlan& plan,
             size_t logCap, FileOp sweptOp = FileOp::Read,
             uint32_t sweptAt = 0) {
    ssftest::ResetServices();
    ssftest::Services().answerBufferOption = true;
    ssftest::Services().bufferOptionKb = 1;

    MemoryFile mem;
    ssftest::InitMemoryFile(&mem, sheet.bytes.data(), sheet.bytes.size());
    FaultFile fault;
    ssftest::InitFaultFile(&fault, &mem.file, cfg.narrow);
    fault.maxRead = cfg.maxRead;
    for (int i = 0; i < ssftest::kFileOps; i++) {
        fault.failAt[i] = plan.at[i];
        fault.forever[i] = plan.forever[i];
    }

    Recorder rec;
    rec.pauseEvery = kPauseEvery;
    Tap tap;
    tap.file = HostFile{nullptr, TapRead, nullptr, TapSeek, TapTell, TapInfo,
                        nullptr, cfg.narrow ? nullptr : TapSeek64,
                        cfg.narrow ? nullptr : TapTell64};
    tap.fault = &fault;
    tap.mem = &mem;
    tap.rec = &rec;
    tap.cap = logCap;
    tap.sweptOp = sweptOp;
    tap.sweptAt = sweptAt;

    Outcome run;
    run.wide = !cfg.narrow;
    ssftest::SetCurrentRecorder(&rec);
    std::vector<ssfreader::Routine> routines = ssftest::RecorderRoutineList();
    ssfreader::Session session(ssftest::LinkedEntries());
    // A stream the module could not make is still opened: the module
    // answers for a null stream, and the sweep checks that it does.
    session.Start(&tap.file, routines.data(), routines.size(), &rec, &tap);
    if (session.instance() == nullptr) return run;

    FilterInfo info{};
    tap.phase = Phase::Open;
    run.open = session.Open(&info);
    if (run.open == 0) {
        tap.phase = Phase::Section;
        session.Section();
        tap.phase = Phase::Read;
        rec.lastBreak = 0;
        while (rec.lastBreak != SSF_BREAK_END) {
            if (run.reads == kReadBudget) {
                run.budgetExceeded = true;
                break;
            }
            session.Read();
            run.reads++;
        }
        run.reachedEnd = rec.lastBreak == SSF_BREAK_END;
    }
    session.Close();
    run.fileBack = session.fileBack() == &tap.file;
    ssftest::SetCurrentRecorder(nullptr);
    run.liveBlocks = ssftest::Services().liveBlocks;

    run.events = std::move(rec.events);
    run.log = std::move(tap.log);
    run.notes = std::move(tap.notes);
    for (int i = 0; i < ssftest::kFileOps; i++) run.calls[i] = fault.calls[i];
    run.faultIndex = tap.faultIndex;
    run.faultEvents = tap.faultEvents;
    return run;
}

// ---- What every run must show ------------------------------------------

std::string Line(const Event& e) { return ssftest::Describe(e); }

std::vector<std::string> Lines(const std::vector<Event>& events, size_t from = 0) {
    std::vector<std::string> out;
    for (size_t i = from; i < events.size(); i++) out.push_back(Line(events[i]));
    return out;
}

std::string Joined(const std::vector<std::string>& lines, size_t max = 12) {
    std::string s;
    for (size_t i = 0; i < lines.size() && i < max; i++) s += "\n    " + lines[i];
    if (lines.size() > max) s += "\n    ... (" + std::to_string(lines.size()) + " lines)";
    return s;
}

// "" when the run keeps the host's rules, else what it broke.
std::string Invariants(const Outcome& run) {
    if (run.budgetExceeded)
        return "still reading after " + std::to_string(kReadBudget) + " VwStreamRead calls";
    if (!run.fileBack) return "VwLocalDown did not hand back the file";
    if (run.liveBlocks != 0) return "host memory blocks left: " + std::to_string(run.liveBlocks);
    if (run.open != 0 && run.open != 9 && run.open != 14)
        return "VwStreamOpen returned " + std::to_string(run.open);
    if (run.open != 0 && !run.events.empty())
        return "routine events after a refused open";
    if (run.open == 0 && !run.reachedEnd) return "the walk never ended";
    bool textOpen = false;
    for (size_t i = 0; i < run.events.size(); i++) {
        const Event& e = run.events[i];
        std::string at = " at event " + std::to_string(i) + ": " + Line(e);
        if (e.user1 == nullptr || e.user2 == nullptr) return "user values lost" + at;
        if (e.routine == Routine::PutTextMore) {
            if (!textOpen) return "PutTextMore with no text open" + at;
            if (e.args[0] < 1 || e.args[0] > 128) return "chunk size" + at;
        } else if (textOpen) {
            return "a text still open (last more flag 1)" + at;
        }
        if (e.routine == Routine::PutTextCell && (e.args[0] < 0 || e.args[0] > 128))
            return "chunk size" + at;
        if (e.routine == Routine::PutTextCell || e.routine == Routine::PutTextMore)
            textOpen = e.args[1] != 0;
        if (e.routine == Routine::PutBreak) {
            int kind = e.args[0];
            if (kind != 2 && kind != 3 && kind != 4) return "break kind" + at;
            if (kind == 2 && i + 1 != run.events.size())
                return "events after the end notification" + at;
        }
        if (e.routine == Routine::RaiseError && e.args[0] != 31) return "error code" + at;
    }
    if (textOpen) return "the last text ended with more flag 1";
    if (run.open == 0 &&
        (run.events.empty() || run.events.back().routine != Routine::PutBreak ||
         run.events.back().args[0] != SSF_BREAK_END))
        return "the walk did not end with PutBreak 2";
    return "";
}

bool SameCall(const FileCall& x, const FileCall& y) {
    return x.op == y.op && x.a == y.a && x.b == y.b && x.result == y.result;
}

// Where the failing call stands in the stream's work.
enum class Kind {
    Fill,        // a Read, or the re-seek of a fill: the fill fails
    FillTell,    // the Tell/Tell64 of a fill: not seen by the module
    Info,        // FileInfo of a fill: 32-bit positioning for that fill
    Measure,     // the Seek from the end or its Tell in VwStreamOpen
    Reload,      // a StreamSeek that leaves the buffer
};

bool IsTell(FileOp op) { return op == FileOp::Tell || op == FileOp::Tell64; }

Kind Classify(const std::vector<FileCall>& log, size_t i) {
    const FileCall& c = log[i];
    switch (c.op) {
    case FileOp::Read: return Kind::Fill;
    case FileOp::FileInfo: return Kind::Info;
    case FileOp::Seek:
    case FileOp::Seek64:
        if (c.a == 2) return Kind::Measure;
        if (i >= 2 && IsTell(log[i - 1].op) && log[i - 2].op == FileOp::FileInfo)
            return Kind::Fill;
        return Kind::Reload;
    case FileOp::Tell:
    case FileOp::Tell64:
        if (i >= 1 && log[i - 1].op == FileOp::Seek && log[i - 1].a == 2)
            return Kind::Measure;
        return Kind::FillTell;
    }
    return Kind::Reload;
}

// Where a failed fill would have begun.
int64_t FillOffset(const Outcome& run, size_t i) {
    const FileCall& c = run.log[i];
    return c.op == FileOp::Read ? run.notes[i].hostAt : c.b;
}

bool InHeader(const std::vector<uint32_t>& headers, int64_t offset, int64_t span) {
    for (uint32_t h : headers)
        if (offset >= h && offset < h + span) return true;
    return false;
}

// A failing Tell writes nothing: the fill must re-seek (with the same
// width) to where the stream stands before it reads.
std::string TellFailuresReseek(const Outcome& run) {
    for (size_t i = 0; i + 1 < run.log.size(); i++) {
        const FileCall& c = run.log[i];
        if (!IsTell(c.op) || c.result == 0 || Classify(run.log, i) != Kind::FillTell) continue;
        const FileCall& next = run.log[i + 1];
        FileOp seek = c.op == FileOp::Tell ? FileOp::Seek : FileOp::Seek64;
        if (next.op != seek || next.a != 0 || next.b != run.notes[i].hostAt)
            return "after failed call " + std::to_string(i) + " (" +
                   ssftest::DescribeCall(c) + ") came " + ssftest::DescribeCall(next) +
                   ", not a re-seek to " + std::to_string(run.notes[i].hostAt);
    }
    return "";
}

// Nothing is cached: a refused FileInfo makes that one fill use the
// 32-bit Tell, and the next fill asks again.
std::string InfoFailureNarrowsOneFill(const Outcome& run, size_t i, bool forever) {
    if (i + 1 >= run.log.size() || !run.wide) return "";
    if (run.log[i + 1].op != FileOp::Tell)
        return "the fill after a refused FileInfo used " +
               std::string(ssftest::FileOpName(run.log[i + 1].op));
    if (forever) return "";
    for (size_t j = i + 1; j + 1 < run.log.size(); j++) {
        if (run.log[j].op != FileOp::FileInfo) continue;
        if (run.log[j + 1].op != FileOp::Tell64)
            return "the fill after the next FileInfo stayed on 32-bit positioning";
        break;
    }
    return "";
}

// ---- The sweep -------------------------------------------------------

struct Scenario {
    const char* name;
    FileOp op;
    // A fault in place for the whole run, reference included: a Tell that
    // always fails leaves the host behind and makes every fill re-seek.
    bool base = false;
    FileOp baseOp = FileOp::Read;
    uint32_t baseAt = 0;
};

struct Param {
    Config config;
    Scenario scenario;
};

// gtest prints a parameter in test listings and failures: by its names.
void PrintTo(const Param& p, std::ostream* os) {
    *os << p.config.name << "/" << p.scenario.name;
}

class EveryHostCall : public ::testing::TestWithParam<Param> {};

TEST_P(EveryHostCall, FailingAtEachIndexKeepsTheHostsRules) {
    const Config& cfg = GetParam().config;
    const Scenario& sc = GetParam().scenario;
    Sheet sheet = cfg.make(cfg.version);
    if (cfg.make == MixedSheet) {
        ASSERT_GT(sheet.bytes.size(), 1024u);  // the 1 KB buffer is refilled
    }

    FaultPlan basePlan;
    if (sc.base) basePlan.Fail(sc.baseOp, sc.baseAt, true);
    Outcome ref = RunSheet(cfg, sheet, basePlan, SIZE_MAX);
    ASSERT_EQ(Invariants(ref), "");
    ASSERT_EQ(ref.open, 0);
    std::vector<std::string> refLines = Lines(ref.events);
    uint32_t count = static_cast<uint32_t>(ref.calls[static_cast<int>(sc.op)]);
    size_t cap = ref.log.size() + 64;

    int failures = 0;
    uint64_t longest = 0;
    uint32_t runs = 0, longWalks = 0;
    for (int forever = 0; forever < 2 && failures < 8; forever++) {
        for (uint32_t n = 1; n <= count && failures < 8; n++) {
            FaultPlan plan = basePlan;
            plan.Fail(sc.op, n, forever);
            Outcome run = RunSheet(cfg, sheet, plan, cap, sc.op, n);
            runs++;
            if (run.reads > longest) longest = run.reads;
            if (run.reads > 10 * ref.reads + 10) longWalks++;

            std::string where = std::string(ssftest::FileOpName(sc.op)) + " call " +
                                std::to_string(n) + (forever ? " and on" : " once");
            auto fail = [&](const std::string& what) {
                failures++;
                ADD_FAILURE() << where << ": " << what << "\n  events after the fault:"
                              << Joined(Lines(run.events, run.faultEvents));
            };
            std::string broken = Invariants(run);
            if (!broken.empty()) {
                fail(broken);
                continue;
            }
            if (run.faultIndex < 0) {
                fail("the planned call never came");
                continue;
            }
            size_t fi = static_cast<size_t>(run.faultIndex);
            bool samePrefix = fi <= ref.log.size() && run.faultEvents <= ref.events.size();
            for (size_t i = 0; samePrefix && i < fi; i++)
                samePrefix = SameCall(run.log[i], ref.log[i]);
            for (size_t i = 0; samePrefix && i < run.faultEvents; i++)
                samePrefix = Line(run.events[i]) == refLines[i];
            if (!samePrefix) {
                fail("host calls before the fault differ from the fault-free run");
                continue;
            }

            // The events after the fault, as the fault-free run had them.
            auto sameTail = [&] {
                if (run.open != ref.open || run.events.size() != ref.events.size()) return false;
                for (size_t i = run.faultEvents; i < run.events.size(); i++)
                    if (Line(run.events[i]) != refLines[i]) return false;
                return true;
            };
            Phase phase = run.notes[fi].phase;
            switch (Classify(run.log, fi)) {
            case Kind::Fill: {
                int64_t at = FillOffset(run, fi);
                if (phase == Phase::Read && InHeader(sheet.walkHeaders, at, 4)) {
                    // The header read sees -1: error 31, then the end.
                    if (Lines(run.events, run.faultEvents) !=
                        std::vector<std::string>{"RaiseError 31", "PutBreak 2"})
                        fail("a fill for a record header at " + std::to_string(at) +
                             " failed; expected RaiseError 31, PutBreak 2");
                } else if (phase == Phase::Open && InHeader(sheet.headers, at, 2)) {
                    if (run.open != 9)
                        fail("the pre-scan's type word at " + std::to_string(at) +
                             " failed; open gave " + std::to_string(run.open));
                } else if (phase == Phase::Open && at >= 3 && at <= 5) {
                    if (run.open != 14)
                        fail("the header size or version read failed; open gave " +
                             std::to_string(run.open));
                } else if (phase == Phase::Read && forever) {
                    size_t k = run.events.size();
                    if (k < 2 || Line(run.events[k - 2]) != "RaiseError 31")
                        fail("every fill fails from here: the walk must end at the next "
                             "header with RaiseError 31, PutBreak 2");
                }
                break;
            }
            case Kind::FillTell: {
                if (!sameTail())
                    fail("a failed Tell in a fill changed what the host received");
                std::string why = TellFailuresReseek(run);
                if (!why.empty()) fail(why);
                break;
            }
            case Kind::Info: {
                if (!sameTail())
                    fail("a refused FileInfo changed what the host received");
                std::string why = InfoFailureNarrowsOneFill(run, fi, forever);
                if (!why.empty()) fail(why);
                break;
            }
            case Kind::Measure:
                // Measured as 0, the first size test gives 9; unless no
                // fill can be placed either, and the version reads as -1.
                if (run.open != 9 && !(forever && cfg.narrow && run.open == 14))
                    fail("measuring the file failed; open gave " + std::to_string(run.open));
                break;
            case Kind::Reload:
                // The next fill finds the host elsewhere and seeks again;
                // when that seek can fail too, only the rules above hold.
                if ((!forever || !cfg.narrow) && !sameTail())
                    fail("a failed seek out of the buffer changed what the host received");
                break;
            }
        }
    }
    std::printf("[ sweep    ] %s/%s: %u calls of the kind, %u faulty runs, "
                "%zu host calls and %zu events fault-free, longest run %llu reads, %u runs past 10 times the reads\n",
                cfg.name, sc.name, count, runs, ref.log.size(), ref.events.size(),
                static_cast<unsigned long long>(longest), longWalks);
}

const Config kConfigs[] = {
    {"MixedLateWide3", MixedSheet, 50, false, 3},
    {"MixedEarlyNarrow3", MixedSheet, 48, true, 3},
    {"MixedLateNarrowWhole", MixedSheet, 178, true, 0},
    {"MixedEarlyWideWhole", MixedSheet, 49, false, 0},
    {"CompactLateWide3", CompactSheet, 80, false, 3},
    {"CompactEarlyNarrow3", CompactSheet, 48, true, 3},
};

const Scenario kScenarios[] = {
    {"Read", FileOp::Read},
    {"Seek", FileOp::Seek},
    {"Tell", FileOp::Tell},
    {"FileInfo", FileOp::FileInfo},
    {"Tell64", FileOp::Tell64},
    {"Seek64", FileOp::Seek64},
    // The host left behind at every fill: the re-seek itself fails.
    {"SeekWhileTellFails", FileOp::Seek, true, FileOp::Tell, 2},
    {"Seek64WhileTell64Fails", FileOp::Seek64, true, FileOp::Tell64, 1},
};

std::vector<Param> AllParams() {
    std::vector<Param> out;
    for (const Config& c : kConfigs)
        for (const Scenario& s : kScenarios) {
            bool wideOnly = s.op == FileOp::Tell64 || s.op == FileOp::Seek64;
            if (wideOnly && c.narrow) continue;  // never called
            // A failing re-seek is a failing fill, as a failing Read is:
            // the long sheets read three bytes a call sweep that already.
            if (s.base && c.make == MixedSheet && c.maxRead != 0) continue;
            out.push_back(Param{c, s});
        }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Sheets, EveryHostCall, ::testing::ValuesIn(AllParams()),
                         [](const ::testing::TestParamInfo<Param>& info) {
                             return std::string(info.param.config.name) + "_" +
                                    info.param.scenario.name;
                         });

// ---- Single faults whose effect is known exactly -------------------------

// The first fill of the walk reads the first record's header: failing it
// gives the host error 31 and the end, with nothing before but the
// section and the column range.
TEST(HostFileFault, FailedHeaderFillEndsTheWalkAtOnce) {
    Sheet sheet = MixedSheet(50);
    Config cfg{"", MixedSheet, 50, false, 0};
    Outcome ref = RunSheet(cfg, sheet, FaultPlan{}, SIZE_MAX);
    ASSERT_EQ(ref.open, 0);
    // Reads of the fault-free run: the pre-scan's, then the walk's first.
    uint32_t firstWalkRead = 0;
    for (size_t i = 0; i < ref.log.size(); i++)
        if (ref.log[i].op == FileOp::Read) {
            firstWalkRead++;
            if (ref.notes[i].phase == Phase::Read) break;
        }
    for (bool forever : {false, true}) {
        FaultPlan plan;
        plan.Fail(FileOp::Read, firstWalkRead, forever);
        Outcome run = RunSheet(cfg, sheet, plan, SIZE_MAX);
        ASSERT_EQ(run.open, 0);
        std::vector<std::string> lines = Lines(run.events);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines.front(), "SectionStart 1 0 0");
        std::vector<std::string> last(lines.end() - 3, lines.end());
        EXPECT_EQ(last, (std::vector<std::string>{"GetHostInfo 1", "RaiseError 31", "PutBreak 2"}))
            << Joined(lines, 20);
        EXPECT_EQ(run.reads, 1u);
    }
}

// A fill that fails inside a text consumes nothing: the text keeps its
// count, the failed byte is delivered as 0xFF, and the next read asks the
// host again at the same offset.
TEST(HostFileFault, FailedFillInsideTextDeliversFFAndRetriesThere) {
    SheetBuilder b(50, 1);
    b.Text(1, 1, "abcdef").End();
    Sheet sheet{b.Data(), {}, {}};
    Config cfg{"", nullptr, 50, false, 2};
    // Header 35..38, address 39..42, align 43, gap 44..48, length 49, text
    // from 50: two-byte host reads begin at 35, 37, ... so one begins at
    // 51, the text's second byte.
    Outcome ref = RunSheet(cfg, sheet, FaultPlan{}, SIZE_MAX);
    ASSERT_EQ(ref.open, 0);
    uint32_t nth = 0, reads = 0;
    for (size_t i = 0; i < ref.log.size(); i++)
        if (ref.log[i].op == FileOp::Read) {
            reads++;
            if (ref.notes[i].phase == Phase::Read && ref.notes[i].hostAt == 51) {
                nth = reads;
                break;
            }
        }
    ASSERT_NE(nth, 0u);
    FaultPlan plan;
    plan.Fail(FileOp::Read, nth, false);
    Outcome run = RunSheet(cfg, sheet, plan, SIZE_MAX);
    EXPECT_EQ(Invariants(run), "");
    std::vector<std::string> lines = Lines(run.events);
    std::vector<std::string> texts;
    for (const std::string& line : lines)
        if (line.rfind("PutText", 0) == 0) texts.push_back(line);
    // "a", 0xFF for the failed byte, then "bcde": still six bytes.
    EXPECT_EQ(texts, std::vector<std::string>{"PutTextCell align=1 attr=0 n=6 more=0 \"a\\xFFbcde\""})
        << Joined(lines, 40);
}

}  // namespace
