#!/bin/bash
# The Debian package that `make package` builds, checked as a user's machine would get it: unpacked
# into a scratch root with dpkg-deb -x (no root rights, nothing installed on this machine), its
# layout, desktop entry, icons, dependencies and stripped programs checked, its licence and
# machine-readable copyright file, its manual pages, the shared libraries the programs link (ldd:
# Debian's, never a static copy of SQLite or OpenSSL), `--help`, `--version` and an unknown
# option of each unpacked program, lintian when it is installed, then the unpacked norimo-web
# started against the unpacked web UI.
#
#   package_test.sh <directory holding norimo_*.deb>
# Exits 77 (skipped) when no package has been built there; `make test` builds it first.
set -uo pipefail

package_dir=$1
deb=$(ls "$package_dir"/norimo_*.deb 2>/dev/null | head -n 1)
if [ -z "$deb" ]; then
  echo "no norimo_*.deb in $package_dir: run 'make package' first"
  exit 77
fi

scratch=$(mktemp -d)
web_pid=
cleanup() {
  [ -n "$web_pid" ] && kill "$web_pid" 2>/dev/null && wait "$web_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

root=$scratch/root
dpkg-deb -x "$deb" "$root" || { echo "FAIL: dpkg-deb -x $deb"; exit 1; }

# Layout.
for file in usr/bin/norimo-app usr/bin/norimo-mcp usr/bin/norimo-web \
  usr/share/norimo/frontend/dist/index.html \
  usr/share/applications/norimo.desktop \
  usr/share/icons/hicolor/scalable/apps/norimo.svg \
  usr/share/icons/hicolor/48x48/apps/norimo.png \
  usr/share/icons/hicolor/128x128/apps/norimo.png \
  usr/share/icons/hicolor/256x256/apps/norimo.png \
  usr/share/doc/norimo/README.md usr/share/doc/norimo/copyright \
  usr/share/doc/norimo/changelog.gz \
  usr/share/man/man1/norimo-app.1.gz usr/share/man/man1/norimo-mcp.1.gz \
  usr/share/man/man1/norimo-web.1.gz; do
  [ -f "$root/$file" ] || fail "the package lacks /$file"
done
for program in norimo-app norimo-mcp norimo-web; do
  [ -x "$root/usr/bin/$program" ] || fail "/usr/bin/$program is not executable"
done
stray=$(cd "$root" && find . -type f | grep -v -E '^\./usr/(bin|lib/norimo|share/(norimo|lintian/overrides|applications|icons/hicolor|doc/norimo|man/man1))/')
[ -z "$stray" ] || fail "files outside the expected layout: $stray"

# Each PNG is as large as the directory it lies in says (width and height from its IHDR chunk).
for size in 48 128 256; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/norimo.png
  [ -f "$png" ] || continue
  dimensions=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}')
  [ "$dimensions" = "${size}x${size}" ] || fail "the ${size}px icon is $dimensions"
done

# The launcher entry.
entry=$root/usr/share/applications/norimo.desktop
if [ -f "$entry" ]; then
  desktop-file-validate "$entry" || fail "desktop-file-validate refuses norimo.desktop"
  for line in 'Exec=norimo-app' 'Icon=norimo' 'Categories=Office;Finance;' 'StartupWMClass=norimo'; do
    grep -qxF "$line" "$entry" || fail "norimo.desktop lacks '$line'"
  done
  grep -q '^Name\[ja\]=' "$entry" || fail "norimo.desktop has no Japanese name"
  grep -q '^Comment\[ja\]=' "$entry" || fail "norimo.desktop has no Japanese comment"
fi

# Stripped programs: no debug sections, no symbol table.
for program in norimo-app norimo-mcp norimo-web; do
  sections=$(readelf -S --wide "$root/usr/bin/$program" 2>/dev/null)
  if grep -qE '\.debug_|\.symtab' <<<"$sections"; then
    fail "$program carries debug information or a symbol table"
  fi
