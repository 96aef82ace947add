// The engine's interface to JavaScript: the reader library and the
// converter over files the page put into the engine's in-memory file
// system, answered as JSON text.
//
// The page writes each opened file into a directory of its own and asks
// by the path relative to it, so that every message names the file as
// ssfcat would name it given the same name in its working directory.
// Every answer is a NUL-terminated string owned by the engine and valid
// until the next call.
#include <emscripten/emscripten.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "ssf/convert.h"
#include "ssf/json.h"
#include "ssf/reader.h"
#include "ssf/services.h"
#include "ssf/session.h"
#include "output_device.h"

namespace {

using ssfconvert::ConvertOptions;

std::string answer;  // the last answer handed out

using ssfconvert::JsonWriter;

void WriteResult(const ssfreader::Result& r, JsonWriter& json) {
    json.Key("status").String(ssfreader::StatusName(r.status));
    json.Key("exitCode").Int(r.exitCode());
    json.Key("message").String(r.message);
}

// One "key=value" line of the options the page may set, the names of
// ssfcat's options.  False for a key or value that means nothing.
bool SetOption(std::string_view key, std::string_view value, ConvertOptions* o) {
    const bool on = value == "1";
    if (key == "format") {
        std::optional<ssfconvert::Format> f = ssfconvert::ParseFormat(value);
        if (!f || ssfconvert::WritesToPath(*f)) return false;
        o->format = *f;
    } else if (key == "encoding") {
        std::optional<ssfreader::TextEncoding> e = ssfreader::ParseEncoding(value);
        if (!e) return false;
        o->encoding = *e;
    } else if (key == "columns") {
        return ssfreader::ParseColumnRange(value, &o->read.columns);
    } else if (key == "rows") {
        return ssfconvert::ParseRowRange(value, &o->rows);
    } else if (key == "max-cells") {
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(),
                                            o->read.limits.maxCells);
        return error == std::errc() && end == value.data() + value.size();
    } else if (key == "header") {
        o->letterRow = on;
    } else if (key == "crlf") {
        o->crlf = on;
    } else if (key == "salvage") {
        o->read.salvage = on;
    } else if (key == "formula-guard") {
        o->formulaGuard = on;
    } else if (key == "trim") {
        o->trim = on;
    } else if (key == "lossless") {
        o->lossless = on;
    } else {
        return false;
    }
    return true;
}

bool ParseOptions(std::string_view text, ConvertOptions* o, std::string* bad) {
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty()) continue;
        size_t eq = line.find('=');
        std::string_view key = line.substr(0, eq);
        std::string_view value = eq == std::string_view::npos ? "1" : line.substr(eq + 1);
        if (!SetOption(key, value, o)) {
            *bad = std::string(line);
            return false;
        }
    }
    return true;
}

// Makes the output device (once): a character device, which the
// converter writes in place (the engine's file system would hold the
// whole output, and a read of it another copy).  Each write becomes a
// Blob at once, which copies it out of the heap to the browser's blob
// storage (a copy in JavaScript would wait for the collector).  The
// engine's takeOutput() hands over what was written since the last
// take, as one Blob of those; outputDevice names the device.
EM_JS(void, MakeOutputDevice, (const char* path), {
  const name = UTF8ToString(path);
  if (Module.outputDevice === name) return;
  let blobs = [];
  if (!FS.createDevice.major) FS.createDevice.major = 64;
  const device = FS.makedev(FS.createDevice.major++, 0);
  FS.registerDevice(device, {
    open(stream) { stream.seekable = false; },
    close() {},
    read() { return 0; },
    write(stream, buffer, offset, length) {
      blobs.push(new Blob([buffer.subarray(offset, offset + length)]));
      return length;
    },
  });
  FS.mkdev(name, device);
  Module.outputDevice = name;
  Module.takeOutput = () => {
    const blob = new Blob(blobs);
    blobs = [];
    return blob;
  };
});

const char* Answer(std::string text) {
    answer = std::move(text);
    return answer.c_str();
}

const char* UsageAnswer(const std::string& bad) {
    std::string out;
    JsonWriter json(&out);
    json.BeginObject();
    WriteResult(ssfreader::Result{ssfreader::Status::Usage, "unknown option: " + bad}, json);
    json.EndObject();
    return Answer(std::move(out));
}

// The bytes of a file held in the engine's memory, as the module reads a
// HostFile, for ssf_walk: the walk then costs the module's work alone.
struct HeldFile {
    HostFile file;  // first: the module's HostFile* is this struct's address
    std::vector<uint8_t> bytes;
    int64_t position = 0;
};

HeldFile* Held(HostFile* file) { return reinterpret_cast<HeldFile*>(file); }

int32_t HeldSeek64(HostFile* file, int32_t origin, int64_t offset) {
    HeldFile* f = Held(file);
    int64_t base = origin == 0 ? 0 : origin == 1 ? f->position : static_cast<int64_t>(f->bytes.size());
    if (origin < 0 || origin > 2 || base + offset < 0) return 1;
    f->position = base + offset;
    return 0;
}

