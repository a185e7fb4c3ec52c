#!/usr/bin/env python3
"""Writes one small crafted archive: crafted_archives.py <case> <path>.

Archives that names, headers or end records make ambiguous, built with
zipfile where a tool would write them and with struct where no tool would;
and archives of deflate streams shaped by hand, whose entries' data is
written beside the archive, in <path>.expected/<entry>.
"""

import os
import random
import struct
import sys
import zipfile
import zlib


def local(name, data, crc=None, size=None, flags=0, stream=None):
    """A local header and the data: stored, or deflated as stream."""
    crc = zlib.crc32(data) if crc is None else crc
    size = len(data) if size is None else size
    method, packed, body = (0, size, data) if stream is None else (8, len(stream), stream)
    return struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, flags, method, 0, 0x21, crc, packed,
                       size, len(name), 0) + name + body


def central(name, data, offset, flags=0, stream=None, size=None, crc=None):
    crc = zlib.crc32(data) if crc is None else crc
    size = len(data) if size is None else size
    method, packed = (0, size) if stream is None else (8, len(stream))
    return struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, flags, method, 0, 0x21, crc,
                       packed, size, len(name), 0, 0, 0, 0, 0, offset) + name


def end(count, size, offset, comment=b''):
    return struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, count, count, size, offset,
                       len(comment)) + comment


def stored(entries, flags=0):
    """entries: (local name, central name, data, local overrides); the parts of a zip."""
    body, directory = b'', b''
    for local_name, central_name, data, overrides in entries:
        directory += central(central_name, data, len(body), flags)
        body += local(local_name, data, flags=flags, **overrides)
    return body, directory


def plain(entries, flags=0):
    body, directory = stored([(n, n, d, {}) for n, d in entries], flags)
    return body + directory + end(len(entries), len(directory), len(body))


