"""Writes IFF 8SVX and 16SV files and, beside each, the frames a reader must deliver from it (interleaved,
samples as stored: signed bytes, big-endian words)."""
import struct
import sys

folder = sys.argv[1]


def chunk(name, data):
    return name + struct.pack('>I', len(data)) + data + (b'\0' if len(data) & 1 else b'')


def form(kind, rate, chunks):
    vhdr = struct.pack('>IIIHBBi', 0, 0, 0, rate, 1, 0, 0x10000)
    body = kind + chunk(b'VHDR', vhdr) + b''.join(chunks)
    return b'FORM' + struct.pack('>I', len(body)) + body


def interleave(left, right, size):
    out = b''
    for i in range(len(left) // size):
        out += left[i * size:(i + 1) * size] + right[i * size:(i + 1) * size]
    return out


def write(name, data, frames):
    with open(f'{folder}/{name}.iff', 'wb') as f:
        f.write(data)
    with open(f'{folder}/{name}.raw', 'wb') as f:
        f.write(frames)


mono16 = struct.pack('>101h', *[i * 397 - 20000 for i in range(101)])
write('16sv-mono', form(b'16SV', 22050, [chunk(b'BODY', mono16)]), mono16)
left16 = struct.pack('>50h', *[i * 601 - 15000 for i in range(50)])
right16 = struct.pack('>50h', *[-i * 503 + 9000 for i in range(50)])
stereo = chunk(b'CHAN', struct.pack('>I', 6))
write('16sv-stereo', form(b'16SV', 22050, [stereo, chunk(b'BODY', left16 + right16)]),
      interleave(left16, right16, 2))
body8 = bytes((i * 37) & 255 for i in range(100))
for mask in (2, 4):
    side = chunk(b'CHAN', struct.pack('>I', mask))
    write(f'8svx-chan{mask}', form(b'8SVX', 8000, [side, chunk(b'BODY', body8)]), body8)
odd8 = body8[:33]
names = [chunk(b'NAME', b'abc'), chunk(b'ANNO', b'hello')]
write('8svx-names', form(b'8SVX', 8000, names + [chunk(b'BODY', odd8)]), odd8)
stereo8 = body8[:41]
write('8svx-stereo-odd', form(b'8SVX', 8000, [stereo, chunk(b'BODY', stereo8)]),
      interleave(stereo8[:20], stereo8[20:40], 1))