void InitHeldFile(HeldFile* f) {
    f->file.Read = [](HostFile* file, void* dst, uint32_t count, uint32_t* got) -> int32_t {
        HeldFile* h = Held(file);
        const uint64_t at = static_cast<uint64_t>(h->position);
        const uint64_t n = at < h->bytes.size() ? std::min<uint64_t>(count, h->bytes.size() - at) : 0;
        if (n) std::memcpy(dst, h->bytes.data() + at, n);
        h->position += static_cast<int64_t>(n);
        *got = static_cast<uint32_t>(n);
        return 0;
    };
    f->file.Seek = [](HostFile* file, int32_t origin, int32_t offset) {
        return HeldSeek64(file, origin, offset);
    };
    f->file.Seek64 = HeldSeek64;
    f->file.Tell = [](HostFile* file, uint32_t* pos) -> int32_t {
        if (Held(file)->position > int64_t{UINT32_MAX}) return 1;
        *pos = static_cast<uint32_t>(Held(file)->position);
        return 0;
    };
    f->file.Tell64 = [](HostFile* file, int64_t* pos) -> int32_t {
        *pos = Held(file)->position;
        return 0;
    };
    f->file.FileInfo = [](HostFile*, int32_t, void*) -> int32_t { return 1; };
}

}  // namespace

extern "C" {

// Enters the directory the page's paths are relative to, and makes the
// output device.
EMSCRIPTEN_KEEPALIVE int ssf_enter(const char* directory) {
    MakeOutputDevice(ssfweb::kOutputDevice);
    return chdir(directory) == 0 ? 0 : 1;
}

// Opens path and describes it: the result, the layout version, the
// columns and the size.
EMSCRIPTEN_KEEPALIVE const char* ssf_describe(const char* path, const char* options) {
    ConvertOptions o;
    std::string bad;
    if (!ParseOptions(options, &o, &bad)) return UsageAnswer(bad);
    ssfreader::Reader reader;
    ssfreader::Result r = reader.Open(path, o.read);
    std::string out;
    JsonWriter json(&out);
    json.BeginObject();
    WriteResult(r, json);
    if (r) {
        const ssfreader::Sheet& sheet = reader.sheet();
        json.Key("version").Uint(sheet.version);
        json.Key("fileSize").Uint(sheet.fileSize);
        json.Key("salvaged").Bool(reader.salvaged());
        json.Key("columns").BeginArray();
        for (const ssfreader::Column& c : sheet.columns)
            json.BeginObject().Key("name").String(c.name).Key("width").Uint(c.width).EndObject();
        json.EndArray();
    }
    json.EndObject();
    return Answer(std::move(out));
}

// Walks path whole without output and describes it, as ssfcat --info
// --format jsonl does.
EMSCRIPTEN_KEEPALIVE const char* ssf_info(const char* path, const char* options) {
    ConvertOptions o;
    std::string bad;
    if (!ParseOptions(options, &o, &bad)) return UsageAnswer(bad);
    std::string out;
    ssfconvert::AppendSummaryJson(ssfconvert::DescribeFile(path, o.read), &out);
    return Answer(std::move(out));
}

// Converts inPath to outPath in a byte format, as ssfcat does; options
// are "key=value" lines.  The answer says whether the output is kept
// (an output device's bytes are written all the same).
EMSCRIPTEN_KEEPALIVE const char* ssf_convert(const char* inPath, const char* outPath,
                                             const char* options) {
    ConvertOptions o;
    std::string bad;
    if (!ParseOptions(options, &o, &bad)) return UsageAnswer(bad);
    ssfconvert::ConvertReport report = ssfconvert::ConvertFile(inPath, outPath, o);
    std::string out;
    JsonWriter json(&out);
    json.BeginObject();
    WriteResult(report.result, json);
    json.Key("kept").Bool(report.kept);
    json.Key("bytes").Uint(report.bytes);
    json.Key("cells").Uint(report.stats.cells);
    json.Key("rows").Uint(report.stats.rows);
    json.EndObject();
    return Answer(std::move(out));
}

// Walks path's grid runs times with no host routine installed (the null
// host, as the native benchmarks walk), the file held in memory, a read
// buffer of bufferKb KiB (0: the module's own), and each open's pre-scan
// untimed: the module's own speed in this build, for the benchmarks.
// Answers the milliseconds of each walk and whether every walk reached
// the end record.
EMSCRIPTEN_KEEPALIVE const char* ssf_walk(const char* path, int runs, unsigned bufferKb) {
    std::shared_ptr<ssfreader::Module> module;
    ssfreader::Result loaded = ssfreader::Module::Load("", &module);
    HeldFile file{};
    InitHeldFile(&file);
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    file.bytes.resize(in ? static_cast<size_t>(in.tellg()) : 0);
    in.seekg(0).read(reinterpret_cast<char*>(file.bytes.data()), static_cast<std::streamsize>(file.bytes.size()));
    std::string out;
    JsonWriter json(&out);
    json.BeginObject();
    bool atEnd = loaded && in.good();
    json.Key("walkMs").BeginArray();
    for (int i = 0; i < runs && atEnd; ++i) {
        ssfreader::Session session(module->entries());
        file.position = 0;
        SsfServicesSetBufferKb(bufferKb);
        atEnd = session.Start(&file.file, nullptr, 0, nullptr, nullptr);
        SsfServicesSetBufferKb(0);
        atEnd = atEnd && session.Open() == SSF_OPEN_ACCEPTED;
        const double start = emscripten_get_now();
        if (atEnd) session.Read();
        json.Double(emscripten_get_now() - start);
        int32_t offset = -1;
        uint8_t area[SSF_SAVE_AREA_SIZE];
        session.Tell(&offset, area);
        atEnd = atEnd && static_cast<size_t>(offset) == file.bytes.size();
    }
    json.EndArray().Key("atEnd").Bool(atEnd).EndObject();
    return Answer(std::move(out));
}

}  // extern "C"
