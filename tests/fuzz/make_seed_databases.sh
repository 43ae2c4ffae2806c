#!/bin/bash
# Writes the seed corpus of the uploaded-database target: one small norimo file per schema
# version (user_version 0 to 5), each as the storage's migrations leave it at that version, with
# one receipt in it. 512-byte pages keep every file a few kilobytes.
#   tests/fuzz/make_seed_databases.sh [output dir]   (default: tests/fuzz/corpus/uploaded_db)
set -euo pipefail
out=${1:-$(dirname "$0")/corpus/uploaded_db}
mkdir -p "$out"

for version in 0 1 2 3 4 5; do
  file="$out/schema_v$version.db"
  rm -f "$file"
  tax_style_column="" registration_column="" quantity_column="" reduced_column=""
  ((version >= 1)) && tax_style_column=", tax_style TEXT NOT NULL DEFAULT '内税'"
  ((version >= 2)) && registration_column=", registration_number TEXT"
  ((version >= 4)) && quantity_column=", quantity INTEGER NOT NULL DEFAULT 1"
  ((version >= 5)) && reduced_column=", reduced_tax INTEGER NOT NULL DEFAULT 0"
  {
    echo "PRAGMA page_size = 512;"
    echo "CREATE TABLE stores (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,
      address TEXT, phone TEXT$registration_column);"
    echo "CREATE TABLE receipts (id TEXT PRIMARY KEY, store_id INTEGER NOT NULL REFERENCES stores(id),
      date TEXT NOT NULL, day_of_week TEXT, time TEXT, total INTEGER NOT NULL,
      payment_method TEXT NOT NULL, payment_amount INTEGER NOT NULL, source_image TEXT,
      source_bbox TEXT, detection_id TEXT, note TEXT, dedup_hash TEXT NOT NULL UNIQUE,
      created_at TEXT NOT NULL$tax_style_column);"
    echo "CREATE TABLE items (id INTEGER PRIMARY KEY AUTOINCREMENT,
      receipt_id TEXT NOT NULL REFERENCES receipts(id) ON DELETE CASCADE, name TEXT NOT NULL,
      price INTEGER NOT NULL, category TEXT, position INTEGER NOT NULL$quantity_column$reduced_column);"
    if ((version >= 3)); then
      echo "CREATE TABLE receipt_taxes (receipt_id TEXT NOT NULL REFERENCES receipts(id) ON DELETE CASCADE,
        rate INTEGER NOT NULL, amount INTEGER NOT NULL, taxable_amount INTEGER,
        PRIMARY KEY (receipt_id, rate));"
    fi
    if ((version >= 2)); then
      echo "CREATE UNIQUE INDEX idx_stores_unique ON stores(name, COALESCE(address, ''),
        COALESCE(registration_number, ''));"
    fi
    echo "CREATE INDEX idx_receipts_date ON receipts(date);
      CREATE INDEX idx_receipts_store ON receipts(store_id);
      CREATE INDEX idx_items_receipt ON items(receipt_id);"
    echo "INSERT INTO stores (id, name, address, phone) VALUES (1, '喫茶こもれび', NULL, '03-5555-0101');"
    echo "INSERT INTO receipts (id, store_id, date, day_of_week, time, total, payment_method,
      payment_amount, dedup_hash, created_at)
      VALUES ('r-2024-04-28-0001', 1, '2024-04-28', '日', '15:10', 450, 'PayPay', 450,
      'seed-v$version', '2024-04-28T15:12:00');"
    echo "INSERT INTO items (receipt_id, name, price, category, position)
      VALUES ('r-2024-04-28-0001', 'ブレンドコーヒー', 450, '食費', 0);"
    if ((version >= 3)); then
      echo "INSERT INTO receipt_taxes VALUES ('r-2024-04-28-0001', 10, 40, 410);"
    fi
    echo "PRAGMA user_version = $version;"
  } | sqlite3 "$file"
done

# A file from a newer program, and one left in WAL mode (its header says so; no -wal beside it).
cp "$out/schema_v5.db" "$out/schema_v6_newer.db"
sqlite3 "$out/schema_v6_newer.db" "PRAGMA user_version = 6;"
cp "$out/schema_v5.db" "$out/wal_mode.db"
sqlite3 "$out/wal_mode.db" "PRAGMA journal_mode = WAL;" >/dev/null
rm -f "$out/wal_mode.db-wal" "$out/wal_mode.db-shm"
