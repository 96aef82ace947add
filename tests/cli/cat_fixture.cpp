#include "cli/cat_fixture.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace ssftest {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ssfcat-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
    std::string path = PathOf(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string TempDir::Write(const std::string& name, const ssfhost::Bytes& bytes) const {
    return Write(name, AsString(bytes));
}

std::string TempDir::Read(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> TempDir::List() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

ToolRun RunCat(const std::vector<std::string>& args, ToolOptions options) {
    bool setsModule = std::any_of(options.setEnv.begin(), options.setEnv.end(),
                                  [](const auto& e) { return e.first == "SSF_FILTER_MODULE"; });
    if (!setsModule) options.unsetEnv.push_back("SSF_FILTER_MODULE");
    ToolRun run = RunTool(SSFCAT, args, options);
    EXPECT_EQ(run.failure, "");
    EXPECT_FALSE(run.timedOut);
    return run;
}

ssfhost::SheetBuilder Sheet(uint16_t columns) {
    ssfhost::SheetBuilder b(50, columns);
    b.Widths(ssfhost::Bytes(columns, 12));
    return b;
}

std::string AsString(const ssfhost::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace ssftest
