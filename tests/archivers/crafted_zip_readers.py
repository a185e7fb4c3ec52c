#!/usr/bin/env python3
"""Writes one crafted zip that zip readers could take differently:
crafted_zip_readers.py <case> <path>.

A case name ending in '+bzip2' is the same archive with a bzip2 entry put
first, which sends it down libarchive's path instead of the threaded one.
Cases that must unpack write what they hold beside the archive, in
<path>.expected/<name>.
"""

import os
import struct
import sys
import zipfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from crafted_archives import central, end, local, merge  # noqa: E402

DOS, UNIX = 0, 3


def entry(name, data, offset, method=0, stream=None, host=DOS, attributes=0x20, flags=0,
          extra=b'', local_method=None, local_flags=None, size=None, crc=None):
    """A local header with its data and the matching directory record."""
    crc = zlib.crc32(data) if crc is None else crc
    size = len(data) if size is None else size
    body = data if stream is None else stream
    head = struct.pack('<IHHHHHIIIHH', 0x04034b50, 20,
                       flags if local_flags is None else local_flags,
                       method if local_method is None else local_method, 0, 0x21, crc,
                       len(body), size, len(name), 0) + name
    record = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, (host << 8) | 30, 20, flags, method,
                         0, 0x21, crc, len(body), size, len(name), len(extra), 0, 0, 0,
                         attributes, offset) + name + extra
    return head + body, record


def archive(items, comment=b''):
    """items: keyword arguments of entry(), in order; a whole zip."""
    body, directory = b'', b''
    for item in items:
        part, record = entry(offset=len(body), **item)
        body += part
        directory += record
    return body + directory + end(len(items), len(directory), len(body), comment)


def deflate(data):
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    return compressor.compress(data) + compressor.flush()


def unicode_path(stored, name):
    """The Info-ZIP Unicode path field: version, CRC-32 of the stored name, the name."""
    value = struct.pack('<BI', 1, zlib.crc32(stored)) + name
    return struct.pack('<HH', 0x7075, len(value)) + value


def lzh(name, data):
    """A level-0 LZH archive of one stored (-lh0-) file."""
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    header = (b'-lh0-' + struct.pack('<IIIBBB', len(data), len(data), 0x5A210000, 0x20, 0,
                                     len(name)) + name + struct.pack('<H', crc))
    return bytes([len(header), sum(header) & 0xFF]) + header + data + b'\0'


def cabinet(name, data):
    """A cabinet of one stored file."""
    files = 36 + 8
    file_record = struct.pack('<IIHHHH', len(data), 0, 0, 0x5A21, 0, 0x20) + name + b'\0'
    blocks = files + len(file_record)
    block = struct.pack('<IHH', 0, len(data), len(data)) + data
    total = blocks + len(block)
    header = struct.pack('<4sIIIIIBBHHHHH', b'MSCF', 0, total, 0, files, 0, 3, 1, 1, 1, 0, 0, 0)
    return header + struct.pack('<IHH', blocks, 1, 0) + file_record + block


def shifted(prefix, data):
    """data after prefix, its offsets moved as a self-extractor's builder moves them."""
    at = data.rfind(b'PK\x05\x06')
    count, size, offset = struct.unpack('<HII', data[at + 10:at + 20])
    directory, moved, pos = data[offset:offset + size], b'', 0
    while pos < len(directory):
        n, e, c = struct.unpack('<HHH', directory[pos + 28:pos + 34])
        record = bytearray(directory[pos:pos + 46 + n + e + c])
        struct.pack_into('<I', record, 42, struct.unpack('<I', record[42:46])[0] + len(prefix))
        moved += bytes(record)
        pos += 46 + n + e + c
    return (prefix + data[:offset] + moved +
            end(count, size, offset + len(prefix), data[at + 22:]))


def ends_early(stored_final):
    """One entry whose deflate stream ends early; the rest of its declared data
    is a whole entry of its own, which a reader going by local headers lists."""
    shown = b'shown\n' * 10
    stream = (struct.pack('<BHH', 1, len(shown), 0xFFFF ^ len(shown)) + shown if stored_final
              else deflate(shown))
    hidden, _ = entry(b'hidden.txt', b'hidden content\n', 0)
    part, record = entry(b'shown.txt', shown, 0, method=8, stream=stream + hidden)
    return part + record + end(1, len(record), len(part))


