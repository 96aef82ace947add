// What the ssfcat tests share: a temporary directory for the files the
// builder writes, and ssfcat run as a user runs it (the built binary, no
// shell, the module found the way an installed tool finds it).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/builder.h"
#include "support/run_tool.h"

namespace ssftest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string PathOf(const std::string& name) const { return path_ + "/" + name; }
    // Writes the bytes as name and returns its path.
    std::string Write(const std::string& name, const ssfhost::Bytes& bytes) const;
    std::string Write(const std::string& name, const std::string& bytes) const;
    // The file's bytes; empty when it does not exist.
    std::string Read(const std::string& name) const;
    // The names in the directory, sorted.
    std::vector<std::string> List() const;

private:
    std::string path_;
};

// ssfcat with args; SSF_FILTER_MODULE is removed from its environment
// unless options set it.
ToolRun RunCat(const std::vector<std::string>& args, ToolOptions options = {});

// A late-layout sheet of `columns` columns, each 12 wide.
ssfhost::SheetBuilder Sheet(uint16_t columns);

// The bytes of a file as a string, for ToolOptions::input.
std::string AsString(const ssfhost::Bytes& bytes);

}  // namespace ssftest
