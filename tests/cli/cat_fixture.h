// What the ssfcat tests share: ssfcat run as a user runs it (the built
// binary, no shell, the module found the way an installed tool finds
// it), on files the builder writes into a TempDir.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ssf/writer.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace ssftest {

// ssfcat with args; SSF_FILTER_MODULE is removed from its environment
// unless options set it.
ToolRun RunCat(const std::vector<std::string>& args, ToolOptions options = {});

// A late-layout sheet of `columns` columns, each 12 wide.
ssfwriter::SheetBuilder Sheet(uint16_t columns);

// The bytes of a file as a string, for files and ToolOptions::input.
std::string AsString(const ssfwriter::Bytes& bytes);

// The file's SHA-256 as sha256sum prints it.
std::string Sha256Of(const std::string& path);

}  // namespace ssftest
