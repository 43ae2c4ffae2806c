// The summaries: receipts (or their items) within two dates, grouped by store name, payment
// method or item category.
//
// The groups are added up here rather than by GROUP BY: SQLite would sort every row (every item,
// for categories) before grouping, which costs far more than one pass over them. Receipts are
// joined with their store rows in memory, since there are a few hundred stores.
#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "norimo/model/text_numbering.h"
#include "norimo/storage/storage.h"
#include "norimo/storage/storage_internal.h"

namespace norimo {
namespace {

using storage_detail::add_checked;
using storage_detail::integer_overflow;

struct Group {
  std::string key;
  std::int64_t total = 0;
  std::int64_t count = 0;
  // For category groups, which count distinct receipts: the last receipt counted (receipts are
  // numbered from 1) and one bit per receipt number.
  std::uint32_t last_receipt = 0;
  std::vector<std::uint64_t> receipts;

  void add_receipt(std::uint32_t number, std::size_t receipt_count) {
    if (last_receipt == number) return;
    last_receipt = number;
    if (receipts.empty()) receipts.resize(receipt_count / 64 + 1);
    receipts[number / 64] |= std::uint64_t{1} << (number % 64);
  }

  std::int64_t receipt_count() const {
    std::int64_t counted = 0;
    for (const std::uint64_t word : receipts) counted += std::popcount(word);
    return counted;
  }
};

class GroupTotals {
 public:
  Group& at(std::string_view key) { return groups_[index_of(key)]; }
  Group& at_index(std::size_t index) { return groups_[index]; }

  // The index of the group with that key, made when there is none yet. Indexes stay valid as
  // groups are added.
  std::size_t index_of(std::string_view key) {
    // Rows often alternate between a few groups (the categories of one shop's items): the last
    // groups used are tried before hashing the key.
    for (std::size_t i = 0; i < recent_.size(); ++i) {
      if (groups_[recent_[i]].key == key) {
        const std::size_t found = recent_[i];
        std::rotate(recent_.begin(), recent_.begin() + static_cast<std::ptrdiff_t>(i),
                    recent_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        return found;
      }
    }
    auto found = index_.find(key);
    if (found == index_.end()) {
      found = index_.emplace(std::string(key), groups_.size()).first;
      Group group;
      group.key = std::string(key);
      groups_.push_back(std::move(group));
    }
    if (recent_.size() < kRecent) recent_.push_back(0);
    std::rotate(recent_.begin(), recent_.end() - 1, recent_.end());
    recent_.front() = found->second;
    return found->second;
  }

  // Adds the category groups of `other` (the same receipts, other item rows) to these.
  void merge(const GroupTotals& other) {
    for (const Group& theirs : other.groups_) {
      Group& ours = at(theirs.key);
      add_checked(ours.total, theirs.total);
      if (ours.receipts.size() < theirs.receipts.size())
        ours.receipts.resize(theirs.receipts.size());
      for (std::size_t i = 0; i < theirs.receipts.size(); ++i)
        ours.receipts[i] |= theirs.receipts[i];
    }
  }

  // Category groups: each count is the number of distinct receipts marked.
  void count_receipts() {
    for (Group& group : groups_) group.count = group.receipt_count();
  }

  // Summary groups by total descending (equal totals by key, for a stable answer).
  Json by_total() {
    std::sort(groups_.begin(), groups_.end(), [](const Group& a, const Group& b) {
      return a.total != b.total ? a.total > b.total : a.key < b.key;
    });
    Json result = Json::array();
    for (Group& group : groups_) {
      Json entry = object_with_room(3);
      entry["key"] = std::move(group.key);
      entry["total"] = group.total;
      entry["count"] = group.count;
      result.push_back(std::move(entry));
    }
    return result;
  }

 private:
  static constexpr std::size_t kRecent = 4;
  std::vector<std::size_t> recent_;  // indexes into groups_, the last used first
  std::vector<Group> groups_;
  std::unordered_map<std::string, std::size_t, storage_detail::TextHash, std::equal_to<>> index_;
};

// The store rows' ids and names, for joining receipts with their stores in memory.
class StoreNames {
 public:
  explicit StoreNames(sqlite::Connection& connection) {
    sqlite::Statement stores = connection.prepare("SELECT id, name FROM stores ORDER BY id");
    while (stores.step()) {
      ids_.push_back(stores.integer(0));
      names_.push_back(stores.text(1));
    }
  }

