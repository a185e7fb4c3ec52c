#!/usr/bin/env python3
"""Writes one small crafted LZH archive: crafted_lzh_readers.py <case> <path>.

LZH archives that LZH readers (lhasa, jlha, bsdtar) read differently: names
stored twice, folders with data, bytes after the end, Huffman tables of odd
sizes. Headers are written with struct, as no tool writes them.
"""

import io
import struct
import sys
import zipfile


def crc16(data, crc=0):
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def ext(kind, body):
    """An extended header of levels 1 and 2: its size, type and data."""
    return struct.pack('<H', 3 + len(body)) + bytes([kind]) + body


def level0(name, data, method=b'-lh0-', length=None, crc=None, attribute=0x20, packed=None):
    length = len(data) if length is None else length
    crc = crc16(data) if crc is None else crc
    packed = data if packed is None else packed
    body = (method + struct.pack('<IIIBB', len(packed), length, 0x5A2C6000, attribute, 0) +
            bytes([len(name)]) + name + struct.pack('<H', crc))
    return bytes([len(body), sum(body) & 0xFF]) + body + packed


def level1(name, data, extensions):
    """Base name in the base header, then the extended headers given."""
    tail = b''.join(ext(kind, body) for kind, body in extensions) + b'\0\0'
    body = (b'-lh0-' + struct.pack('<IIIBB', len(data) + len(tail) - 2, len(data), 0x5A2C6000,
                                   0x20, 1) + bytes([len(name)]) + name +
            struct.pack('<H', crc16(data)) + b'U')
    first = tail[:2]
    return bytes([len(body) + 2, sum(body + first) & 0xFF]) + body + tail + data


def level2(extensions, data, method=b'-lh0-', length=None, crc=None, packed=None):
    """extensions: (type, body) pairs after the header CRC; a Unix mode is added."""
    length = len(data) if length is None else length
    crc = crc16(data) if crc is None else crc
    packed = data if packed is None else packed
    chain = [(0x00, b'\0\0')] + list(extensions)
    if not any(kind == 0x50 for kind, _ in chain):
        chain.append((0x50, struct.pack('<H', 0o40755 if method == b'-lhd-' else 0o100644)))
    tail = b''.join(ext(kind, body) for kind, body in chain) + b'\0\0'
    header = bytearray(struct.pack('<H', 0) + method +
                       struct.pack('<IIIBBH', len(packed), length, 1700000000, 0x20, 2, crc) +
                       b'U' + tail)
    header[0:2] = struct.pack('<H', len(header))
    header[27:29] = struct.pack('<H', crc16(bytes(header)))
    return bytes(header) + packed


def named(name, data, **overrides):
    return level2([(0x01, name)], data, **overrides)


def folder(name, data=b''):
    return level2([(0x02, name.replace(b'/', b'\xff'))], data, method=b'-lhd-')


def zip_bytes():
    out = io.BytesIO()
    with zipfile.ZipFile(out, 'w') as archive:
        archive.writestr('z.txt', 'in the zip\n')
    return out.getvalue()


class Bits:
    """Bits written most significant first, as LZH streams hold them."""

    def __init__(self):
        self.bits = []

    def put(self, value, width):
        self.bits += [(value >> (width - 1 - i)) & 1 for i in range(width)]

    def length(self, value):
        if value < 7:
            self.put(value, 3)
        else:
            self.put(7, 3)
            self.bits += [1] * (value - 7) + [0]

    def bytes(self):
        padded = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(int(''.join(map(str, padded[i:i + 8])), 2) for i in range(0, len(padded), 8))


def table_stream(offset_bits, temp_count, offset_count, count=150, literal=0x41):
    """One block of count literals: a temp table of temp_count lengths and an
    offset table of offset_count lengths (two codes of one bit, the rest
    unused; neither table is used), and a code table of one code (no bits
    per literal)."""
    bits = Bits()
    bits.put(count, 16)
    bits.put(temp_count, 5)
    if temp_count == 0:
        bits.put(0, 5)
    i = 0
    while i < temp_count:
        bits.length(1 if i < 2 else 0)
        if i == 2:
            bits.put(0, 2)
        i += 1
    bits.put(0, 9)
    bits.put(literal, 9)
    bits.put(offset_count, offset_bits)
    if offset_count == 0:
        bits.put(0, offset_bits)
    for i in range(offset_count):
        bits.length(1 if i < 2 else 0)
    return bits.bytes(), bytes([literal]) * count


