// The summary by tax rate: the receipts within two dates added up per rate through tax_bands.h.
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "norimo/model/tax_bands.h"
#include "norimo/storage/storage_internal.h"

namespace norimo::storage_detail {
namespace {

struct Counted {
  ReceiptTaxBands bands;
  bool qualified;
};

}  // namespace

Json tax_rate_groups(sqlite::Connection& connection, const FilterClause& dates) {
  std::vector<Counted> receipts;
  std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> position_of;
  sqlite::Statement listed = connection.prepare(
      "SELECT r.id, r.tax_style, s.registration_number FROM receipts r "
      "JOIN stores s ON s.id = r.store_id" +
      where(dates));
  bind_filter(listed, dates);
  while (listed.step()) {
    position_of.emplace(listed.text(0), receipts.size());
    receipts.push_back(
        Counted{ReceiptTaxBands(listed.text_view(1) == "外税"),
                is_qualified_registration_number(listed.optional_text_view(2).value_or(""))});
  }
  if (receipts.empty()) return Json::array();

  // Rows of one receipt come together (read through the receipt id index, or in file order), so
  // the receipt is looked up only when the id changes; rows of receipts outside the selection
  // are passed over.
  const auto for_rows = [&](const char* sql, auto&& on_row) {
    sqlite::Statement rows = connection.prepare(std::string(sql) + where(dates));
    bind_filter(rows, dates);
    std::string current;
    Counted* receipt = nullptr;
    while (rows.step()) {
      const std::string_view id = rows.text_view(0);
      if (receipt == nullptr || id != current) {
        const auto found = position_of.find(id);
        if (found == position_of.end()) continue;
        receipt = &receipts[found->second];
        current = id;
      }
      on_row(rows, *receipt);
    }
  };
  try {
    // Without a date bound every receipt counts, and the item and tax tables are read in file
    // order (the rows of a receipt lie together) instead of being looked up receipt by receipt
    // through their index, which costs a random read per receipt on a large book.
    const bool whole_book = dates.condition.empty();
    for_rows(whole_book ? "SELECT receipt_id, reduced_tax, price, quantity FROM items"
                        : "SELECT i.receipt_id, i.reduced_tax, i.price, i.quantity FROM receipts r "
                          "JOIN items i ON i.receipt_id = r.id",
             [](const sqlite::Statement& row, Counted& receipt) {
               receipt.bands.add_item(row.integer(1) != 0, row.integer(2), row.integer(3));
             });
    for_rows(whole_book ? "SELECT receipt_id, rate, amount FROM receipt_taxes"
                        : "SELECT t.receipt_id, t.rate, t.amount FROM receipts r "
                          "JOIN receipt_taxes t ON t.receipt_id = r.id",
             [](const sqlite::Statement& row, Counted& receipt) {
               receipt.bands.add_tax_line(row.integer(1), row.integer(2));
             });

    struct Sum {
      std::int64_t total = 0, tax = 0, count = 0, qualified = 0;
    };
    std::array<Sum, 2> sums;
    for (const Counted& receipt : receipts) {
      const std::array<TaxBand, 2> bands = receipt.bands.finish();
      for (std::size_t i = 0; i < bands.size(); ++i) {
        if (!bands[i].present) continue;
        add_checked(sums[i].total, bands[i].included);
        add_checked(sums[i].tax, bands[i].tax);
        ++sums[i].count;
        if (receipt.qualified) add_checked(sums[i].qualified, bands[i].included);
      }
    }
    Json groups = Json::array();
    for (std::size_t i = 0; i < sums.size(); ++i) {
      if (sums[i].count == 0) continue;
      Json group = object_with_room(5);
      group["key"] = std::to_string(TAX_BAND_RATES[i]) + "%";
      group["total"] = sums[i].total;
      group["count"] = sums[i].count;
      group["tax"] = sums[i].tax;
      group["qualifiedTotal"] = sums[i].qualified;
      groups.push_back(std::move(group));
    }
    return groups;
  } catch (const std::overflow_error&) {
    integer_overflow();
  }
}

}  // namespace norimo::storage_detail