def with_zipfile(path, names, method=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(path, 'w', method) as archive:
        for i, name in enumerate(names):
            archive.writestr(name, ('%d\n' % (i + 1)).encode())


# A zip whose one entry inflates to the zip itself. The deflate stream is a
# program of two instructions, each 10 bytes: L(n) writes the next n
# instructions' bytes as they stand (an empty stored block, then a stored
# block of 10n bytes), R(n) writes the last n instructions' bytes again (a
# fixed-Huffman block copying 10n bytes from 10n back, padded with empty
# blocks to whole bytes). The sequence below writes the local header, itself
# and the trailing directory; the CRC is then solved for, as CRC-32 is affine.
LENGTHS = [(257, 3, 0), (258, 4, 0), (259, 5, 0), (260, 6, 0), (261, 7, 0), (262, 8, 0),
           (263, 9, 0), (264, 10, 0), (265, 11, 1), (266, 13, 1), (267, 15, 1), (268, 17, 1),
           (269, 19, 2), (270, 23, 2), (271, 27, 2), (272, 31, 2), (273, 35, 3), (274, 43, 3),
           (275, 51, 3), (276, 59, 3), (277, 67, 4), (278, 83, 4), (279, 99, 4), (280, 115, 4),
           (281, 131, 5), (282, 163, 5), (283, 195, 5), (284, 227, 5), (285, 258, 0)]
DISTANCES = [(1, 0), (2, 0), (3, 0), (4, 0), (5, 1), (7, 1), (9, 2), (13, 2), (17, 3), (25, 3),
             (33, 4), (49, 4), (65, 5), (97, 5), (129, 6), (193, 6), (257, 7), (385, 7),
             (513, 8), (769, 8), (1025, 9), (1537, 9), (2049, 10), (3073, 10), (4097, 11),
             (6145, 11), (8193, 12), (12289, 12), (16385, 13), (24577, 13)]


def length_code(n):
    if n == 258:
        return 285, 0, 0
    for symbol, base, extra in reversed(LENGTHS[:-1]):
        if n >= base:
            return symbol, extra, n - base


def distance_code(d):
    for code in range(len(DISTANCES) - 1, -1, -1):
        base, extra = DISTANCES[code]
        if d >= base:
            return code, extra, d - base


class Bits:
    def __init__(self):
        self.bits = []

    def value(self, v, n):  # least significant bit first
        self.bits += [(v >> i) & 1 for i in range(n)]

    def code(self, v, n):  # Huffman codes go most significant bit first
        self.bits += [(v >> (n - 1 - i)) & 1 for i in range(n)]

    def align(self):
        self.bits += [0] * (-len(self.bits) % 8)

    def bytes(self):
        return bytes(sum(b << i for i, b in enumerate(self.bits[k:k + 8]))
                     for k in range(0, len(self.bits), 8))


def length_symbol(bits, symbol):
    if symbol < 280:
        bits.code(symbol - 256, 7)
    else:
        bits.code(0xC0 + symbol - 280, 8)


def copy_cost(n):
    symbol, extra, _ = length_code(n)
    return (7 if symbol < 280 else 8) + extra


def repeat(n, final=False):
    size = 10 * n
    distance, distance_extra, distance_value = distance_code(size)
    for pieces in (1, 2, 3):
        for first in range(3, size + 1):
            lengths = [size] if pieces == 1 else [first, size - first]
            if pieces == 3:
                lengths = [first, first, size - 2 * first]
            if min(lengths) < 3 or max(lengths) > 258:
                continue
            block = 10 + sum(copy_cost(n) + 5 + distance_extra for n in lengths)
            for padding in range(3):
                if 41 <= block + 10 * padding + 3 <= 48:
                    bits = Bits()
                    bits.value(0, 1)
                    bits.value(1, 2)
                    for length in lengths:
                        symbol, extra, value = length_code(length)
                        length_symbol(bits, symbol)
                        bits.value(value, extra)
                        bits.code(distance, 5)
                        bits.value(distance_value, distance_extra)
                    bits.code(0, 7)
                    for _ in range(padding):
                        bits.value(0, 1)
                        bits.value(1, 2)
                        bits.code(0, 7)
                    bits.value(1 if final else 0, 1)
                    bits.value(0, 2)
                    bits.align()
                    unit = bits.bytes() + b'\x00\x00\xff\xff'
                    assert len(unit) == 10
                    return unit
            if pieces == 1:
                break
    raise SystemExit('no 10-byte repeat of %d' % n)


def literal(n):
    return b'\x00\x00\x00\xff\xff' + struct.pack('<BHH', 0, 10 * n, 0xFFFF ^ (10 * n))


def self_holding():
    name, comment, stamp = b'quine0.zip', b'qq', (0x6000, 0x5A21)

    def parts(crc, packed, size):
        head = struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 8, stamp[0], stamp[1], crc,
                           packed, size, len(name), 0) + name
        tail = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 8, stamp[0], stamp[1],
                           crc, packed, size, len(name), 0, 0, 0, 0, 0, 0) + name
        tail += end(1, len(tail), len(head) + packed, comment)
        return head, tail

    def build(crc, packed, size):
        head, tail = parts(crc, packed, size)
        p, s = len(head) // 10, len(tail) // 10
        assert len(head) == 10 * p and len(tail) == 10 * s
        L, R = literal, repeat
        code = (L(p + 1) + head + L(p + 1) + R(p + 1) + L(1) + R(p + 1) + L(1) + L(1) + L(4) +
                R(p + 1) + L(1) + L(1) + L(4) + R(4) + L(4) + R(4) + L(4) + R(4) + L(4) +
                R(4) + L(4) + R(4) + L(0) + L(0) + L(s + 1) + R(4) + L(0) + L(0) + L(s + 1) +
                R(s + 1, True) + tail + R(s + 1, True))
        return head + code + tail, len(code)

    _, packed = build(0, 0, 0)
    size = len(parts(0, 0, 0)[0]) + packed + len(parts(0, 0, 0)[1])
    zero = zlib.crc32(build(0, packed, size)[0])
    columns = [zlib.crc32(build(1 << i, packed, size)[0]) ^ zero for i in range(32)]
    # Solve crc32(file(v)) == v: (M + I) v = zero over GF(2).
    rows = [(sum(((columns[j] >> i) & 1) << j for j in range(32)) ^ (1 << i), (zero >> i) & 1)
            for i in range(32)]
    solution = 0
    for bit in range(32):
        pivot = next((r for r in range(bit, 32) if (rows[r][0] >> bit) & 1), None)
        if pivot is None:
            raise SystemExit('no CRC solves it; change the stamp')
        rows[bit], rows[pivot] = rows[pivot], rows[bit]
        for r in range(32):
            if r != bit and (rows[r][0] >> bit) & 1:
                rows[r] = (rows[r][0] ^ rows[bit][0], rows[r][1] ^ rows[bit][1])
    for bit in range(32):
        solution |= rows[bit][1] << bit
    data = build(solution, packed, size)[0]
    assert zlib.crc32(data) == solution
    return data


