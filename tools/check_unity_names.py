#!/usr/bin/env python3
"""Finds names that would clash in a unity build before a unity batch happens to show it.

The libraries of src/ compile as unity builds: CMake joins several sources of one library into
one compile, so two sources of a library that each define the same file-local name (in an
anonymous namespace, or `static`) compile only while they fall into different batches. This
check reads every source of each library and reports every such name defined in two of them.

It reads definitions as this code base writes them (clang-format style): at the start of a line
inside `namespace {`, a function (`type name(` ... `{`), a struct, class, enum or using alias,
or a constant (`constexpr ... name =`). Usage: check_unity_names.py <src dir>; exit status 1
with one line per clash, 0 when there is none.
"""
import pathlib
import re
import sys
from collections import defaultdict

# The libraries as the CMakeLists.txt files of src/ build them: a folder's sources, less those
# that another library of the folder holds. Every source of these folders must belong to one,
# so that a new library is added here too.
LIBRARIES = {
    "norimo_platform": ("norimo/platform", None),
    "norimo_model": ("norimo/model", None),
    "norimo_photos": ("norimo/photos", None),
    "norimo_text_folding": ("norimo/storage", ["text_folding.cpp"]),
    "norimo_item_search": ("norimo/storage", ["item_search.cpp"]),
    "norimo_storage": ("norimo/storage", None),
    "norimo_flows": ("norimo/flows", None),
    "norimo_mcp": ("mcp", None),
    "norimo_http": ("http", None),
    "norimo_desktop": ("desktop", ["app.cpp", "window_gtk.cpp"]),
    "norimo_desktop_core": ("desktop", None),
}

FUNCTION = re.compile(r"^(?:static\s+|inline\s+|constexpr\s+|\[\[\w+\]\]\s+)*"
                      r"[A-Za-z_][\w:<>,\s\*&]*?[\s\*&]([A-Za-z_]\w*)\s*\(")
TYPE = re.compile(r"^(?:struct|class|enum(?:\s+class)?|union)\s+([A-Za-z_]\w*)\b(?!\s*;)")
ALIAS = re.compile(r"^using\s+([A-Za-z_]\w*)\s*=")
CONSTANT = re.compile(r"^(?:static\s+|inline\s+)*(?:constexpr|const)\s+[\w:<>,\s\*&]+?"
                      r"\b([A-Za-z_]\w*)(?:\[\])?\s*(?:=|\{)")
KEYWORDS = {"if", "for", "while", "switch", "return", "operator"}


def local_names(text):
    """Names defined at the top of anonymous namespaces, and static functions."""
    names = set()
    depth_stack = []  # for each open namespace: True when anonymous
    for line in text.splitlines():
        stripped = line.strip()
        if re.match(r"^namespace\s*\{", stripped):
            depth_stack.append(True)
            continue
        if re.match(r"^namespace\s+[\w:]+\s*\{", stripped):
            depth_stack.append(False)
            continue
        if re.match(r"^\}\s*//\s*namespace", stripped):
            if depth_stack:
                depth_stack.pop()
            continue
        if line[:1].isspace() or not line:
            continue
        in_anonymous = any(depth_stack)
        if not in_anonymous and not line.startswith("static "):
            continue
        for pattern in (TYPE, ALIAS, CONSTANT, FUNCTION):
            found = pattern.match(line)
            if found and found.group(1) not in KEYWORDS:
                names.add(found.group(1))
                break
    return names


def main():
    source = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    clashes = []
    # Libraries that name their files first, so that the folder's library takes the rest.
    taken = defaultdict(set)
    for folder, files in LIBRARIES.values():
        if files:
            taken[folder].update(files)
    for library, (folder_name, files) in LIBRARIES.items():
        folder = source / folder_name
        if not folder.is_dir():
            continue
        if files:
            paths = [folder / name for name in files if (folder / name).exists()]
        else:
            paths = [p for p in sorted(folder.glob("*.cpp")) if p.name not in taken[folder_name]]
        defined = defaultdict(list)
        for path in paths:
            for name in local_names(path.read_text(encoding="utf-8")):
                defined[name].append(path.name)
        for name, files in sorted(defined.items()):
            if len(files) > 1:
                clashes.append(f"{library}: {name} is file-local in {', '.join(files)}")
    for path in sorted(source.glob("*/*.cpp")) + sorted(source.glob("norimo/*/*.cpp")):
        folder_name = str(path.parent.relative_to(source))
        if not any(folder == folder_name for folder, _ in LIBRARIES.values()):
            clashes.append(f"{path}: in no library this check knows; add its library above")
    for clash in clashes:
        print(clash)
    return 1 if clashes else 0


if __name__ == "__main__":
    sys.exit(main())
