#!/usr/bin/env python3
"""Checks that every unit of src/ has its tests where a reader looks for them.

A unit's tests are tests/<its folder>/<its name>_test.cpp (or .mjs). A unit without such a file
must be named in README.md's table of units tested elsewhere (the rows between "A unit's tests
are" and the next heading), so that the map of where tests live stays true when a unit is added
or its test moves. A unit of the table that has gained a test of its own name is reported too.

Usage: check_test_map.py <source dir>; exit status 1 with one line per unit out of place, 0 when
every unit is where the map says.
"""
import pathlib
import re
import sys


def mapped_units(readme: str) -> set:
    start = readme.index("A unit's tests are")
    end = readme.index("\n#", start)
    names = set()
    for line in readme[start:end].splitlines():
        if not line.startswith("| `"):
            continue
        first_cell = line.split("|")[1]
        for name in re.findall(r"`([^`]+)`", first_cell):
            names.add(name.rsplit("/", 1)[-1])
    return names


def main(root: pathlib.Path) -> int:
    mapped = mapped_units((root / "README.md").read_text(encoding="utf-8"))
    problems = []
    for source in sorted((root / "src").rglob("*")):
        if source.suffix not in (".cpp", ".mm"):
            continue
        relative = source.relative_to(root / "src")
        tests = root / "tests" / relative.parent
        has_test = any((tests / f"{source.stem}_test{ext}").exists() for ext in (".cpp", ".mjs"))
        if not has_test and source.stem not in mapped:
            problems.append(f"src/{relative}: no tests/{relative.parent}/{source.stem}_test.cpp "
                            "and not in README.md's table of units tested elsewhere")
        if has_test and source.stem in mapped:
            problems.append(f"src/{relative}: has tests of its own name but README.md's table "
                            "says they are elsewhere")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1])))