# The helper reads an entry's data in blocks of this size.
READ_BLOCK = 256 << 10
# How far back a deflate stream's copies reach.
HISTORY = 32 << 10


def stored_stream(pieces, final=True):
    """Each piece as one stored block; the last one final."""
    return b''.join(struct.pack('<BHH', int(final and i == len(pieces) - 1), len(p),
                                0xFFFF ^ len(p)) + p for i, p in enumerate(pieces))


def block_starts(stream):
    """Where the stored blocks at the start of stream begin, and where the first other one does."""
    starts, at = [], 0
    while at < len(stream) and (stream[at] >> 1) & 3 == 0:
        starts.append(at)
        length = struct.unpack('<H', stream[at + 1:at + 3])[0]
        if stream[at] & 1:
            return starts, None
        at += 5 + length
    return starts, at


def stored_then_coded(rng, stored, block):
    """stored bytes as stored blocks of block bytes, then blocks of another kind whose copies
    reach back into them, then random bytes again (stored by the compressor too)."""
    head = rng.randbytes(stored)
    history = head[-HISTORY:]
    copies = [history[:700], history[len(history) // 2:][:3000], history[-40:] * 50,
              b'words between the copies\n', history[:258] * 3]
    tail = b''.join(copies * 4) + rng.randbytes(70000)
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15, zdict=history)
    coded = compressor.compress(tail) + compressor.flush()
    pieces = [head[i:i + block] for i in range(0, len(head), block)]
    stream = stored_stream(pieces, final=False) + coded
    starts, other = block_starts(stream)
    assert other == len(stream) - len(coded) and len(starts) == len(pieces)
    # Without the stored bytes as history the copies read something else, or nothing.
    try:
        assert zlib.decompressobj(-15).decompress(coded) != tail
    except zlib.error:
        pass
    return head + tail, stream


def stored_then_far_copy(rng):
    """Stored bytes, then a block copying 258 bytes from as far back as a copy reaches."""
    head = rng.randbytes(40000)
    bits = Bits()
    bits.value(1, 1)  # the final block
    bits.value(1, 2)  # fixed codes
    symbol, extra, value = length_code(258)
    length_symbol(bits, symbol)
    bits.value(value, extra)
    code, extra, value = distance_code(HISTORY)
    bits.code(code, 5)
    bits.value(value, extra)
    bits.code(0, 7)  # end of block
    bits.align()
    stream = stored_stream([head[:30000], head[30000:]], final=False) + bits.bytes()
    data = head + head[-HISTORY:][:258]
    assert zlib.decompressobj(-15).decompress(stream) == data
    return data, stream


