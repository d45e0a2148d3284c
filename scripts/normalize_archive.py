#!/usr/bin/env python3
"""Rewrites a release archive (.tar.gz or .zip) so that its bytes depend on nothing but its files:
entries in name order, every time stamp SOURCE_DATE_EPOCH, and no trace of the user who built it.
The tar's entries are owned by 0:0 with no owner names, so that whoever unpacks it as root gets
files owned by root, never by the builder's uid; the zip's entries carry no extra fields (CPack's
carry the builder's uid and gid).

Usage: normalize_archive.py ARCHIVE (rewritten in place)
"""
import gzip
import io
import os
import sys
import tarfile
import time
import zipfile


def normalize_tar(path, epoch):
    with tarfile.open(path, "r:gz") as source:
        members = [(member, source.extractfile(member).read() if member.isfile() else None)
                   for member in source.getmembers()]
    packed = io.BytesIO()
    with tarfile.open(fileobj=packed, mode="w", format=tarfile.GNU_FORMAT) as target:
        for member, data in sorted(members, key=lambda entry: entry[0].name):
            member.uid = member.gid = 0
            member.uname = member.gname = ""
            member.mtime = epoch
            target.addfile(member, io.BytesIO(data) if data is not None else None)
    with open(path, "wb") as out, gzip.GzipFile(filename="", mode="wb", fileobj=out,
                                                 compresslevel=9, mtime=epoch) as compressed:
        compressed.write(packed.getvalue())


def normalize_zip(path, epoch):
    with zipfile.ZipFile(path) as source:
        entries = [(info, source.read(info)) for info in source.infolist()]
    stamp = time.gmtime(epoch)[:6]
    with zipfile.ZipFile(path, "w") as target:
        for info, data in sorted(entries, key=lambda entry: entry[0].filename):
            clean = zipfile.ZipInfo(info.filename, date_time=max(stamp, (1980, 1, 1, 0, 0, 0)))
            clean.create_system = 3  # Unix, so that the permission bits below mean what they say
            clean.external_attr = info.external_attr
            clean.compress_type = zipfile.ZIP_DEFLATED
            target.writestr(clean, data, compresslevel=9)


def main():
    path = sys.argv[1]
    epoch = int(os.environ["SOURCE_DATE_EPOCH"])
    if path.endswith(".tar.gz"):
        normalize_tar(path, epoch)
    elif path.endswith(".zip"):
        normalize_zip(path, epoch)
    else:
        sys.exit(f"not a .tar.gz or .zip: {path}")


if __name__ == "__main__":
    main()