def compressed(method, offset_bits, temp_count, offset_count):
    packed, data = table_stream(offset_bits, temp_count, offset_count)
    return named(b'a.txt', data, method=method, packed=packed) + b'\0'


def utf16(text):
    return text.encode('utf-16-le')


CASES = {
    # A folder that holds data: the folder and its five bytes.
    'folder-with-data': lambda: folder(b'd', b'hello') + named(b'a.txt', b'one\n') + b'\0',
    # A file whose Unix mode says folder: bsdtar makes a folder, lhasa a file.
    'file-with-folder-mode': lambda: level2(
        [(0x01, b'd'), (0x50, struct.pack('<H', 0o40755))], b'hello\n') + b'\0',
    # The file name header says a.txt, the UTF-16 one b.txt; then a b.txt.
    'utf16-name-differs': lambda: level2([(0x01, b'a.txt'), (0x44, utf16('b.txt'))], b'first\n') +
    named(b'b.txt', b'second\n') + b'\0',
    # The same, agreeing: one name stored twice over in one header.
    'utf16-name-agrees': lambda: level2([(0x01, b'a.txt'), (0x44, utf16('a.txt'))], b'first\n') +
    b'\0',
    # An LZH, its end byte, then a zip (unzip reads the zip).
    'then-zip': lambda: named(b'a.txt', b'one\n') + b'\0' + zip_bytes(),
    # An LZH, its end byte, then another LZH.
    'then-lzh': lambda: named(b'a.txt', b'one\n') + b'\0' + named(b'b.txt', b'two\n') + b'\0',
    # An LZH padded with zeros after its end byte, as copied in blocks.
    'then-padding': lambda: named(b'a.txt', b'one\n') + b'\0' * 128,
    # Text after the end byte, which every reader leaves alone.
    'then-text': lambda: named(b'a.txt', b'one\n') + b'\0' + b'junk, no archive\n' * 8,
    # a.txt at level 0, then again at level 2 with other data.
    'name-two-levels': lambda: level0(b'a.txt', b'first\n') + named(b'a.txt', b'second\n') + b'\0',
    # A level-1 base name a.txt overridden by an extended name b.txt; then a b.txt.
    'level1-name-override': lambda: level1(b'a.txt', b'first\n', [(0x01, b'b.txt')]) +
    named(b'b.txt', b'second\n') + b'\0',
    # a.txt twice, the same bytes: every reader writes them.
    'same-twice': lambda: named(b'a.txt', b'same\n') + level0(b'a.txt', b'same\n') + b'\0',
    # a.txt twice, the earlier copy's CRC wrong.
    'damaged-earlier-copy': lambda: named(b'a.txt', b'same\n', crc=0x1234) +
    named(b'a.txt', b'same\n') + b'\0',
    # A stored header claiming 3 MB over one byte of data.
    'short-data': lambda: level0(b'a.txt', b'x', length=3000000, crc=crc16(b'x')) + b'\0',
    # Huffman tables of every size liblhasa reads, and one past each.
    'lh5-tables-fit': lambda: compressed(b'-lh5-', 4, 19, 14),
    'lh5-temp-21': lambda: compressed(b'-lh5-', 4, 21, 5),
    'lh5-offsets-15': lambda: compressed(b'-lh5-', 4, 5, 15),
    'lh6-offsets-17': lambda: compressed(b'-lh6-', 5, 5, 17),
    'lh7-offsets-18': lambda: compressed(b'-lh7-', 5, 5, 18),
}


def many(count):
    """count empty files in 100 folders (level 0, stored)."""
    return b''.join(level0(b'f%02d\\%07d' % (i % 100, i), b'') for i in range(count)) + b'\0'


def main():
    case, path = sys.argv[1], sys.argv[2]
    if case.startswith('many-'):
        content = many(int(case[5:]))
    else:
        content = CASES[case]()
    with open(path, 'wb') as out:
        out.write(content)


if __name__ == '__main__':
    main()
