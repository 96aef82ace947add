// The showcase sample: an expense report small enough to read as a table
// and varied enough to show every kind of cell a reader meets.  Its bytes
// are fixed: samples/showcase.ssf is this sheet, and a test checks that
// the two stay equal.
#include "sheets.h"

namespace ssfgen {
namespace {

using ssfwriter::Bytes;
using ssfwriter::Double;
using ssfwriter::SheetBuilder;

// Format types, alignment nibbles and text attribute flags as files hold
// them.
using namespace ssf::format;

// Result-kind bytes of the formula cells.
constexpr uint8_t kNumberResult = 0x00;
using ssfwriter::kTextResult;

const Bytes kProduct = {0x03, 0x02, 0x02, 0x03, 0x05};  // formula bytes
const Bytes kSum = {0x12, 0x04, 0x05, 0x04, 0x08};

struct Item {
    const char* name;
    double quantity;
    double price;
    double amount;  // quantity x price, as the formula stored it
    double tax;
    const char* note;  // null: the cell is left empty
    uint8_t noteFlags;
};

// Names with a comma, quotes and a letter above 0x7F; a negative line.
constexpr Item kItems[] = {
    {"Paper, A4, 500 sheets", 12, 4.85, 58.2, 0.19,
     "Price includes delivery", kAttributeItalic},
    {"Ballpoint pens \"blue\"", 40, 0.35, 14.0, 0.19, nullptr, 0},
    {"Filters for the caf\x82", 2, 18.9, 37.8, 0.07,
     "Backordered, ships in July", 0},
    {"Returned toner", -1, 64.5, -64.5, 0.19, "Credit note 2024-117", 0},
};

constexpr const char* kLongNote =
    "Notes: prices are per unit and exclude tax. The toner cartridge was "
    "returned unopened and credited in full; orders above the budget need "
    "the office manager's approval.";

void Heading(SheetBuilder& b) {
    b.Widths({26, 6, 11, 11, 7, 28});
    b.PrefixedText(1, 1, kAttributeBold | kAttributeUnderline,
                   "Office supplies, second quarter 2024");
    b.Text(1, 2, "Prepared on")
        .Number(3, 2, kAlignCenter | kFormatDate, 0, Double(DayNumber(2024, 6, 28)))
        .Number(4, 2, kFormatTime, 0, Double((16 * 60 + 45) / 1440.0));
    // Row 3 holds nothing: an empty row.
    const char* titles[] = {"Item", "Qty", "Unit price", "Amount", "Tax"};
    for (uint16_t c = 1; c <= 5; ++c)
        b.PrefixedText(c, 4, kAttributeBold, titles[c - 1], c == 1 ? 0 : kAlignRight);
    b.PrefixedText(6, 4, kAttributeBold, "Note", kAlignCenter);
}

void Items(SheetBuilder& b) {
    uint16_t row = 5;
    for (const Item& item : kItems) {
        b.Text(1, row, item.name)
            .Number(2, row, kFormatSheetDefault, 0, Double(item.quantity))
            .Number(3, row, kFormatCurrency, 2, Double(item.price))
            .Formula(4, row, kFormatCurrency, 2, kNumberResult, Double(item.amount),
                     kProduct)
            .Number(5, row, kFormatGroupedPercent, 1, Double(item.tax));
        if (item.note != nullptr && item.noteFlags != 0)
            b.PrefixedText(6, row, item.noteFlags, item.note);
        else if (item.note != nullptr)
            b.Text(6, row, item.note);
        ++row;
    }
}

void Totals(SheetBuilder& b) {
    const std::string verdict = "Within budget";
    b.PrefixedText(1, 9, kAttributeBold, "Total")
        .Formula(2, 9, kFormatGeneral, 0, kNumberResult, Double(53), kSum)
        .Formula(4, 9, kFormatCurrency, 2, kNumberResult, Double(45.5), kSum)
        .Formula(6, 9, kFormatSheetDefault, 0, kTextResult,
                 Bytes(verdict.begin(), verdict.end()), kSum);
    b.Text(1, 10, "Budget")
        .Blank(2, 10)
        .Number(4, 10, kFormatGrouped, 2, Double(1500));
    b.Text(1, 11, "Exchange rate EUR").Number(3, 11, kFormatFixed, 4, Double(0.9231));
    b.Text(1, 12, "Sheets printed this year")
        .Number(2, 12, kFormatGrouped, 0, Double(12480));
    b.Text(1, 13, kLongNote);
}

}  // namespace

bool WriteShowcase(Sink* sink) {
    SheetBuilder b(50, 6);
    Heading(b);
    Items(b);
    Totals(b);
    b.End();
    return sink->Write(b.Data());
}

}  // namespace ssfgen