done

# Run-time dependencies only: libraries found by CPack's scan plus what is loaded at run time,
# never a build-time (-dev) package.
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libwebkit2gtk-4.1-0 libgtk-3-0 libc6 fonts-droid-fallback libgl1-mesa-dri; do
  grep -q "$needed" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
if grep -qE -- '-dev\b' <<<"$depends"; then fail "Depends names a -dev package: $depends"; fi

echo "package $(basename "$deb"): $(du -k "$deb" | cut -f1) KiB, installed size $(dpkg-deb -f "$deb" Installed-Size) KiB"

# The licence: a machine-readable copyright file naming Apache-2.0 for norimo, with a licence
# paragraph for every licence its file paragraphs name.
copyright=$root/usr/share/doc/norimo/copyright
if [ -f "$copyright" ]; then
  head -n 1 "$copyright" | grep -qxF 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in Debian's machine-readable format"
  awk '/^Files: \*$/ { files = 1; next } files && /^License: / { print $2; exit }' "$copyright" |
    grep -qxF 'Apache-2.0' || fail "the copyright file does not name Apache-2.0 for norimo's files"
  for licence in $(grep -E '^License: .* and |^License: ' "$copyright" | sed -E 's/^License: //; s/ and /\n/g' | sort -u); do
    grep -qxF "License: $licence" "$copyright" ||
      fail "the copyright file names $licence without its own licence paragraph"
  done
  # The UI's bundled npm packages are named with their versions.
  for package in react react-dom chart.js; do
    grep -qE "^ $package [0-9]" "$copyright" || fail "the copyright file does not name the bundled $package"
  done
fi

# Shared libraries: each program finds all it links, SQLite and libcrypto among them (so a
# security update of Debian's packages reaches it), and every Debian package it links a library
# of is named in the copyright file.
for program in norimo-app norimo-mcp norimo-web; do
  binary=$root/usr/bin/$program
  [ -x "$binary" ] || continue
  libraries=$(ldd "$binary" 2>&1)
  if grep -q 'not found' <<<"$libraries"; then fail "$program: $(grep 'not found' <<<"$libraries")"; fi
  needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  for soname in libsqlite3.so.0 libcrypto.so.3; do
    grep -qxF "$soname" <<<"$needed" || fail "$program does not link Debian's $soname (a static copy?)"
  done
  for soname in $needed; do
    path=$(awk -v so="$soname" '$1 == so && $3 ~ /^\// { print $3 }' <<<"$libraries")
    [ -n "$path" ] || continue
    owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null || dpkg -S "$path" 2>/dev/null)
    owner=${owner%%:*}
    [ -z "$owner" ] && continue
    grep -qwF "$owner" "$copyright" ||
      fail "$program links $soname of $owner, which the copyright file does not name"
  done
done

