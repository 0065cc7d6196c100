/*
 * Turns counter records into rendered text blocks for the printer. The record functions render a
 * heading and a block of header lines, then append the separately rendered block of each operation
 * type. The file keeps no state between calls, and null records give an empty string, so callers
 * can join results without checking.
 */
#include "reports/report_texts.h"

#include "fiscal/amount.h"
#include "printing/cp866.h"
#include "printing/print_form.h"
#include "printing/text_style.h"
#include "tables/section.h"

namespace fr {
namespace {

// Operation names and section-line labels by operation type.
constexpr const char* kOperationNames[kOperationTypes] = {
    "ПРОДАЖ",
    "ПОКУПОК",
    "ВОЗВРАТОВ ПРОДАЖ",
    "ВОЗВРАТОВ ПОКУПОК",
};

// The cast is to a signed type, so a sum keeps its value only below 2^63 kopecks.
std::string sumText(uint64_t kopecks) {
  return Amount::kopecks(static_cast<int64_t>(kopecks)).toText();
}

// A heading is a form of its own because it is centred, while the lines under it use the ordinary
// style.
std::string heading(const char* utf8) {
  return PrintForm(cp866(utf8), TextStyle::of(1, TextStyle::kCentre)).render(false);
}

PrintForm linesForm() {
  PrintForm form;
  form.setStyle(TextStyle::of(1, TextStyle::kOrdinary));
  return form;
}

// Deposits, withdrawals and receipts, shared by both kinds of record.
void addHeaderLines(const CounterHeader& h, PrintForm* form) {
  form->addLine(cp866("ВНЕСЕНИЙ ") + std::to_string(h.depositsCount()) + cp866("\tНА ") +
                sumText(h.depositsSum()));
  form->addLine(cp866("ВЫПЛАТ ") + std::to_string(h.withdrawalsCount()) + cp866("\tНА ") +
                sumText(h.withdrawalsSum()));
  form->addLine(cp866("ВСЕГО ЧЕКОВ\t") + std::to_string(h.receiptsCount()));
}

std::string shiftsLine(const CounterHeader& h) {
  return cp866("СМЕН\t") + std::to_string(h.shiftNumber());
}

// The count line of a block, and its payment lines when it has a count.
void addBlockLines(const GrossOperationCounters& b, PrintForm* form) {
  // The type comes from the record itself, not from the caller's loop. A value outside 0..3 prints
  // without a name instead of indexing past the table.
  std::string name = b.type() < kOperationTypes ? cp866(kOperationNames[b.type()]) : "";
  form->addLine(name + " " + std::to_string(b.count()) + cp866("\tНА ") + sumText(b.total()));
  if (b.count() == 0) return;
  form->addLine(cp866("НАЛИЧНЫМИ\t") + sumText(b.cash()));
  form->addLine(cp866("БЕЗНАЛИЧНЫМИ\t") + sumText(b.nonCash()));
}

}  // namespace

std::string countersText(const Counters* counters, CountersKind kind, const RegData* reg) {
  if (counters == nullptr) return std::string();
  const bool sinceRegistration = kind == CountersKind::kSinceRegistration;
  PrintForm lines = linesForm();
  if (sinceRegistration) lines.addLine(shiftsLine(*counters));
  addHeaderLines(*counters, &lines);
  lines.addLine(cp866("НАЛ. В КАССЕ\t") + sumText(counters->cashInDrawer()));
  std::string out = heading(sinceRegistration ? "ИТОГО С ПОСЛЕДНЕЙ РЕГИСТРАЦИИ" : "ИТОГИ СМЕНЫ") +
                    lines.render(false);
  // Blocks are rendered one by one and joined as bytes. A type without operations still adds its
  // count line.
  for (int type = 0; type < kOperationTypes; ++type) {
    out += operationText(&counters->block(type), reg);
  }
  return out;
}

std::string grossCountersText(const GrossCounters* gross) {
  if (gross == nullptr) return std::string();
  PrintForm lines = linesForm();
  lines.addLine(shiftsLine(*gross));
  addHeaderLines(*gross, &lines);
  std::string out = heading("ГРОСС ИТОГИ") + lines.render(false);
  for (int type = 0; type < kOperationTypes; ++type) out += grossOperationText(&gross->block(type));
  return out;
}

std::string operationText(const OperationCounters* block, const RegData* reg) {
  if (block == nullptr) return std::string();
  PrintForm form = linesForm();
  addBlockLines(*block, &form);
  if (block->count() != 0) {
    for (int code = 1; code <= kTaxCodes; ++code) {
      // Tax codes run from 1 but the label index from 0: code 1 is passed as 0, and the fallback
      // label adds the 1 back to print "НАЛОГ 1".
      std::string line = taxLineText(code - 1, static_cast<int64_t>(block->tax(code)), reg);
      // An empty text means there is nothing to show for this code; adding it would put a blank
      // line into the block.
      if (!line.empty()) form.addLine(line);
    }
  }
  return form.render(false);
}

std::string grossOperationText(const GrossOperationCounters* block) {
  if (block == nullptr) return std::string();
  PrintForm form = linesForm();
  addBlockLines(*block, &form);
  return form.render(false);
}

std::string taxLineText(int i, int64_t sum, const RegData* reg) {
  if (sum <= 0) return std::string();
  std::string label = cp866("НАЛОГ ") + std::to_string(i + 1);
  // A negative index would become a huge size_t in the lookup below, so it keeps the numbered
  // label.
  if (reg != nullptr && i >= 0) {
    TaxRate entry = reg->taxRate(static_cast<size_t>(i));
    if (entry.isValid()) label = entry.taxLabel();
  }
  return label + "\t" + sumText(static_cast<uint64_t>(sum));
}

std::string sectionTotalsText(std::string_view records, int count) {
  // The records must hold at least 4 × 160 = 640 bytes, so each substr below yields a whole
  // record; bytes beyond that are ignored.
  if (count != kOperationTypes || records.size() < kOperationTypes * SectionCounters::kSize) {
    return std::string();
  }
  SectionCounters byType[kOperationTypes];
  for (int type = 0; type < kOperationTypes; ++type) {
    byType[type].fromBytes(records.substr(type * SectionCounters::kSize, SectionCounters::kSize));
  }
  PrintForm lines = linesForm();
  for (int s = 1; s <= SectionCounters::kSections; ++s) {
    bool any = false;
    // One non-zero sum in any operation type is enough to print the section, and then all four
    // lines appear, zeros included.
    for (const SectionCounters& record : byType) any = any || record.sum(s) != 0;
    if (!any) continue;
    Section section;
    getSection(s, &section);
    lines.addLine(cp866("ОТДЕЛ ") + std::to_string(s) + "\t" + section.name);
    for (int type = 0; type < kOperationTypes; ++type) {
      lines.addLine(cp866(kOperationNames[type]) + cp866(" НА\t") + sumText(byType[type].sum(s)));
    }
  }
  // The heading is printed even when no section had sums.
  return heading("ИТОГИ ПО ОТДЕЛАМ") + lines.render(false);
}

}  // namespace fr