def deflate_streams(rng, large):
    """(name, data, stream, declared size, declared CRC) of each entry."""
    # Stored blocks only: an empty one among them and as the last; a header
    # that straddles the first read block's end, a block that straddles the second's.
    sizes = [1000, 0, 65535, 65535, 65535, 64507, 65535, 65535, 65535, 65535, 12345, 0]
    pieces = [rng.randbytes(n) for n in sizes]
    stored = stored_stream(pieces)
    starts, _ = block_starts(stored)
    assert READ_BLOCK - 5 < starts[6] < READ_BLOCK
    assert any(s + 5 < 2 * READ_BLOCK < s + 5 + n for s, n in zip(starts, sizes))
    entries = [('stored-blocks.bin', b''.join(pieces), stored)]
    for name, head, block in [('stored-then-coded.bin', 300000, 20000),
                              ('short-stored-then-coded.bin', 5000, 3000)]:
        entries.append((name,) + stored_then_coded(rng, head, block))
    entries.append(('stored-then-far-copy.bin',) + stored_then_far_copy(rng))
    if large:
        # Written behind its decoding.
        entries.append(('large-stored-then-coded.bin',) +
                        stored_then_coded(rng, 17 << 20, 65535))
        return [(n, d, s, len(d), zlib.crc32(d)) for n, d, s in entries]
    pieces = [rng.randbytes(30000) for _ in range(3)]
    bad = bytearray(stored_stream(pieces))
    bad[5 + 30000 + 3] ^= 1  # the second block's complement
    entries.append(('bad-complement.bin', b''.join(pieces), bytes(bad)))
    pieces = [rng.randbytes(65535) for _ in range(5)]
    entries.append(('cut-inside-block.bin', b''.join(pieces), stored_stream(pieces)[:300000]))
    result = [(n, d, s, len(d), zlib.crc32(d)) for n, d, s in entries]
    pieces = [rng.randbytes(1000), rng.randbytes(2000)]
    data = b''.join(pieces)
    result.append(('longer-than-declared.bin', data[:-1], stored_stream(pieces), len(data) - 1,
                   zlib.crc32(data[:-1])))
    return result


def write_deflate_streams(path, large):
    """The entries of deflate_streams, their data beside the archive; a large
    archive ends with a stored entry of zeros, a hole in the file."""
    entries = deflate_streams(random.Random(20), large)
    expected = path + '.expected'
    os.makedirs(expected, exist_ok=True)
    body, directory = b'', b''
    for name, data, stream, size, crc in entries:
        with open(os.path.join(expected, name), 'wb') as out:
            out.write(data)
        name = name.encode()
        directory += central(name, data, len(body), stream=stream, size=size, crc=crc)
        body += local(name, data, crc=crc, size=size, stream=stream)
    with open(path, 'wb') as out:
        out.write(body)
        if large:
            zeros = 48 << 20
            crc = zlib.crc32(bytes(zeros))
            name = b'zeros.bin'
            header = local(name, b'', crc=crc, size=zeros)
            directory += central(name, b'', len(body), crc=crc, size=zeros)
            out.write(header)
            out.seek(zeros, os.SEEK_CUR)
            offset = out.tell()
            with open(os.path.join(expected, 'zeros.bin'), 'wb') as hole:
                hole.truncate(zeros)
        else:
            offset = len(body)
        out.write(directory + end(len(entries) + int(large), len(directory), offset))