def overlap_bomb(files=8, kernel_size=1 << 20):
    """Entries sharing one deflated kernel of zeros, each quoting the next
    one's local header in a stored block: their data overlaps."""
    kernel = deflate(bytes(kernel_size))
    names = [b'%d.bin' % i for i in range(files)]
    # From the last entry back: each one's data is a quote of the next local
    # header followed by the next entry's data.
    streams, outputs = [kernel], [bytes(kernel_size)]
    headers = [None] * files
    for i in range(files - 1, -1, -1):
        data, stream = outputs[0], streams[0]
        headers[i] = struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 8, 0, 0x21,
                                 zlib.crc32(data), len(stream), len(data), len(names[i]),
                                 0) + names[i]
        if i > 0:
            quote = struct.pack('<BHH', 0, len(headers[i]), 0xFFFF ^ len(headers[i]))
            streams.insert(0, quote + headers[i] + stream)
            outputs.insert(0, headers[i] + data)
    body = headers[0] + streams[0]
    directory, offset = b'', 0
    for i in range(files):
        directory += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 8, 0, 0x21,
                                 zlib.crc32(outputs[i]), len(streams[i]), len(outputs[i]),
                                 len(names[i]), 0, 0, 0, 0, 0, offset) + names[i]
        offset += len(headers[i]) + 5
    return body + directory + end(files, len(directory), len(body))


def quoted_header():
    """A stored entry whose data holds the next entry's local header and data."""
    second, second_record = entry(b'inner.txt', b'inner\n', 0)
    outer_data = b'outer\n' + second
    first, first_record = entry(b'outer.txt', outer_data, 0)
    _, second_record = entry(b'inner.txt', b'inner\n', len(first) - len(second))
    directory = first_record + second_record
    return first + directory + end(2, len(directory), len(first))


def method_differs():
    """Local header: stored; directory: deflated. The stream's output has the
    length and CRC-32 of the stream itself, so every check passes on either reading."""
    tail = 3

    def build(patch):
        visible = bytearray(b'what the directory says\n' * 4)
        visible[8:12] = struct.pack('<I', patch)
        visible = bytes(visible)
        # A stored block of visible, then a fixed-code block copying its last
        # byte: the output grows by as much as the stream's overhead.
        copy = 5 + tail
        bits = []

        def put(value, n, reverse=False):
            bits.extend(((value >> (n - 1 - i)) & 1) if reverse else ((value >> i) & 1)
                        for i in range(n))
        put(1, 1)
        put(1, 2)
        # Length copy (3..10: symbols 257..264, no extra bits), distance 1.
        put(257 - 256 + copy - 3, 7, True)
        put(0, 5, True)
        put(0, 7, True)
        bits.extend([0] * (-len(bits) % 8))
        coded = bytes(sum(b << k for k, b in enumerate(bits[i:i + 8]))
                      for i in range(0, len(bits), 8))
        stream = struct.pack('<BHH', 0, len(visible), 0xFFFF ^ len(visible)) + visible + coded
        output = visible + visible[-1:] * copy
        return stream, output

    stream, output = build(0)
    assert len(stream) == len(output), (len(stream), len(output))
    base = zlib.crc32(stream) ^ zlib.crc32(output)
    columns = [(zlib.crc32(build(1 << i)[0]) ^ zlib.crc32(build(1 << i)[1])) ^ base
               for i in range(32)]
    rows = [(sum(((columns[j] >> i) & 1) << j for j in range(32)), (base >> i) & 1)
            for i in range(32)]
    for bit in range(32):
        pivot = next((r for r in range(bit, 32) if (rows[r][0] >> bit) & 1), None)
        if pivot is None:
            raise SystemExit('no patch solves it')
        rows[bit], rows[pivot] = rows[pivot], rows[bit]
        for r in range(32):
            if r != bit and (rows[r][0] >> bit) & 1:
                rows[r] = (rows[r][0] ^ rows[bit][0], rows[r][1] ^ rows[bit][1])
    patch = sum(rows[bit][1] << bit for bit in range(32))
    stream, output = build(patch)
    assert zlib.crc32(stream) == zlib.crc32(output)
    assert zlib.decompressobj(-15).decompress(stream) == output
    return archive([dict(name=b'data.bin', data=output, method=8, stream=stream,
                         local_method=0)])


def zip64_disagrees():
    """The 32-bit end record's directory holds two entries, the ZIP64 record's one."""
    a, a_record = entry(b'a.txt', b'first\n', 0)
    b, b_record = entry(b'b.txt', b'second\n', len(a))
    body = a + b
    two = a_record + b_record
    one = b_record
    one_at = len(body) + len(two)
    record_at = one_at + len(one)
    record = struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, 1, 1, len(one), one_at)
    locator = struct.pack('<IIQI', 0x07064b50, 0, record_at, 1)
    return body + two + one + record + locator + end(2, len(two), len(body))