  // The position (0 to size() - 1) of the store row with that id; nothing when there is none.
  std::optional<std::size_t> position_of(std::int64_t id) const {
    const auto found = std::lower_bound(ids_.begin(), ids_.end(), id);
    if (found == ids_.end() || *found != id) return std::nullopt;
    return static_cast<std::size_t>(found - ids_.begin());
  }

  const std::string& name_at(std::size_t position) const { return names_[position]; }
  std::size_t size() const { return ids_.size(); }

 private:
  std::vector<std::int64_t> ids_;
  std::vector<std::string> names_;
};

// Store or payment groups: one pass over the receipts within the dates.
void add_up_receipts(sqlite::Connection& connection, const FilterClause& clause, bool by_store,
                     GroupTotals& groups) {
  const StoreNames stores(connection);
  sqlite::Statement rows = connection.prepare(std::string("SELECT r.store_id, r.total") +
                                              (by_store ? "" : ", r.payment_method") +
                                              " FROM receipts r" + storage_detail::where(clause));
  storage_detail::bind_filter(rows, clause);
  // Each store row's group, found once per store rather than once per receipt.
  constexpr std::size_t kNotYet = SIZE_MAX;
  std::vector<std::size_t> group_of_store(stores.size(), kNotYet);
  while (rows.step()) {
    // A receipt whose store row is missing is left out, as the join with stores would.
    const std::optional<std::size_t> store = stores.position_of(rows.integer(0));
    if (!store) continue;
    std::size_t at = 0;
    if (by_store) {
      if (group_of_store[*store] == kNotYet) {
        group_of_store[*store] = groups.index_of(stores.name_at(*store));
      }
      at = group_of_store[*store];
    } else {
      at = groups.index_of(rows.text_view(2));
    }
    Group& group = groups.at_index(at);
    add_checked(group.total, rows.integer(1));
    ++group.count;
  }
}

// Adds the item rows with rowids first..last of the receipts in `receipts` to their category
// groups. `receipts` is only read, so two passes may share it.
void add_up_items(sqlite::Connection& connection, const TextNumbering& receipts, std::int64_t first,
                  std::int64_t last, GroupTotals& groups) {
  sqlite::Statement items = connection.prepare(
      "SELECT receipt_id, category, price, quantity FROM items WHERE rowid BETWEEN ?1 AND ?2");
  items.bind(1, first).bind(2, last);
  std::string unlisted_receipt;  // the current receipt when it has no number
  std::string_view current_receipt;
  std::uint32_t receipt_number = 0;
  std::uint32_t last_found = 0;
  Group* group = nullptr;
  while (items.step()) {
    const std::string_view receipt = items.text_view(0);
    if (receipt != current_receipt) {
      // Items are mostly stored in the order of their receipts, which the numbers follow.
      receipt_number = receipts.find(receipt, last_found + 1);
      if (receipt_number != 0) {
        last_found = receipt_number;
        current_receipt = receipts.text_of(receipt_number);
      } else {
        unlisted_receipt = receipt;
        current_receipt = unlisted_receipt;
      }
    }
    if (receipt_number == 0) continue;
    const std::string_view key = items.optional_text_view(1).value_or("未分類");
    // Neighbouring items often share their category: look the group up only when it changes.
    if (group == nullptr || key != group->key) group = &groups.at(key);
    std::int64_t amount = 0;
    if (__builtin_mul_overflow(items.integer(2), items.integer(3), &amount)) integer_overflow();
    add_checked(group->total, amount);
    group->add_receipt(receipt_number, receipts.size());
  }
}

// Item rows from which the category pass is split over two connections.
constexpr std::int64_t kSplitFrom = 50000;

// Whether a second connection on the file sees exactly what `connection` sees. It does in
// SQLite's rollback-journal mode while `connection` holds its read lock: no writer can commit
// until that lock is released. In write-ahead-log mode (a file set so by other software) each
// connection reads its own snapshot, so the pass is not split.
bool second_reader_sees_the_same(sqlite::Connection& connection) {
  sqlite::Statement mode = connection.prepare("PRAGMA journal_mode");
  return mode.step() && mode.text_view(0) != "wal";
}

// The category groups: item rows joined with their receipts (within the dates of `clause`) and
// those with their store rows. SQLite would look the receipt and the store up for every item row
// and then sort the rows to group them; instead the receipts that count are read first (numbered
// from 1), then the item rows once in file order, looking a receipt up only when the receipt id
// changes from one row to the next. A large items table is read in two halves at once, the second
// by a second (read-only) connection in a thread of its own; should that connection not get its
// read lock at once, this connection reads the second half too.
void add_up_categories(sqlite::Connection& connection, const std::filesystem::path& db_path,
                       const FilterClause& clause, GroupTotals& groups) {
  const StoreNames stores(connection);
  sqlite::Statement listed =
      connection.prepare("SELECT r.id, r.store_id FROM receipts r" + storage_detail::where(clause));
  storage_detail::bind_filter(listed, clause);
  TextNumbering receipts;
  // The largest rowid is a cheap estimate of the receipt count (capped, as rowids may have gaps);
  // receipt ids are 22 bytes. Room made at once spares the copies of a growing buffer.
  const std::int64_t largest_rowid = connection.scalar_int("SELECT max(rowid) FROM receipts");
  receipts.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(largest_rowid, 0, 1 << 20)),
                   22);
  while (listed.step()) {
    // A receipt whose store row is missing is left out, as the join with stores would.
    if (stores.position_of(listed.integer(1))) receipts.append(listed.text_view(0));
  }
  if (receipts.size() == 0) return;

