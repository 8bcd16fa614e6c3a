#!/usr/bin/env python3
"""Packs the files of a folder into a zip as the archiver lays out a package
(plain names, no folders), with Python's own zipfile: a writer this project
did not write, for the test packages the cross test breaks on purpose.

    zip_package.py FOLDER OUT.qvx [--damage NAME]

--damage stores NAME uncompressed and then changes one byte of its data, so
that the zip is well-formed but the entry's checksum does not match.
"""
import argparse
import os
import zipfile


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("out")
    parser.add_argument("--damage")
    args = parser.parse_args()
    with zipfile.ZipFile(args.out, "w") as z:
        for name in sorted(os.listdir(args.folder)):
            stored = name == args.damage
            z.write(os.path.join(args.folder, name), name,
                    compress_type=zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED)
    if args.damage:
        with zipfile.ZipFile(args.out) as z:
            info = z.getinfo(args.damage)
        with open(args.out, "r+b") as f:
            f.seek(info.header_offset + 26)
            name_length = int.from_bytes(f.read(2), "little")
            extra_length = int.from_bytes(f.read(2), "little")
            data = info.header_offset + 30 + name_length + extra_length
            f.seek(data)
            byte = f.read(1)
            f.seek(data)
            f.write(bytes([byte[0] ^ 0x20]))


if __name__ == "__main__":
    main()