def case(name, path):
    if name in ('deflate-streams', 'deflate-streams-large'):
        return write_deflate_streams(path, name.endswith('large'))
    if name == 'self-holding':
        return self_holding()
    if name == 'long-japanese':
        stem = '議事録' * 30
        return with_zipfile(path, [stem + '_第1回.txt', stem + '_第2回.txt'])
    if name == 'long-255-256':
        return with_zipfile(path, ['a' * 251 + '.txt', 'a' * 252 + '.txt'])
    if name == 'control':
        return with_zipfile(path, ['data\x01.csv', 'data\x02.csv', 'data\x7f.csv'])
    if name == 'invalid-bytes':
        return plain([(b'data\xff.csv', b'1\n'), (b'data\xfe.csv', b'2\n'),
                      (b'data_.csv', b'3\n')])
    if name == 'nfc-nfd':
        return with_zipfile(path, ['caf\u00e9.txt', 'cafe\u0301.txt'])
    if name == 'control-folders':
        return with_zipfile(path, ['a\x01/x.txt', 'a\x02/x.txt'])
    if name == 'listed-names':
        # One entry for each line of standard input (UTF-8), holding its line number.
        return with_zipfile(path, sys.stdin.buffer.read().decode().split('\n')[:-1])
    if name == 'same-name-twice':
        return plain([(b'same.txt', b'first\n'), (b'same.txt', b'second\n')])
    if name == 'local-size-short':
        # 34 bytes stored; the local header says 10, and both give the CRC of those 10.
        data = b'0123456789' * 3 + b'ABCD'
        crc = zlib.crc32(data[:10])
        body, directory = stored([(b'data.txt', b'data.txt', data, {'size': 10, 'crc': crc})])
        directory = directory.replace(struct.pack('<I', zlib.crc32(data)), struct.pack('<I', crc))
        return body + directory + end(1, len(directory), len(body))
    if name == 'local-crc-differs':
        body, directory = stored([(b'data.txt', b'data.txt', b'payload\n', {'crc': 0x1234})])
        return body + directory + end(1, len(directory), len(body))
    if name == 'shared-local-header':
        body, directory = stored([(b'one.txt', b'one.txt', b'1\n', {}),
                                  (b'two.txt', b'two.txt', b'2\n', {})])
        third = central(b'three.txt', b'2\n', len(local(b'one.txt', b'1\n')))
        return body + directory + third + end(3, len(directory) + len(third), len(body))
    if name == 'local-names-differ':
        body, directory = stored([(b'same.txt', b'one.txt', b'1\n', {}),
                                  (b'same.txt', b'two.txt', b'2\n', {})])
        return body + directory + end(2, len(directory), len(body))
    if name == 'end-inside-directory':
        body, directory = stored([(n, n, d, {}) for n, d in
                                  [(b'a.txt', b'a\n'), (b'b.txt', b'b\n'), (b'c.txt', b'c\n')]])
        first = len(central(b'a.txt', b'a\n', 0))
        return (body + directory[:first] + end(3, first, len(body)) + directory[first:])
    if name == 'two-end-records':
        a_body, a_directory = stored([(b'data.txt', b'data.txt', b'A' * 64, {})])
        b_local = local(b'data.txt', b'B' * 64)
        b_offset = len(a_body)
        b_directory = central(b'data.txt', b'B' * 64, b_offset)
        head = a_body + b_local
        second = end(1, len(b_directory), len(head))
        return (head + b_directory + a_directory +
                end(1, len(a_directory), len(head) + len(b_directory), second))
    if name == 'twice-first-damaged':
        body, directory = stored([(b'same.txt', b'same.txt', b'first\n', {'crc': 0x1234}),
                                  (b'same.txt', b'same.txt', b'second\n', {})])
        # The directory's CRC is the damaged one too, so both readers see it.
        directory = directory.replace(struct.pack('<I', zlib.crc32(b'first\n')),
                                      struct.pack('<I', 0x1234))
        return body + directory + end(2, len(directory), len(body))
    if name == 'twice-first-damaged-bzip2':
        # A bzip2 entry sends the archive to libarchive as a whole.
        data = twice_first_damaged()
        with zipfile.ZipFile(path, 'w') as archive:
            archive.writestr('other.txt', b'x' * 100, zipfile.ZIP_BZIP2)
        with open(path, 'rb') as f:
            other = f.read()
        return merge(other, data)
    raise SystemExit('unknown case ' + name)


def twice_first_damaged():
    return case('twice-first-damaged', None)


def merge(first, second):
    """Two single-disk zips as one: bodies, then both directories, offsets moved."""
    def parts(data):
        at = data.rfind(b'PK\x05\x06')
        count, size, offset = struct.unpack('<HII', data[at + 10:at + 20])
        return data[:offset], data[offset:offset + size], count
    body1, dir1, n1 = parts(first)
    body2, dir2, n2 = parts(second)
    moved, at = b'', 0
    while at < len(dir2):
        n, e, c = struct.unpack('<HHH', dir2[at + 28:at + 34])
        record = bytearray(dir2[at:at + 46 + n + e + c])
        struct.pack_into('<I', record, 42, struct.unpack('<I', record[42:46])[0] + len(body1))
        moved += bytes(record)
        at += 46 + n + e + c
    directory = dir1 + moved
    return body1 + body2 + directory + end(n1 + n2, len(directory), len(body1) + len(body2))


if __name__ == '__main__':
    data = case(sys.argv[1], sys.argv[2])
    if data is not None:
        with open(sys.argv[2], 'wb') as out:
            out.write(data)
