#!/usr/bin/env python3
"""Writes one crafted cabinet: crafted_cab_readers.py <case> <path> [twice].

Cabinets whose fields contradict each other or that readers could read
differently: files marked as continued from or to a cabinet the header does
not name, folders sharing their data, files sharing their bytes, MSZIP blocks
whose history depends on the reader, counts and offsets that disagree with
the cabinet's size; and sound ones the checks must let through (a signed
cabinet, padding). Written with struct: no tool writes them. With "twice",
a cabinet of one stored folder stores its first name twice, which sends it
past the helper's own folder reader to libarchive's.
"""

import io
import struct
import sys
import zipfile
import zlib

FLAG_PREVIOUS = 0x0001
FLAG_NEXT = 0x0002
FLAG_RESERVE = 0x0004
STORED = 0
MSZIP = 1


def checksum(data, seed=0):
    value = seed
    whole = len(data) - len(data) % 4
    for (word,) in struct.iter_unpack('<I', data[:whole]):
        value ^= word
    tail = 0
    for byte in data[whole:]:
        tail = (tail << 8) | byte
    return value ^ tail


def block(packed, size):
    sizes = struct.pack('<HH', len(packed), size)
    return struct.pack('<I', checksum(sizes, checksum(packed))) + sizes + packed


def stored_blocks(data, size=32768):
    return [(data[i:i + size], len(data[i:i + size])) for i in range(0, len(data), size)]


def mszip_blocks(chunks):
    """Each chunk one block, a raw deflate stream whose dictionary is the
    32 KiB of output before it."""
    blocks = []
    history = b''
    for chunk in chunks:
        packer = (zlib.compressobj(9, zlib.DEFLATED, -15, zdict=history[-32768:])
                  if history else zlib.compressobj(9, zlib.DEFLATED, -15))
        blocks.append((b'CK' + packer.compress(chunk) + packer.flush(), len(chunk)))
        history += chunk
    return blocks


def cabinet(folders, files, flags=0, total=None, header_reserve=None, shared=None,
            after=b''):
    """folders: (method, blocks); files: (name, length, offset, folder index).
    shared maps a folder to the earlier folder whose data it points at.
    header_reserve(total) gives the header's reserved bytes once the size is
    known."""
    shared = shared or {}
    reserve_size = 20 if header_reserve else 0
    header_size = 36 + (4 + reserve_size if header_reserve else 0)
    names = b''
    if flags & FLAG_PREVIOUS:
        names += b'previous.cab\0disk\0'
    if flags & FLAG_NEXT:
        names += b'next.cab\0disk\0'
    files_offset = header_size + len(names) + 8 * len(folders)
    table = b''.join(struct.pack('<IIHHHH', length, offset, index, 0x5A21, 0x6000, 0x20) +
                     name.encode() + b'\0' for name, length, offset, index in files)
    data_offset = files_offset + len(table)
    folder_table = b''
    data = b''
    starts = []
    for i, (method, blocks) in enumerate(folders):
        if i in shared:
            starts.append(starts[shared[i]])
        else:
            starts.append(data_offset + len(data))
            data += b''.join(block(packed, size) for packed, size in blocks)
        folder_table += struct.pack('<IHH', starts[i], len(blocks), method)
    size = data_offset + len(data)
    total = size if total is None else total(size)
    reserve = b''
    if header_reserve:
        flags |= FLAG_RESERVE
        reserve = struct.pack('<HBB', reserve_size, 0, 0) + header_reserve(size)
    header = b'MSCF' + struct.pack('<IIIIIBBHHHHH', 0, total, 0, files_offset, 0, 3, 1,
                                   len(folders), len(files), flags, 0x1234, 0)
    return header + reserve + names + folder_table + table + data + after


TWICE = len(sys.argv) > 3 and sys.argv[3] == 'twice'