def write_expected(path, files):
    expected = path + '.expected'
    os.makedirs(expected, exist_ok=True)
    for name, data in files.items():
        os.makedirs(os.path.dirname(os.path.join(expected, name)), exist_ok=True)
        with open(os.path.join(expected, name), 'wb') as out:
            out.write(data)


def case(name, path):
    dos_folder = dict(name=b'data', data=b'the folder holds this\n', attributes=0x10)
    unix_folder = dict(name=b'data', data=b'the folder holds this\n', host=UNIX,
                       attributes=(0o40755 << 16))
    other = dict(name=b'other.txt', data=b'other\n')
    if name == 'folder-attribute-dos':
        return archive([dos_folder, other])
    if name == 'folder-attribute-unix':
        return archive([unix_folder, other])
    if name == 'folder-slash-with-data':
        return archive([dict(name=b'data/', data=b'held by a folder\n', attributes=0x10),
                        other])
    if name == 'after-end-cabinet':
        return archive([other]) + cabinet(b'cab.txt', b'in the cabinet\n')
    if name == 'after-end-lzh':
        return archive([other]) + lzh(b'lzh.txt', b'in the lzh\n')
    if name == 'after-end-zip-entry':
        hidden, _ = entry(b'hidden.txt', b'hidden\n', 0)
        return archive([other]) + hidden
    if name == 'before-cabinet':
        return shifted(cabinet(b'cab.txt', b'in the cabinet\n'), archive([other]))
    if name == 'before-lzh':
        return shifted(lzh(b'lzh.txt', b'in the lzh\n'), archive([other]))
    if name == 'before-lzh-unmoved':
        return lzh(b'lzh.txt', b'in the lzh\n') + archive([other])
    if name in ('self-extractor', 'self-extractor-unmoved'):
        # A stub as a self-extractor's: code that names methods it reads.
        stub = b'MZ' + bytes(200) + b'MSCF -lh5- -lh6- PK\x03\x04' + bytes(300)
        data = archive([other, dict(name=b'sub/more.txt', data=b'more\n')])
        write_expected(path, {'other.txt': b'other\n', 'sub/more.txt': b'more\n'})
        return shifted(stub, data) if name == 'self-extractor' else stub + data
    if name == 'zip64-disagrees':
        return zip64_disagrees()
    if name == 'unicode-path-collision':
        return archive([dict(name=b'a.txt', data=b'first\n'),
                        dict(name=b'b.txt', data=b'second\n',
                             extra=unicode_path(b'b.txt', b'a.txt'))])
    if name == 'unicode-path-same':
        # The field names the entry as its stored name does: nothing to choose.
        write_expected(path, {'caf\u00e9.txt': b'one\n', 'b.txt': b'two\n'})
        return archive([dict(name='caf\u00e9.txt'.encode(), data=b'one\n', flags=0x800,
                             extra=unicode_path('caf\u00e9.txt'.encode(),
                                                'caf\u00e9.txt'.encode())),
                        dict(name=b'b.txt', data=b'two\n')])
    if name == 'overlap-quoted':
        return quoted_header()
    if name == 'overlap-bomb':
        return overlap_bomb()
    if name == 'deflate-ends-early':
        return ends_early(False)
    if name == 'stored-block-ends-early':
        return ends_early(True)
    if name == 'cp932-utf8-flag':
        names = ['\u65e5\u672c\u8a9e.txt', '\u8868.txt']
        write_expected(path, {n: n.encode() for n in names})
        return archive([dict(name=n.encode('cp932'), data=n.encode(), flags=0x800)
                        for n in names])
    if name == 'method-differs':
        return method_differs()
    if name == 'flags-differ':
        return archive([dict(name=b'data.txt', data=b'data\n', local_flags=0x0800), other])
    raise SystemExit('unknown case ' + name)


def with_bzip2(path, data):
    if os.path.isdir(path + '.expected'):
        write_expected(path, {'first.txt': b'x' * 100})
    with zipfile.ZipFile(path, 'w') as first:
        first.writestr('first.txt', b'x' * 100, zipfile.ZIP_BZIP2)
    with open(path, 'rb') as f:
        return merge(f.read(), data)


if __name__ == '__main__':
    recipe, target = sys.argv[1], sys.argv[2]
    result = case(recipe.removesuffix('+bzip2'), target)
    if recipe.endswith('+bzip2'):
        result = with_bzip2(target, result)
    with open(target, 'wb') as out:
        out.write(result)