  const std::int64_t first = connection.scalar_int("SELECT min(rowid) FROM items");
  const std::int64_t last = connection.scalar_int("SELECT max(rowid) FROM items");
  const bool split = last - first >= kSplitFrom && std::thread::hardware_concurrency() > 1 &&
                     second_reader_sees_the_same(connection);
  if (!split) {
    add_up_items(connection, receipts, INT64_MIN, INT64_MAX, groups);
    groups.count_receipts();
    return;
  }

  const std::int64_t middle = first + (last - first) / 2;
  GroupTotals upper;
  bool upper_done = false;
  {
    std::jthread second([&] {
      try {
        sqlite::Connection other = sqlite::Connection::open(db_path.string(), SQLITE_OPEN_READONLY);
        // No busy wait: while this operation holds its read lock, only a writer that waits for
        // that very lock to commit can keep this connection out, and it would wait in vain.
        other.exec("BEGIN");
        add_up_items(other, receipts, middle + 1, INT64_MAX, upper);
        other.exec("COMMIT");
        upper_done = true;
      } catch (const std::exception&) {
        // Read below by this operation's own connection instead, which reports any failure.
      }
    });
    add_up_items(connection, receipts, INT64_MIN, middle, groups);
  }
  if (upper_done) {
    groups.merge(upper);
  } else {
    add_up_items(connection, receipts, middle + 1, INT64_MAX, groups);
  }
  groups.count_receipts();
}

}  // namespace

Json Storage::summarize(const std::optional<std::string>& date_from,
                        const std::optional<std::string>& date_to,
                        const std::string& group_by) const {
  const std::optional<GroupBy> parsed = parse_group_by(group_by);
  if (!parsed) throw InvalidArgument(group_by_refusal());
  return summarize(date_from, date_to, *parsed);
}

Json Storage::summarize(const std::optional<std::string>& date_from,
                        const std::optional<std::string>& date_to, GroupBy group_by) const {
  const FilterClause clause =
      StorageInternal::list_filter(ReceiptFilter{date_from, date_to, {}, {}, {}});
  return storage_detail::run_in_scope(*this, Access::Read, [&](sqlite::Connection& connection) {
    if (group_by == GroupBy::TaxRate) return storage_detail::tax_rate_groups(connection, clause);
    GroupTotals groups;
    if (group_by == GroupBy::Category) {
      add_up_categories(connection, db_path_, clause, groups);
    } else {
      add_up_receipts(connection, clause, group_by == GroupBy::Store, groups);
    }
    return groups.by_total();
  });
}

}  // namespace norimo
