#!/usr/bin/env python3
"""Checks that the application's libraries form tiers: a library includes only libraries of a
lower tier, and declares in its CMakeLists.txt exactly the libraries it includes.

The table is cmake/library_tiers.txt. Exits 1 with one line per offence, naming the file and the
include, so the message alone tells what to move.
"""
import argparse
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]((?:zumbralo|nam_a2r_converter)/[^">]+)[">]')
CALL = re.compile(r'zumb_library\s*\(\s*(\S+)(.*?)\)', re.S)
SOURCE_SUFFIXES = {'.h', '.hpp', '.cpp', '.cc'}


class Library:
    def __init__(self, tier, name, folders):
        self.tier, self.name, self.folders = tier, name, folders


def read_table(root):
    libraries = []
    for number, line in enumerate((root / 'cmake/library_tiers.txt').read_text().splitlines(), 1):
        line = line.split('#', 1)[0].split()
        if not line:
            continue
        if len(line) < 3 or not line[0].isdigit():
            raise SystemExit(f'cmake/library_tiers.txt:{number}: expected "tier library folder..."')
        libraries.append(Library(int(line[0]), line[1], line[2:]))
    return libraries


def owner(path, libraries):
    """The library whose longest folder holds `path` (a path relative to the root)."""
    best, best_len = None, -1
    for library in libraries:
        for folder in library.folders:
            if (path == folder or path.startswith(folder + '/')) and len(folder) > best_len:
                best, best_len = library, len(folder)
    return best


def declared_deps(root, library):
    """The project libraries named after DEPS in the library's zumb_library call, or None."""
    for folder in library.folders:
        cmake = root / folder / 'CMakeLists.txt'
        if not cmake.exists():
            continue
        for match in CALL.finditer(cmake.read_text()):
            if match.group(1) != library.name:
                continue
            words = re.sub(r'#[^\n]*', '', match.group(2)).split()
            deps = words[words.index('DEPS') + 1:] if 'DEPS' in words else []
            return cmake, {w for w in deps if w.startswith(('zumbralo_', 'nam_a2r_converter'))}
    return None


def check(root):
    libraries = read_table(root)
    known = {lib.name for lib in libraries}
    problems = []
    uses = {lib.name: set() for lib in libraries}
    for top in sorted({lib.folders[0].split('/')[0] for lib in libraries}):
        for path in sorted((root / top).rglob('*')):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            rel = path.relative_to(root).as_posix()
            source = owner(rel, libraries)
            if source is None:
                problems.append(f'{rel}: its folder is in no library of cmake/library_tiers.txt')
                continue
            for number, line in enumerate(path.read_text(errors='replace').splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = owner(match.group(1), libraries)
                if target is None:
                    problems.append(f'{rel}:{number}: includes {match.group(1)}, which is in no library '
                                    'of cmake/library_tiers.txt')
                elif target is not source:
                    uses[source.name].add(target.name)
                    if target.tier >= source.tier:
                        problems.append(
                            f'{rel}:{number}: includes {match.group(1)}: {source.name} (tier {source.tier}) may '
                            f'include only lower tiers, and {target.name} is tier {target.tier}')
    for a in sorted(uses):
        for b in sorted(uses[a]):
            if a < b and a in uses.get(b, set()):
                problems.append(f'{a} and {b} include each other')
    for library in libraries:
        if not any((root / f).is_dir() for f in library.folders):
            continue
        found = declared_deps(root, library)
        if found is None:
            problems.append(f'{library.name}: no zumb_library({library.name} ...) in the CMakeLists.txt of '
                            f'{", ".join(library.folders)}')
            continue
        cmake, deps = found
        rel = cmake.relative_to(root).as_posix()
        for name in sorted(uses[library.name] - deps):
            problems.append(f'{rel}: {library.name} includes {name} but does not declare it in DEPS')
        for name in sorted(deps - uses[library.name]):
            why = 'is not in cmake/library_tiers.txt' if name not in known else 'is never included'
            problems.append(f'{rel}: {library.name} declares {name} in DEPS, which {why}')
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('--root', default=pathlib.Path(__file__).resolve().parent.parent, type=pathlib.Path)
    root = parser.parse_args().root
    problems = check(root)
    for problem in problems:
        print(f'check_tiers: {problem}', file=sys.stderr)
    if problems:
        print(f'check_tiers: {len(problems)} offence(s); the tiers are in cmake/library_tiers.txt',
              file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
