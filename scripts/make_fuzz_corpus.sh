#!/usr/bin/env bash
# Writes the fuzz targets' seed corpus into fuzz/corpus/<target>/seed-*:
# archives made by zip, jlha and gcab from a few small files, and what each
# target takes out of them (one entry's compressed data, one raw header, one
# folder's data blocks). Inputs that once failed (fuzz/corpus/*/crash-*)
# are kept. Needs zip, jlha-utils, gcab and python3.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
corpus="$top/fuzz/corpus"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in/sub" "$work/out"
cd "$work/in"
# Text that compresses well, bytes that do not, and an empty file; a folder.
seq 1 1500 > numbers.txt
printf 'hello\n' > small.txt
: > empty.txt
python3 -c "
import random
r = random.Random(7)
open('sub/mixed.bin', 'wb').write(bytes(r.choice(b'abcab\x00\xff') for _ in range(2000)))
open('noise.bin', 'wb').write(bytes(r.randrange(256) for _ in range(600)))
# Past one 32 KiB MSZIP block, compressing well.
open('long.txt', 'w').write(''.join('line %d\\n' % n for n in range(5000)))
"
touch -d '2020-01-02 03:04:05' long.txt numbers.txt small.txt empty.txt noise.bin sub sub/mixed.bin
files=(numbers.txt small.txt empty.txt noise.bin sub/mixed.bin)

# LZH: header levels 0 to 2, methods -lh5- to -lh7- and stored.
for made in 0o5 1o5 2o5 1o6 2o7 0z; do
  jlha "a${made}q" "$work/out/jlha-l${made}.lzh" "${files[@]}" >/dev/null
done
# Zip: deflated with a folder, stored, and ZIP64 records.
zip -q -X -r "$work/out/zip-deflate.zip" "${files[@]}" sub
zip -q -X -0 "$work/out/zip-stored.zip" small.txt numbers.txt
zip -q -X -fz "$work/out/zip-zip64.zip" small.txt numbers.txt
# Cabinets: stored and MSZIP (long.txt spans two MSZIP blocks).
gcab -c "$work/out/gcab-stored.cab" small.txt noise.bin
gcab -c -z "$work/out/gcab-mszip.cab" small.txt long.txt empty.txt

python3 - "$work/out" "$corpus" <<'PY'
import hashlib, os, struct, sys
out, corpus = sys.argv[1:]

def seed(target, data):
    folder = os.path.join(corpus, target)
    os.makedirs(folder, exist_ok=True)
    name = "seed-" + hashlib.sha1(data).hexdigest()[:16]
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)

def lzh_entries(b):
    """(level, raw header, method, length, crc, data) of each entry."""
    at = 0
    while at < len(b) and b[at] != 0:
        level = b[at + 20]
        method = b[at + 2:at + 7]
        packed, length = struct.unpack_from("<II", b, at + 7)
        if level == 0:
            end = at + b[at] + 2
            crc = struct.unpack_from("<H", b, at + 22 + b[at + 21])[0]
        elif level == 1:
            end = at + b[at] + 2
            crc = struct.unpack_from("<H", b, at + 22 + b[at + 21])[0]
            size = struct.unpack_from("<H", b, end - 2)[0]
            while size:
                end += size
                packed -= size
                size = struct.unpack_from("<H", b, end - 2)[0]
        else:
            end = at + struct.unpack_from("<H", b, at)[0]
            crc = struct.unpack_from("<H", b, at + 21)[0]
        yield level, b[at:end], method, length, crc, b[end:end + packed]
        at = end + packed

methods = [b"-lh0-", b"-lz4-", b"-lh4-", b"-lh5-", b"-lh6-", b"-lh7-"]
for name in sorted(os.listdir(out)):
    b = open(os.path.join(out, name), "rb").read()
    if name.endswith(".lzh"):
        seed("fuzz_lzh_archive", b)
        for level, raw, method, length, crc, data in lzh_entries(b):
            seed("fuzz_lzh_header_names", bytes([level]) + raw)
            if method in methods and length < 1 << 24:
                prefix = bytes([methods.index(method) | (0x80 if level else 0)])
                seed("fuzz_lzh_decode", prefix + struct.pack("<I", length)[:3] +
                     struct.pack("<H", crc) + data)
    elif name.endswith(".zip"):
        seed("fuzz_zip_archive", b)
    elif name.endswith(".cab"):
        seed("fuzz_cab_archive", b)
        # One folder (gcab writes one): its blocks, the first files' lengths.
        folders, count = struct.unpack_from("<HH", b, 26)
        start, blocks, kind = struct.unpack_from("<IHH", b, 36)
        at, lengths = struct.unpack_from("<I", b, 16)[0], []
        for _ in range(count):
            lengths.append(struct.unpack_from("<I", b, at)[0])
            at = b.index(b"\0", at + 16) + 1
        lengths = (lengths + [0, 0, 0])[:3]
        seed("fuzz_cab_blocks", bytes([kind & 1, blocks]) +
             b"".join(struct.pack("<H", min(n, 0xFFFF)) for n in lengths) + b[start:])

# The Huffman tables: lengths as the LZH encoders write them (no tool
# writes a table alone): flat, skewed, one code, an oversubscribed one.
seed("fuzz_lzh_huffman", bytes([12]) + bytes([9] * 510))
seed("fuzz_lzh_huffman", bytes([8]) + bytes([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16]))
seed("fuzz_lzh_huffman", bytes([8]) + bytes([0, 0, 1, 0, 1]))
seed("fuzz_lzh_huffman", bytes([12]) + bytes([1, 1, 1]))
# Names: encoding byte (0 UTF-8, 1 CP932, 2 guessed), then the stored name.
for encoding, name in [(2, b"folder/file.txt"), (1, b"\x95\x5c\\\x83\x5c.txt"),
                       (0, "日本語/ファイル.txt".encode()), (2, b"../../etc/passwd"),
                       (2, b"/abs//./name\x01\x7f"), (0, b"a" * 300 + b".txt"),
                       (1, b"\x81"), (0, b"\xc2\x85\xed\xa0\x80")]:
    seed("fuzz_entry_name", bytes([encoding]) + name)
PY
echo "seeds written to $corpus"
