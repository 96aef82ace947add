// What the answers of the per-file endpoints (rows, cell, find) share: a
// read that failed answered as an error, a read that delivered ended with
// what the walk learnt (revision, row count, damage), and the refusals
// that name the sheet's own cells.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "document.h"
#include "json.h"

namespace ssfview {

// How the answers show cells: the text encoding and the currency symbol.
struct CellStyle {
    ssfreader::TextEncoding encoding;
    std::string currency;
};

// The per-file reads, over any transport: ssfview's routes and the
// page's engine without a server (web/) both answer through them.
void AnswerRows(const httplib::Request& req, httplib::Response& res, Document& d,
                const CellStyle& style);
void AnswerCell(const httplib::Request& req, httplib::Response& res, Document& d,
                const CellStyle& style);
void AnswerFind(const httplib::Request& req, httplib::Response& res, Document& d,
                const CellStyle& style);

// The sheet's columns as requests count them (at least 1).
uint16_t SheetColumns(const Document& d);

// A read that delivered nothing worth showing gets an error answer:
// 503 when every reader stayed busy, 500 when the file or the module
// failed.  A limit or damage still shows what was read: false then.
bool SentReadFailure(httplib::Response& res, const WindowOutcome& outcome);

// Ends a read's object with what the read learnt, and sends body.
void SendRead(httplib::Response& res, const Document& d, const WindowOutcome& outcome,
              std::chrono::steady_clock::time_point begun, JsonWriter* json,
              const std::string& body);

// The answer of a request during which the file changed.
void SendFileChanged(httplib::Response& res, const Document& d);

// A refusal of a bad cell reference in parameter name, naming the
// sheet's cells.
std::string RefHelp(const Document& d, const char* name);

}  // namespace ssfview