# --help and --version answer at once with status 0, start nothing and create no file (an empty
# home and database folder stay empty); the manual page names what --help names; an unknown
# option stops the program with status 2 and a one-line hint.
for program in norimo-app norimo-mcp norimo-web; do
  binary=$root/usr/bin/$program
  [ -x "$binary" ] || continue
  home=$scratch/home-$program
  mkdir -p "$home"
  run() { env -i HOME="$home" NORIMO_DB_PATH="$home/data/norimo.db" PATH=/usr/bin:/bin timeout 10 "$binary" "$@"; }
  help=$(run --help </dev/null 2>"$scratch/help.err"); status=$?
  [ "$status" -eq 0 ] || fail "$program --help exited with $status"
  [ -s "$scratch/help.err" ] && fail "$program --help wrote to standard error: $(cat "$scratch/help.err")"
  grep -q "^Usage: $program" <<<"$help" || fail "$program --help shows no usage: $help"
  grep -q '^Environment:' <<<"$help" || fail "$program --help names no environment variables"
  grep -q '^Files:' <<<"$help" || fail "$program --help does not say where the data lives"
  version=$(run --version </dev/null); status=$?
  [ "$status" -eq 0 ] || fail "$program --version exited with $status"
  [ "$version" = "$program $(dpkg-deb -f "$deb" Version)" ] || fail "$program --version says '$version'"
  refusal=$(run --no-such-option </dev/null 2>&1 >/dev/null); status=$?
  [ "$status" -eq 2 ] || fail "$program --no-such-option exited with $status, not 2"
  [ "$(wc -l <<<"$refusal")" -eq 1 ] && grep -q -- '--help' <<<"$refusal" ||
    fail "$program's refusal of an unknown option is not one line naming --help: $refusal"
  [ -z "$(ls -A "$home")" ] || fail "$program --help/--version created files: $(cd "$home" && find .)"
  page=$root/usr/share/man/man1/$program.1.gz
  if [ -f "$page" ]; then
    text=$(zcat "$page")
    head -n 1 <<<"$text" | grep -qF '.TH NORIMO\-' || fail "$program.1 has no title line"
    for name in $(grep -oE '^  (-[-A-Za-z]+|[A-Z][A-Z_]+|~/[^ ]+)$' <<<"$help" | tr -d ' '); do
      grep -qF "$(sed 's/-/\\-/g' <<<"$name")" <<<"$text" || fail "$program.1 lacks $name, which --help names"
    done
  fi
done

# Debian's package checker, when installed (`make test` installs it): no error, and no warning
# that the package's lintian overrides do not explain.
if command -v lintian >/dev/null; then
  lintian_out=$(lintian --fail-on error,warning --display-level '>=warning' "$deb" 2>&1 |
    grep -v 'running with root privileges is not recommended'; exit "${PIPESTATUS[0]}") ||
    fail "lintian: $lintian_out"
  echo "lintian: ${lintian_out:-clean}"
else
  echo "lintian is not installed: skipped"
fi

# The unpacked norimo-web serves the unpacked web UI (it finds it beside its own executable).
log=$scratch/web.log
NORIMO_DB_PATH=$scratch/data/norimo.db NORIMO_WEB_PORT=0 NORIMO_FRONTEND_DIST= \
  "$root/usr/bin/norimo-web" 2>"$log" &
web_pid=$!
address=
for _ in $(seq 1 100); do
  address=$(grep -oE 'http://127\.0\.0\.1:[0-9]+/' "$log" | head -n 1)
  [ -n "$address" ] && break
  sleep 0.1
done
if [ -z "$address" ]; then
  fail "the unpacked norimo-web announced no address: $(cat "$log")"
else
  token=$(grep -oE 'token=[A-Za-z0-9_-]+' "$log" | head -n 1 | cut -d= -f2)
  ADDRESS=$address TOKEN=$token INDEX=$root/usr/share/norimo/frontend/dist/index.html node --input-type=module -e '
    import { readFileSync } from "node:fs";
    const { ADDRESS, TOKEN, INDEX } = process.env;
    const page = await fetch(ADDRESS);
    const text = await page.text();
    if (page.status !== 200 || text !== readFileSync(INDEX, "utf8")) {
      console.log(`FAIL: / answered ${page.status}, not the packaged index.html`);
      process.exit(1);
    }
    const asset = text.match(/\/assets\/[^"]+\.js/);
    if (!asset || (await fetch(new URL(asset[0], ADDRESS))).status !== 200) {
      console.log("FAIL: the packaged UI script is not served");
      process.exit(1);
    }
    const headers = TOKEN ? { Authorization: `Bearer ${TOKEN}` } : {};
    const list = await fetch(new URL("/api/receipts", ADDRESS), { headers });
    const body = await list.json();
    if (list.status !== 200 || body.totalCount !== 0) {
      console.log(`FAIL: /api/receipts answered ${list.status} ${JSON.stringify(body)}`);
      process.exit(1);
    }
  ' || fail "the unpacked norimo-web does not serve the unpacked UI"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "package checks passed"
