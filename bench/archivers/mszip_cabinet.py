#!/usr/bin/env python3
"""Writes an MSZIP cabinet with its files spread over several folders.

gcab puts every file in one folder; cabinets made by other tools hold many,
and folders are what a reader can decode independently.

Usage: mszip_cabinet.py OUTPUT FOLDERS FILE...
The files are split into FOLDERS runs of about equal count, in the order
given, each run compressed as one folder. Names are stored as given.
"""

import os
import struct
import sys
import time as clock
import zlib

BLOCK = 32768


def checksum(data, seed=0):
    value = seed
    whole = len(data) - len(data) % 4
    for (word,) in struct.iter_unpack("<I", data[:whole]):
        value ^= word
    tail = 0
    for byte in data[whole:]:
        tail = (tail << 8) | byte
    return value ^ tail


def mszip_blocks(data):
    """Each block a complete raw deflate stream whose history is the block before."""
    blocks = []
    history = b""
    for start in range(0, len(data), BLOCK):
        chunk = data[start:start + BLOCK]
        if history:
            packer = zlib.compressobj(6, zlib.DEFLATED, -15, zdict=history)
        else:
            packer = zlib.compressobj(6, zlib.DEFLATED, -15)
        packed = b"CK" + packer.compress(chunk) + packer.flush(zlib.Z_FINISH)
        blocks.append((packed, len(chunk)))
        history = chunk
    return blocks


def dos_time(path):
    t = clock.localtime(os.stat(path).st_mtime)
    date = ((t.tm_year - 1980) << 9) | (t.tm_mon << 5) | t.tm_mday
    time = (t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec // 2)
    return date, time


def main():
    output, folder_count, names = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    folder_count = max(1, min(folder_count, len(names)))
    runs = [names[i * len(names) // folder_count:(i + 1) * len(names) // folder_count]
            for i in range(folder_count)]

    folders = []  # (blocks, file entries)
    for run in runs:
        data = bytearray()
        entries = []
        for name in run:
            with open(name, "rb") as f:
                content = f.read()
            entries.append((name, len(content), len(data)))
            data += content
        folders.append((mszip_blocks(bytes(data)), entries))

    header_size = 36
    folder_size = 8
    files_offset = header_size + folder_size * len(folders)
    files = bytearray()
    for index, (_, entries) in enumerate(folders):
        for name, length, offset in entries:
            date, time = dos_time(name)
            files += struct.pack("<IIHHHH", length, offset, index, date, time, 0x20)
            files += name.encode() + b"\0"
    data_offset = files_offset + len(files)

    folder_table = bytearray()
    data = bytearray()
    for blocks, _ in folders:
        folder_table += struct.pack("<IHH", data_offset + len(data), len(blocks), 1)
        for packed, length in blocks:
            sizes = struct.pack("<HH", len(packed), length)
            data += struct.pack("<I", checksum(sizes, checksum(packed))) + sizes + packed

    total = data_offset + len(data)
    file_count = sum(len(entries) for _, entries in folders)
    header = b"MSCF" + struct.pack("<IIIIIBBHHHHH", 0, total, 0, files_offset, 0, 3, 1,
                                   len(folders), file_count, 0, 0, 0)
    with open(output, "wb") as f:
        f.write(header + folder_table + files + data)


if __name__ == "__main__":
    main()
