#!/usr/bin/env python3
"""Zips folders into one reproducible archive (sorted entries, fixed times, no dot files).

Usage: zip_folder.py FOLDER [FOLDER...] OUT.zip -- entries are named relative to their folder;
a later folder's entry of the same name replaces an earlier one. Empty folders give an empty,
valid zip.
"""
import os
import sys
import zipfile


def main() -> int:
    *folders, out = sys.argv[1:]
    entries = {}
    for folder in folders:
        for base, dirs, files in os.walk(folder):
            dirs[:] = sorted(d for d in dirs if not d.startswith("."))
            for name in files:
                if not name.startswith("."):
                    path = os.path.join(base, name)
                    entries[os.path.relpath(path, folder).replace(os.sep, "/")] = path
    tmp = out + ".tmp"
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as zf:
        for arcname, path in sorted(entries.items()):
            info = zipfile.ZipInfo(arcname, date_time=(1980, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            with open(path, "rb") as f:
                zf.writestr(info, f.read())
    os.replace(tmp, out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
