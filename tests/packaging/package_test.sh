#!/bin/bash
# The Debian package that `make package` builds, checked as a user's machine would get it: unpacked
# into a scratch root with dpkg-deb -x (no root rights, nothing installed on this machine), its
# layout, desktop entry, icons, dependencies and stripped programs checked, then the unpacked
# norimo-web started against the unpacked web UI.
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
  usr/share/doc/norimo/README.md usr/share/doc/norimo/copyright; do
  [ -f "$root/$file" ] || fail "the package lacks /$file"
done
for program in norimo-app norimo-mcp norimo-web; do
  [ -x "$root/usr/bin/$program" ] || fail "/usr/bin/$program is not executable"
done
stray=$(cd "$root" && find . -type f | grep -v -E '^\./usr/(bin|share/(norimo|applications|icons/hicolor|doc/norimo))/')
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
