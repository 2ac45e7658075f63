#!/usr/bin/env python3
"""Each library defines what its own headers declare.

A library is a folder of the source tree with its static archive in the build tree
(build/<folder>/libvrk_*.a). For every function an archive defines (nm, strong text
symbols), the script finds where the function is declared: a member by the header that
defines its class, a free function by the headers that name it. A definition whose
declaration stands only in another library's headers is a class or an interface split
across two libraries, and is reported; so is a member of a class that another library's
header defines.

Usage: check-definitions.py <build folder> <source folder> [nm]
Exit status 0 when nothing is split, 1 with one line per split definition.
"""
import pathlib
import re
import subprocess
import sys

NAMESPACES = ("vrk::platform::", "vrk::")
CLASS_RE = re.compile(r"^\s*(?:template\s*<[^>]*>\s*)?(?:class|struct)\s+(?:\[\[[^\]]*\]\]\s*)?(\w+)\b[^;]*$")
COMMENT_RE = re.compile(r"//.*$")


def libraries(build, source):
    """The folder of each library archive, relative to the source tree."""
    found = {}
    for archive in sorted(build.rglob("libvrk_*.a")):
        folder = archive.parent.relative_to(build)
        if (source / folder).is_dir():
            found[folder.as_posix()] = archive
    return found


def headers_of(source, folder):
    return sorted((source / folder).glob("*.h"))


def declarations(source, folders):
    """Per folder: the classes its headers define and the names its headers mention."""
    classes, names = {}, {}
    for folder in folders:
        for header in headers_of(source, folder):
            for line in header.read_text(errors="replace").splitlines():
                line = COMMENT_RE.sub("", line)
                match = CLASS_RE.match(line)
                if match:
                    classes.setdefault(match.group(1), set()).add(folder)
                for name in re.findall(r"\b([A-Za-z_]\w*)\s*\(", line):
                    names.setdefault(name, set()).add(folder)
    return classes, names


def defined_functions(nm, archive):
    """The qualified names (without arguments) of the strong text symbols in vrk."""
    listing = subprocess.run([nm, "-C", "--defined-only", str(archive)], capture_output=True, text=True,
                             check=True).stdout
    for line in listing.splitlines():
        parts = line.split(" ", 2)
        if len(parts) != 3 or parts[1] != "T":
            continue
        symbol = parts[2]
        if not symbol.startswith("vrk::") or "{lambda" in symbol or "(anonymous namespace)" in symbol:
            continue
        yield symbol


def split_name(symbol):
    """(class or None, function name) of a demangled symbol in one of our namespaces."""
    depth, end = 0, len(symbol)
    for i, c in enumerate(symbol):  # the qualified name ends at the argument list
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
        elif c == "(" and depth == 0:
            end = i
            break
    qualified = symbol[:end]
    for namespace in NAMESPACES:
        if qualified.startswith(namespace):
            qualified = qualified[len(namespace):]
            break
    qualified = re.sub(r"<.*>", "", qualified)
    parts = qualified.split("::")
    return (parts[0] if len(parts) > 1 else None), parts[-1]


def main():
    build, source = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2]).resolve()
    nm = sys.argv[3] if len(sys.argv) > 3 else "nm"
    found = libraries(build, source)
    classes, names = declarations(source, found)
    split = set()
    for folder, archive in found.items():
        for symbol in defined_functions(nm, archive):
            owner, name = split_name(symbol)
            if owner is not None and owner in classes:
                homes = classes[owner]
            elif owner is None:
                homes = names.get(name, set())
            else:
                continue  # a class of a source file, or a namespace of its own
            if homes and folder not in homes:
                split.add(f"{folder} defines {symbol}, declared in {', '.join(sorted(homes))}")
    for line in sorted(split):
        print(line)
    print(f"{len(found)} libraries read, {len(split)} definitions outside the library that declares them")
    return 1 if split else 0


if __name__ == "__main__":
    sys.exit(main())
