#!/usr/bin/env python3
"""Checks every #include of the tree against the layering in the README's Layout table.

Each top folder may include its own headers and those of the folders listed for it; above
platform/ no code includes the host's own headers or calls std::filesystem (platform/ is the
only code that touches the host). Prints one line per breach (file:line: what, and the rule)
and exits 1 when there is any.

Usage: scripts/check_includes.py [ROOT]   (default: the repository this script is in)
"""
import pathlib
import re
import subprocess
import sys

# Folder -> the folders whose headers it may include (its own always). Longest prefix wins.
# None: anything of the tree.
ALLOWED = {
    "platform": [],
    "resources": ["platform"],
    "foundation": ["platform"],
    "slicedl": ["platform"],
    "ipc": ["platform", "foundation"],
    "src/report": ["platform", "foundation"],
    "report_events": ["platform", "foundation", "src/report"],
    "diagnosis": ["platform", "foundation", "report_events", "src/report"],
    "src": ["platform", "foundation", "slicedl", "ipc", "report_events", "src/report", "diagnosis"],
    "tools": None,
    "tests": None,
    "bench": None,
}

# Above platform/: the host's own interfaces are reached through platform/ only.
HOST_HEADERS = re.compile(
    r"^(filesystem|sys/.*|unistd\.h|fcntl\.h|dirent\.h|dlfcn\.h|pthread\.h|signal\.h|csignal|spawn\.h|"
    r"poll\.h|netdb\.h|netinet/.*|arpa/.*|termios\.h|pwd\.h|grp\.h)$")
HOST_FREE = {"platform", "resources", "tools", "tests", "bench"}  # resources/: a program of the build
# std::filesystem::path is the host path type that platform calls take and give; every other
# name of std::filesystem is a call on the host (or a namespace alias for making them).
FILESYSTEM_USE = re.compile(r"std::filesystem::(?!path\b)\w+|namespace\s+\w+\s*=\s*std::filesystem\b")

# Files that still make host file calls above platform/, each with its reason. The downloader
# (slicedl/) and the reporting client (src/report/) are being reworked on branches of their own;
# they move onto platform/file_system.h there, and their lines here go.
HOST_CALL_EXCEPTIONS = {
    "slicedl/file_util.h": "the downloader's own file helpers",
    "slicedl/file_util.cpp": "the downloader's own file helpers",
    "src/report/utils/log/log.cpp": "the reporting client's log rotation",
    "src/report/utils/pharilutils.cpp": "the reporting client's folder helpers",
    "src/report/machine_id/seq_id_generator.cpp": "the machine identifier's store file test",
}

SOURCE_SUFFIXES = {".h", ".hpp", ".c", ".cc", ".cpp"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def folder_of(rel: str) -> str | None:
    best = None
    for folder in ALLOWED:
        if rel == folder or rel.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def describe(folder: str) -> str:
    allowed = ALLOWED[folder]
    if allowed is None:
        return f"{folder}/ may include anything"
    return f"{folder}/ may include " + ", ".join(f"{f}/" for f in [folder] + allowed)


def sources(root: pathlib.Path) -> list[str]:
    """The tree's source files: what git tracks or would track there, else every file below root."""
    try:
        listed = subprocess.run(["git", "-C", str(root), "ls-files", "-co", "--exclude-standard"],
                                capture_output=True, text=True, check=True).stdout.splitlines()
    except (OSError, subprocess.CalledProcessError):
        listed = [p.relative_to(root).as_posix() for p in root.rglob("*") if p.is_file()]
    return sorted(rel for rel in listed if pathlib.PurePosixPath(rel).suffix in SOURCE_SUFFIXES)


def check(root: pathlib.Path) -> list[str]:
    breaches = []
    for rel in sources(root):
        path = root / rel
        if not path.is_file():
            continue
        folder = folder_of(rel)
        if folder is None:
            continue
        allowed = ALLOWED[folder]
        host_checked = folder not in HOST_FREE and rel not in HOST_CALL_EXCEPTIONS
        try:
            lines = path.read_text(encoding="utf-8").splitlines()
        except UnicodeDecodeError:
            lines = path.read_text(encoding="latin-1").splitlines()
        for number, line in enumerate(lines, 1):
            m = INCLUDE.match(line)
            if m:
                kind, name = m.groups()
                if kind == '"':
                    target = folder_of(name)
                    if allowed is not None and target != folder and target not in allowed:
                        breaches.append(f"{rel}:{number}: includes \"{name}\"; {describe(folder)}")
                elif host_checked and HOST_HEADERS.match(name):
                    breaches.append(f"{rel}:{number}: includes <{name}>; only platform/ uses the host's own headers")
                continue
            if not host_checked:
                continue
            code = line.split("//", 1)[0]
            if FILESYSTEM_USE.search(code):
                breaches.append(f"{rel}:{number}: uses std::filesystem beyond its path type; "
                                "file calls above platform/ go through platform/file_system.h")
    return breaches


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    breaches = check(root)
    for b in breaches:
        print(b)
    if breaches:
        print(f"{len(breaches)} include rule breaches (the rules: README.md, Layout)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