def plain(files_data):
    """One stored folder holding the files in order."""
    if TWICE:
        files_data = files_data + [(files_data[0][0], b'stored twice\n')]
    data = b''.join(content for _, content in files_data)
    files = []
    offset = 0
    for name, content in files_data:
        files.append((name, len(content), offset, 0))
        offset += len(content)
    return [(STORED, stored_blocks(data))], files


def continued(mark):
    folders, files = plain([('a.txt', b'first file\n'), ('b.txt', b'second file\n')])
    name, length, offset, _ = files[1]
    files[1] = (name, length, offset, mark)
    return cabinet(folders, files)


def shared_folders(count, blocks):
    """count stored folders over the same one-byte blocks, a file in each."""
    one = [(bytes([i % 251]), 1) for i in range(blocks)]
    folders = [(STORED, one)] * count
    files = [('f%03d.bin' % i, blocks, 0, i) for i in range(count)]
    return cabinet(folders, files, shared={i: 0 for i in range(1, count)})


def signature(size, blob):
    """The header reserve of a signed cabinet: its signature lies past the
    cabinet's end, where the reserve says."""
    return struct.pack('<IIIQ', 0x00100000, size, len(blob), 0)


def case(name):
    if name == 'continued-from-previous':
        return continued(0xFFFD)
    if name == 'continued-to-next':
        return continued(0xFFFE)
    if name == 'continued-both':
        return continued(0xFFFF)
    if name == 'folder-index-too-large':
        return continued(1)
    if name == 'shared-folders':
        return shared_folders(100, 65535)
    if name == 'shared-folders-small':
        return shared_folders(2, 8)
    if name == 'one-byte-blocks':
        return shared_folders(1, 65535)
    if name == 'overlapping-files':
        data = bytes(range(64)) * 4
        files = [('a.bin', 200, 0, 0), ('b.bin', 200, 56, 0)]
        return cabinet([(STORED, stored_blocks(data))], files)
    if name == 'short-mszip-block':
        # A middle block shorter than 32 KiB: the last block copies from 5
        # bytes back, which is the short block to a reader that keeps the
        # output's last 32 KiB and the first block's tail to one that starts
        # every block at the start of its window.
        first = bytes((i * 7919 + (i >> 8)) % 256 for i in range(32768))
        chunks = [first, b'0123456789', b'56789' * 8]
        data = b''.join(chunks)
        files = [('data.bin', len(data), 0, 0)]
        return cabinet([(MSZIP, mszip_blocks(chunks))], files)
    if name == 'size-beyond-file':
        folders, files = plain([('a.txt', b'only file\n')])
        return cabinet(folders, files, total=lambda size: size + 100)
    if name == 'data-inside-tables':
        folders, files = plain([('a.txt', b'one\n')])
        whole = cabinet(folders, files)
        # The folder's data offset moved back onto the file table.
        files_offset = struct.unpack_from('<I', whole, 16)[0]
        return whole[:36] + struct.pack('<I', files_offset) + whole[40:]
    if name == 'signed':
        blob = b'\x30\x82\x00\x10' + bytes(range(16))
        folders, files = plain([('a.txt', b'signed file\n')])
        return cabinet(folders, files, header_reserve=lambda size: signature(size, blob),
                       after=blob)
    if name == 'signed-hides-zip':
        # The signature's place holds a zip, which unzip finds from the end.
        hidden = io.BytesIO()
        with zipfile.ZipFile(hidden, 'w') as archive:
            archive.writestr('hidden.txt', b'hidden file\n')
        blob = b'\x30\x82' + struct.pack('>H', len(hidden.getvalue())) + hidden.getvalue()
        folders, files = plain([('a.txt', b'signed file\n')])
        return cabinet(folders, files, header_reserve=lambda size: signature(size, blob),
                       after=blob)
    if name == 'zero-padded':
        folders, files = plain([('a.txt', b'padded file\n')])
        return cabinet(folders, files, after=bytes(512))
    raise SystemExit('unknown case ' + name)


if __name__ == '__main__':
    with open(sys.argv[2], 'wb') as out:
        out.write(case(sys.argv[1]))
