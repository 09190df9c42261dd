#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpus of each fuzz target: a handful of cases in the byte layout its check reads
(Fuzz/Checks/*Check.cpp), one per kind of input worth starting from. Run it again after changing a
layout; the files it writes are committed."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def guid(d1, d2, d3, d4):
    return struct.pack('<IHH', d1, d2, d3) + bytes(d4)


HOB_LIST = guid(0x7739F24C, 0x93D7, 0x11D4, [0x9A, 0x3A, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D])
ERROR_LEVEL = guid(0x59D1C24F, 0x50F1, 0x401A, [0xB1, 0x01, 0xF3, 0x3E, 0x0D, 0xAE, 0xD4, 0x43])
OTHER = guid(0x12345678, 0x9ABC, 0xDEF0, [1, 2, 3, 4, 5, 6, 7, 8])


def write(target, name, data):
    directory = os.path.join(HERE, target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), 'wb') as out:
        out.write(data)


# HobList: flags (bit 0 bounded by a hand-off table, bit 1 null empty table), entry count, one kind
# byte per entry (0 HOB list, 1 HOB list with a null pointer, 2 near miss, 3 other GUID + 16 bytes),
# then the list.
def hob(kind, length, body=b''):
    return struct.pack('<HHI', kind, length, 0) + body[:length - 8].ljust(length - 8, b'\0')


def level_hob(level, length=28):
    return hob(4, length, ERROR_LEVEL + struct.pack('<I', level))


def handoff():
    return hob(1, 56)  # the check points EfiEndOfHobList at the buffer's end


END = hob(0xFFFF, 8)

write('HobList', 'bounded-level-after-other-hobs',
      bytes([1, 2, 3]) + OTHER + bytes([0]) + handoff() + hob(3, 16) + hob(4, 40, OTHER) + level_hob(0x80000042) + END)
write('HobList', 'unbounded-level-then-end', bytes([0, 1, 0]) + level_hob(0x40) + END)
write('HobList', 'short-guid-hob-is-skipped', bytes([0, 1, 0]) + level_hob(0x1111, 27) + level_hob(0x2222) + END)
write('HobList', 'bounded-zero-length-hob', bytes([1, 1, 0]) + handoff() + hob(2, 16)[:2] + b'\0\0' + level_hob(7))
write('HobList', 'bounded-no-end-marker', bytes([1, 1, 0]) + handoff() + hob(3, 24) + hob(6, 32))
write('HobList', 'near-miss-then-two-hob-lists', bytes([0, 4, 2 | (5 << 2), 1, 0, 0]) + level_hob(0x80000000) + END)
write('HobList', 'null-empty-table', bytes([2, 0]))
write('HobList', 'level-zero-settles', bytes([0, 1, 0]) + level_hob(0) + level_hob(5) + END)


# PostMessage: flags (bits 0-2 service present unless 0, bits 3-4 failing allocation 2: first,
# 3: second, bits 5-6 failing release likewise, bit 7 null empty table), status selectors of
# GetMessageTable and AddPostMessage, requested ID, count, per entry ID/type/attribute/7 reserved
# bytes, then the first match's three string lengths and their characters.
def entry(ident, type_selector, attribute=0x01):
    return bytes([ident, type_selector, attribute]) + bytes(7)


def strings(ident, text, tail):
    def length(value, usual):
        return 0xF8 + (value - 1000) if value >= 1000 else value % usual
    out = bytes([length(len(ident), 20), length(len(text), 80), length(len(tail), 40)])
    for piece in (ident, text, tail):
        out += piece.encode('utf-16-le')
    return out


PRESENT = 0x01
write('PostMessage', 'transient-duplicate-id',
      bytes([PRESENT, 0, 0, 1, 3]) + entry(0, 1) + entry(1, 1) + entry(1, 1) +
      strings('ABC-0001', 'Twenty characters..', ''))
write('PostMessage', 'kept-nine-character-id',
      bytes([PRESENT, 0, 6 | (3 << 3), 2, 1]) + entry(2, 7 << 2, 0x80) + strings('ABCDEFGHI', 'Fan fail ', 'on CPU0'))
write('PostMessage', 'no-match', bytes([PRESENT, 4 | (1 << 3), 0, 3, 2]) + entry(0, 1) + entry(1, 0))
write('PostMessage', 'service-missing', bytes([0, 0, 0, 1, 1]) + entry(1, 1))
write('PostMessage', 'table-fetch-fails', bytes([PRESENT, 5, 0, 1, 1]) + entry(1, 1))
write('PostMessage', 'second-allocation-and-release-fail',
      bytes([PRESENT | (3 << 3) | (2 << 5), 0, 0, 0, 1]) + entry(0, 1) + strings('ID', 'x', 'y'))
write('PostMessage', 'thousand-character-id',
      bytes([PRESENT, 0, 0, 1, 1]) + entry(1, 0) + strings('I' * 1000, '', ''))
write('PostMessage', 'empty-strings', bytes([PRESENT, 0, 0, 1, 1]) + entry(1, 1) + strings('', '', ''))
write('PostMessage', 'null-empty-table', bytes([PRESENT | 0x80, 0, 0, 1, 0]))


# Formatter: flags (bit 0 null format), buffer size (16 bits), then tokens: 0-3 literal of
# (token >> 3) + 1 bytes, 4 %a (selector 0 null, else length % 64 and the bytes), 5 %d and 8 bytes,
# 6 %r (selector % 4: 0 raw 8 bytes, 1 error | selector >> 2, 2 warning, 3 success), 7 a line end.
def literal(text):
    out = b''
    data = text.encode('ascii')
    while data:
        chunk, data = data[:32], data[32:]
        out += bytes([(len(chunk) - 1) << 3]) + chunk
    return out


def conv_a(text):
    return bytes([4, 0]) if text is None else bytes([4, len(text)]) + text.encode('ascii')


def conv_d(value):
    return bytes([5]) + struct.pack('<Q', value & 0xFFFFFFFFFFFFFFFF)


def conv_r(status):
    return bytes([6, 0]) + struct.pack('<Q', status)


def line_end(index):
    return bytes([7 | (index << 3)])


def formatter(size, tokens, flags=0):
    return bytes([flags]) + struct.pack('<H', size) + tokens


write('Formatter', 'assertion-line',
      formatter(256, literal('ASSERT [') + conv_a('JorvNmiButtonDxe') + literal('] ') + conv_a('File.cpp') +
                literal('(') + conv_d(123) + literal('): ') + conv_a('Buffer != ((void *) 0)') + line_end(0)))
write('Formatter', 'status-banner',
      formatter(256, line_end(0) + literal('ASSERT_EFI_ERROR (Status = ') + conv_r(0x8000000000000002) +
                literal(')') + line_end(0)))
write('Formatter', 'size-zero', formatter(0, literal('text')))
write('Formatter', 'size-one', formatter(1, literal('text')))
write('Formatter', 'cut-at-255',
      formatter(256, literal('0123456789' * 25 + '%%') + line_end(2) + line_end(3) + line_end(1) + literal('tail')))
write('Formatter', 'null-string-and-negative',
      formatter(40, conv_a(None) + literal(' ') + conv_d(0x12345678FFFFFFFE) + literal(' ') + conv_r(0x1234)))
write('Formatter', 'null-format', formatter(16, literal('ignored'), flags=1))


# SerialWrite: flags (low five bits all set: null buffer; bit 5 secondary FIFOs off), count (16
# bits), per burst a state (primary byte: low nibble 0xF FIFOs off, high nibble busy polls;
# secondary byte: low nibble busy polls; the two busy values), then the bytes.
def burst(fifo=True, primary_polls=0, secondary_polls=0, primary_busy=0, secondary_busy=0):
    return bytes([(primary_polls << 4) | (0x00 if fifo else 0x0F), secondary_polls, primary_busy, secondary_busy])


def serial(count, bursts, data, flags=0):
    return bytes([flags]) + struct.pack('<H', count) + b''.join(bursts) + data


write('SerialWrite', 'two-bursts', serial(17, [burst(), burst(), burst()], bytes(range(0x41, 0x52))))
write('SerialWrite', 'flush-with-busy-ports', serial(0, [burst(True, 3, 5, 0x20, 0x00)], b''))
write('SerialWrite', 'null-buffer', serial(5, [burst()] * 2, b'hello', flags=0x1F))
write('SerialWrite', 'fifo-off-at-second-burst',
      serial(40, [burst(), burst(False), burst(), burst()], bytes(range(40))))
write('SerialWrite', 'fifo-off-at-first-burst', serial(3, [burst(False), burst()], b'abc'))
write('SerialWrite', 'busy-reads-with-temt', serial(20, [burst(True, 4, 2, 0x40, 0x60), burst(True, 2, 7, 0x01, 0x00),
                                                    burst()], bytes(range(20))))
write('SerialWrite', 'secondary-fifo-off',
      serial(300, [burst(True, 1, 1)] * 20, bytes((i * 7) & 0xFF for i in range(300)), flags=0x20))


# BoardFile and PostTable: the file's contents as they are.
write('BoardFile', 'example-board', b'# COM2 moved, a keyed Super I/O\ncom2 base=0x2E8\nsio-ports 0x2E,0x2F\n'
      b'sio-key 0x5A,0xA5\ncmos 0x6f=0x06\npost-table post-messages.txt\n')
write('BoardFile', 'every-setting', b'cmos 0x7a=0x40\nsio-activate com1=0x01\nno-sio\ncom1 base=0x3E8,lcr=0x83,divisor=12,'
      b'fifo=off,ier=0x0F,mcr=0x0B\ncom2 stuck=0x20\npacing polled\nhob-error-level 0x80000042\nhob-list\n'
      b'tpl notify\nfail FreePool:nmi-button=device-error\r\n')
write('BoardFile', 'bad-line', b'\n# x\n--com2 busy=100001\n')
write('PostTable', 'example', b'0xA001, 5, 0x5A, "S1234", "NMI button ", "pressed"\n0xB002, 2, 0x01, "W0042", "Fan ", "slow"\n'
      b'0xC003, 1, 0x00, "E0300", "Memory \\"DIMM A1\\" ", "not detected"\n')
write('PostTable', 'escapes', b'# escapes\n\n7, 0, 255, "\\u00e9\\t", "\\\\\\n\\r", "\xc3\xa9"\r\n')
write('PostTable', 'bad-attribute', b'1, 2, 0x1FF, "a", "b", "c"\n')
