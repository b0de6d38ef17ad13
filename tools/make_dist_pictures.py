#!/usr/bin/env python3
"""Draws the pictures of dist/ and writes its route-graph layout.

Run once from the repository's root (python3 tools/make_dist_pictures.py); the
results are committed, so the build never runs this. Everything is drawn here
from simple shapes: a scanline rasteriser for the PNG and JPEG pictures (with a
PNG writer and a baseline JPEG encoder of our own) and text templates for the
SVG pictures. The output is the same at every run.
"""

import heapq
import json
import math
import os
import struct
import sys
import zlib

DIST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dist")

PURPLE = (108, 63, 209)
DEEP = (27, 21, 48)
TEAL = (46, 196, 182)
GOLD = (245, 183, 0)
WHITE = (255, 255, 255)


def write(path, data):
    full = os.path.join(DIST, path.lstrip("/"))
    os.makedirs(os.path.dirname(full), exist_ok=True)
    mode = "wb" if isinstance(data, bytes) else "w"
    with open(full, mode, **({} if mode == "wb" else {"encoding": "utf-8", "newline": "\n"})) as out:
        out.write(data)


# ---------------------------------------------------------------- raster ----

class Canvas:
    """Straight-alpha RGBA floats in 0..1, composited shape by shape."""

    def __init__(self, width, height, background=(0, 0, 0, 0)):
        self.w, self.h = width, height
        r, g, b, a = background
        self.px = [[r / 255, g / 255, b / 255, a] for _ in range(width * height)]

    def fill(self, polygons, paint, opacity=1.0):
        """Even-odd fill of one or more closed polygons, 4 sub-rows per pixel."""
        coverage = {}
        edges = []
        for poly in polygons:
            for i in range(len(poly)):
                x0, y0 = poly[i]
                x1, y1 = poly[(i + 1) % len(poly)]
                if y0 != y1:
                    edges.append((x0, y0, x1, y1))
        if not edges:
            return
        top = max(0, int(min(min(e[1], e[3]) for e in edges)))
        bottom = min(self.h - 1, int(max(max(e[1], e[3]) for e in edges)))
        sub = 4
        for py in range(top, bottom + 1):
            for s in range(sub):
                y = py + (s + 0.5) / sub
                xs = sorted(x0 + (y - y0) * (x1 - x0) / (y1 - y0)
                            for x0, y0, x1, y1 in edges if (y0 <= y < y1) or (y1 <= y < y0))
                for a, b in zip(xs[0::2], xs[1::2]):
                    self._span(coverage, py, max(a, 0.0), min(b, float(self.w)), 1.0 / sub)
        for index, amount in coverage.items():
            alpha = min(amount, 1.0) * opacity
            if alpha <= 0:
                continue
            x, y = index % self.w, index // self.w
            r, g, b = paint(x + 0.5, y + 0.5) if callable(paint) else paint
            dst = self.px[index]
            out_a = alpha + dst[3] * (1 - alpha)
            for c, value in enumerate((r, g, b)):
                dst[c] = (value / 255 * alpha + dst[c] * dst[3] * (1 - alpha)) / out_a
            dst[3] = out_a

    def _span(self, coverage, py, a, b, weight):
        if b <= a:
            return
        first, last = int(a), min(int(b), self.w - 1)
        row = py * self.w
        if first == last:
            coverage[row + first] = coverage.get(row + first, 0) + (b - a) * weight
            return
        coverage[row + first] = coverage.get(row + first, 0) + (first + 1 - a) * weight
        for x in range(first + 1, last):
            coverage[row + x] = coverage.get(row + x, 0) + weight
        if last < self.w:
            coverage[row + last] = coverage.get(row + last, 0) + (b - last) * weight

    def rgba_rows(self):
        for y in range(self.h):
            row = bytearray()
            for r, g, b, a in self.px[y * self.w:(y + 1) * self.w]:
                row += bytes((round(r * 255), round(g * 255), round(b * 255), round(a * 255)))
            yield bytes(row)

    def rgb(self, x, y):
        r, g, b, a = self.px[y * self.w + x]
        return r * 255 * a, g * 255 * a, b * 255 * a


def circle(cx, cy, radius, steps=96):
    return [(cx + radius * math.cos(2 * math.pi * i / steps), cy + radius * math.sin(2 * math.pi * i / steps))
            for i in range(steps)]


def rounded_rect(x, y, w, h, r, steps=12):
    points = []
    for cx, cy, start in ((x + w - r, y + r, -90), (x + w - r, y + h - r, 0), (x + r, y + h - r, 90),
                          (x + r, y + r, 180)):
        for i in range(steps + 1):
            angle = math.radians(start + 90 * i / steps)
            points.append((cx + r * math.cos(angle), cy + r * math.sin(angle)))
    return points


def scaled(points, cx, cy, factor):
    return [(cx + (x - cx) * factor, cy + (y - cy) * factor) for x, y in points]


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def vertical(top_colour, bottom_colour, y0, y1):
    return lambda x, y: mix(top_colour, bottom_colour, (y - y0) / (y1 - y0))


def diagonal(a, b, w, h):
    return lambda x, y: mix(a, b, (x / w + y / h) / 2)


# ------------------------------------------------------------------- PNG ----

def png(canvas):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = bytearray()
    previous = bytes(canvas.w * 4)
    for row in canvas.rgba_rows():
        # The "up" filter suits drawings of flat colour and vertical gradients.
        raw.append(2)
        raw += bytes((row[i] - previous[i]) & 0xFF for i in range(len(row)))
        previous = row
    header = struct.pack(">IIBBBBB", canvas.w, canvas.h, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
            chunk(b"IEND", b""))


# ------------------------------------------------------------------ JPEG ----

ZIGZAG = sorted(range(64), key=lambda i: (i // 8 + i % 8, (i % 8) if (i // 8 + i % 8) % 2 == 0 else (i // 8)))

LUMA_QUANT = [16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16, 24, 40, 57, 69, 56,
              14, 17, 22, 29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
              49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99]
CHROMA_QUANT = [17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99, 99, 99,
                47, 66, 99, 99, 99, 99, 99, 99] + [99] * 32


def quality_table(table, quality):
    scale = 5000 / quality if quality < 50 else 200 - 2 * quality
    return [max(1, min(255, (q * scale + 50) // 100)) for q in table]


COS = [[(math.sqrt(0.125) if u == 0 else 0.5) * math.cos((2 * x + 1) * u * math.pi / 16) for x in range(8)]
       for u in range(8)]


def fdct(block):
    rows = [[sum(COS[u][x] * block[y * 8 + x] for x in range(8)) for u in range(8)] for y in range(8)]
    return [sum(COS[v][y] * rows[y][u] for y in range(8)) for v in range(8) for u in range(8)]


def magnitude(value):
    bits = abs(value).bit_length()
    return bits, (value if value >= 0 else value + (1 << bits) - 1)


def huffman_table(frequencies):
    """Code lengths of at most 16 bits with no all-ones code, as JPEG asks."""
    counts = dict(frequencies)
    reserved = 256
    heap = [(1, -1, [reserved])]
    heap += [(count, symbol, [symbol]) for symbol, count in sorted(counts.items())]
    heapq.heapify(heap)
    size = {symbol: 0 for symbol in counts}
    size[reserved] = 0
    tie = 1000
    while len(heap) > 1:
        fa, _, a = heapq.heappop(heap)
        fb, _, b = heapq.heappop(heap)
        for symbol in a + b:
            size[symbol] += 1
        heapq.heappush(heap, (fa + fb, tie, a + b))
        tie += 1
    bits = [0] * 40
    for symbol, length in size.items():
        bits[max(length, 1)] += 1
    i = 39
    while i > 16:
        while bits[i] > 0:
            j = i - 2
            while bits[j] == 0:
                j -= 1
            bits[i] -= 2
            bits[i - 1] += 1
            bits[j + 1] += 2
            bits[j] -= 1
        i -= 1
    while bits[i] == 0:
        i -= 1
    bits[i] -= 1
    ordered = sorted(counts, key=lambda s: (size[s], s))
    codes, values, code, k = {}, [], 0, 0
    for length in range(1, 17):
        for _ in range(bits[length]):
            symbol = ordered[k]
            codes[symbol] = (code, length)
            values.append(symbol)
            code += 1
            k += 1
        code <<= 1
    return bits[1:17], values, codes


class BitWriter:
    def __init__(self):
        self.out, self.acc, self.count = bytearray(), 0, 0

    def put(self, value, length):
        for shift in range(length - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> shift) & 1)
            self.count += 1
            if self.count == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0)
                self.acc, self.count = 0, 0

    def flush(self):
        if self.count:
            self.put((1 << (8 - self.count)) - 1, 8 - self.count)


def jpeg(canvas, quality=88):
    tables = [quality_table(LUMA_QUANT, quality), quality_table(CHROMA_QUANT, quality)]
    width, height = canvas.w, canvas.h
    planes = [[], [], []]
    for y in range(height):
        for x in range(width):
            r, g, b = canvas.rgb(x, y)
            planes[0].append(0.299 * r + 0.587 * g + 0.114 * b - 128)
            planes[1].append(-0.168736 * r - 0.331264 * g + 0.5 * b)
            planes[2].append(0.5 * r - 0.418688 * g - 0.081312 * b)

    # First pass: quantised blocks and the symbols they need.
    blocks = []
    for by in range(0, height, 8):
        for bx in range(0, width, 8):
            mcu = []
            for c in range(3):
                block = [planes[c][min(by + y, height - 1) * width + min(bx + x, width - 1)]
                         for y in range(8) for x in range(8)]
                coefficients = fdct(block)
                table = tables[0 if c == 0 else 1]
                mcu.append([round(coefficients[ZIGZAG[i]] / table[ZIGZAG[i]]) for i in range(64)])
            blocks.append(mcu)

    frequencies = [{}, {}, {}, {}]  # DC luma, AC luma, DC chroma, AC chroma
    symbols = []
    previous = [0, 0, 0]
    for mcu in blocks:
        for c, block in enumerate(mcu):
            dc_table, ac_table = (0, 1) if c == 0 else (2, 3)
            emitted = []
            diff = block[0] - previous[c]
            previous[c] = block[0]
            bits, value = magnitude(diff)
            emitted.append((dc_table, bits, value, bits))
            run = 0
            for coefficient in block[1:]:
                if coefficient == 0:
                    run += 1
                    continue
                while run > 15:
                    emitted.append((ac_table, 0xF0, 0, 0))
                    run -= 16
                bits, value = magnitude(coefficient)
                emitted.append((ac_table, (run << 4) | bits, value, bits))
                run = 0
            if run:
                emitted.append((ac_table, 0x00, 0, 0))
            for table, symbol, _, _ in emitted:
                frequencies[table][symbol] = frequencies[table].get(symbol, 0) + 1
            symbols.extend(emitted)

    huffman = [huffman_table(f) for f in frequencies]
    writer = BitWriter()
    for table, symbol, value, length in symbols:
        code, code_length = huffman[table][2][symbol]
        writer.put(code, code_length)
        if length:
            writer.put(value, length)
    writer.flush()

    def segment(marker, payload):
        return struct.pack(">BBH", 0xFF, marker, len(payload) + 2) + payload

    out = b"\xff\xd8"
    out += segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
    for index, table in enumerate(tables):
        out += segment(0xDB, bytes([index]) + bytes(table[ZIGZAG[i]] for i in range(64)))
    out += segment(0xC0, struct.pack(">BHHB", 8, height, width, 3) + bytes([1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1]))
    for table_class_id, (bits, values, _) in zip((0x00, 0x10, 0x01, 0x11), huffman):
        out += segment(0xC4, bytes([table_class_id]) + bytes(bits) + bytes(values))
    out += segment(0xDA, bytes([3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0]))
    return out + bytes(writer.out) + b"\xff\xd9"


# --------------------------------------------------------- the pictures ----

TIERS = [
    ("Iron", (92, 84, 82), (150, 140, 135)),
    ("Bronze", (122, 74, 44), (205, 127, 50)),
    ("Silver", (112, 124, 138), (200, 210, 220)),
    ("Gold", (166, 124, 0), (255, 208, 80)),
    ("Platinum", (22, 120, 120), (110, 220, 200)),
    ("Emerald", (0, 110, 60), (60, 210, 120)),
    ("Diamond", (60, 80, 190), (150, 180, 255)),
    ("Master", (110, 40, 150), (210, 120, 240)),
    ("Grandmaster", (150, 20, 30), (240, 90, 90)),
    ("Challenger", (20, 90, 160), (250, 220, 120)),
]


def rank_emblem(index, dark, light, size=192):
    canvas = Canvas(size, size)
    c = size / 2
    shield = [(c, 10), (size - 26, 36), (size - 30, 112), (c, size - 10), (30, 112), (26, 36)]
    canvas.fill([shield], vertical(light, dark, 10, size - 10))
    canvas.fill([scaled(shield, c, c * 0.95, 0.86)], vertical(dark, light, 20, size - 20))
    canvas.fill([scaled(shield, c, c * 0.95, 0.74)], vertical(mix(light, WHITE, 0.2), dark, 30, size - 30), 0.9)
    # One chevron per step of the ladder, up to three; the top tiers get a crown.
    for step in range(min(index // 3 + 1, 3)):
        y = 118 + step * 16
        canvas.fill([[(c - 34, y), (c, y + 14), (c + 34, y), (c + 34, y + 8), (c, y + 22), (c - 34, y + 8)]],
                    mix(light, WHITE, 0.5))
    gem = [(c, 44), (c + 26, 72), (c, 104), (c - 26, 72)]
    canvas.fill([gem], vertical(WHITE, light, 44, 104))
    canvas.fill([scaled(gem, c, 74, 0.45)], mix(light, WHITE, 0.7))
    if index >= 7:
        for k in range(index - 6):
            x = c - 30 + k * 30 if index - 6 == 3 else c - 15 * (index - 7) + k * 30
            canvas.fill([[(x - 8, 30), (x, 12), (x + 8, 30)]], GOLD)
    return canvas


def sail_mark(canvas, x, y, scale, colour, wind_colour):
    canvas.fill([[(x + 40 * scale, y), (x + 44 * scale, y + 100 * scale), (x, y + 100 * scale)]], colour)
    canvas.fill([[(x + 52 * scale, y + 18 * scale), (x + 96 * scale, y + 100 * scale),
                  (x + 56 * scale, y + 100 * scale)]], colour, 0.85)
    canvas.fill([rounded_rect(x - 6 * scale, y + 108 * scale, 108 * scale, 10 * scale, 5 * scale)], wind_colour)


def app_icon(size):
    canvas = Canvas(size, size)
    radius = size * 0.22
    canvas.fill([rounded_rect(0, 0, size, size, radius)], diagonal(PURPLE, DEEP, size, size))
    scale = size / 170
    sail_mark(canvas, size * 0.22, size * 0.16, scale, WHITE, TEAL)
    return canvas


def result_background(width=800, height=240):
    canvas = Canvas(width, height, (*DEEP, 1))
    canvas.fill([[(0, 0), (width, 0), (width, height), (0, height)]], diagonal(DEEP, PURPLE, width, height))
    for k in range(9):
        x = -200 + k * 130
        canvas.fill([[(x, height), (x + 60, height), (x + 260, 0), (x + 200, 0)]], WHITE, 0.05 + 0.01 * (k % 3))
    canvas.fill([circle(width * 0.82, height * 0.3, 120)], TEAL, 0.18)
    canvas.fill([circle(width * 0.12, height * 0.9, 90)], GOLD, 0.12)
    return canvas


def member_portrait(size=200):
    canvas = Canvas(size, size, (*TEAL, 1))
    canvas.fill([[(0, 0), (size, 0), (size, size), (0, size)]], vertical(TEAL, PURPLE, 0, size))
    c = size / 2
    canvas.fill([circle(c, size * 0.38, size * 0.18)], (238, 226, 214))
    canvas.fill([circle(c, size * 1.02, size * 0.42)], DEEP)
    canvas.fill([circle(c, size * 0.33, size * 0.19, 48)[24:] + [(c + size * 0.19, size * 0.3)]], (60, 40, 30))
    return canvas


# ----------------------------------------------------------------- SVGs ----

def svg(width, height, body, label):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}" role="img" aria-label="{label}">\n{body}</svg>\n')


FONT = 'font-family="Segoe UI, Arial, sans-serif"'

TILE_ICONS = {
    "notifications": '<path d="M200 70a34 34 0 0 0-34 34v30l-12 18h92l-12-18v-30a34 34 0 0 0-34-34z" fill="#fff"/>'
                     '<circle cx="200" cy="160" r="9" fill="#fff"/>',
    "tournaments": '<path d="M172 70h56v26a28 28 0 0 1-56 0z" fill="#f5b700"/>'
                   '<rect x="194" y="122" width="12" height="22" fill="#f5b700"/>'
                   '<rect x="180" y="144" width="40" height="10" rx="3" fill="#f5b700"/>',
    "getting-started": '<path d="M185 68l45 42-45 42z" fill="#fff"/>',
    "teams": '<circle cx="180" cy="96" r="16" fill="#fff"/><circle cx="222" cy="96" r="16" fill="#fff" '
             'opacity=".8"/><path d="M152 150a28 24 0 0 1 56 0zM194 150a28 24 0 0 1 56 0z" fill="#fff"/>',
    "organizations": '<rect x="168" y="72" width="64" height="80" rx="4" fill="#fff"/>'
                     '<g fill="#6c3fd1"><rect x="180" y="84" width="12" height="12"/><rect x="208" y="84" '
                     'width="12" height="12"/><rect x="180" y="106" width="12" height="12"/><rect x="208" y="106" '
                     'width="12" height="12"/><rect x="192" y="130" width="16" height="22"/></g>',
    "status": '<circle cx="200" cy="110" r="40" fill="none" stroke="#fff" stroke-width="10"/>'
              '<circle cx="200" cy="110" r="14" fill="#2ec4b6"/>',
}

TILE_TITLES = {
    "notifications": "Уведомления",
    "tournaments": "Турниры",
    "getting-started": "Начало работы",
    "teams": "Команды",
    "organizations": "Организации",
    "status": "Статус",
}


def tile(name):
    body = ('  <defs><linearGradient id="bg" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#6c3fd1"/>'
            '<stop offset="1" stop-color="#1b1530"/></linearGradient></defs>\n'
            '  <rect width="400" height="240" rx="18" fill="url(#bg)"/>\n'
            f'  {TILE_ICONS[name]}\n'
            f'  <text x="200" y="208" text-anchor="middle" {FONT} font-size="24" font-weight="600" '
            f'fill="#fff">{TILE_TITLES[name]}</text>\n')
    return svg(400, 240, body, TILE_TITLES[name])


GUIDES = {
    "getting-started": ["Вход через аккаунт", "Заполните профиль", "Первые шаги на платформе"],
    "teams": ["Страница команды", "Приглашение игроков", "Создание команды"],
    "organizations": ["Список организаций", "Создание организации", "Страница организации"],
    "status": ["Откройте профиль", "Окно статуса", "Длительность статуса"],
    "tournaments": ["Список турниров", "Регистрация на турнир", "Создание турнира"],
    "notifications": ["Колокольчик уведомлений", "Страница уведомлений", "Настройки уведомлений"],
}


def guide(section, step, caption):
    # A sketch of the app's window with the step's element highlighted; the
    # highlight moves with the step so each picture differs.
    hx, hy, hw, hh = [(250, 140, 300, 180), (560, 110, 200, 90), (250, 340, 500, 110)][step - 1]
    rows = "".join(f'  <rect x="230" y="{120 + k * 46}" width="{540 - (k % 3) * 80}" height="30" rx="6" '
                   f'fill="#2a2342"/>\n' for k in range(6))
    menu = "".join(f'  <rect x="28" y="{110 + k * 40}" width="150" height="22" rx="5" '
                   f'fill="{"#6c3fd1" if k == step else "#2a2342"}"/>\n' for k in range(7))
    body = ('  <rect width="800" height="500" rx="12" fill="#120e22"/>\n'
            '  <rect width="800" height="64" rx="12" fill="#1b1530"/>\n'
            '  <rect x="0" y="52" width="800" height="12" fill="#1b1530"/>\n'
            '  <circle cx="40" cy="32" r="14" fill="#6c3fd1"/>\n'
            f'  <text x="66" y="39" {FONT} font-size="20" font-weight="700" fill="#fff">Fairwind</text>\n'
            '  <rect x="560" y="20" width="160" height="24" rx="12" fill="#2a2342"/>\n'
            '  <circle cx="752" cy="32" r="14" fill="#2ec4b6"/>\n'
            '  <rect x="0" y="64" width="206" height="436" fill="#1b1530"/>\n'
            f'{menu}{rows}'
            f'  <rect x="{hx}" y="{hy}" width="{hw}" height="{hh}" rx="10" fill="none" stroke="#f5b700" '
            'stroke-width="4" stroke-dasharray="10 6"/>\n'
            f'  <circle cx="{hx + hw}" cy="{hy}" r="20" fill="#f5b700"/>\n'
            f'  <text x="{hx + hw}" y="{hy + 8}" text-anchor="middle" {FONT} font-size="22" font-weight="700" '
            f'fill="#1b1530">{step}</text>\n'
            '  <rect x="230" y="452" width="540" height="36" rx="8" fill="#6c3fd1" opacity=".9"/>\n'
            f'  <text x="500" y="477" text-anchor="middle" {FONT} font-size="18" fill="#fff">{caption}</text>\n')
    return svg(800, 500, body, caption)


def logo(colour):
    body = (f'  <path d="M24 8l3 64H4z" fill="{colour}"/>\n'
            f'  <path d="M34 20l32 52H38z" fill="{colour}" opacity=".85"/>\n'
            '  <rect x="0" y="78" width="70" height="7" rx="3.5" fill="#2ec4b6"/>\n'
            f'  <text x="84" y="66" {FONT} font-size="48" font-weight="700" letter-spacing="1" '
            f'fill="{colour}">Fairwind</text>\n')
    return svg(340, 90, body, "Fairwind")


def monogram(letters, background, foreground, ring):
    body = (f'  <circle cx="64" cy="64" r="62" fill="{background}"/>\n'
            f'  <circle cx="64" cy="64" r="54" fill="none" stroke="{ring}" stroke-width="4"/>\n'
            f'  <text x="64" y="80" text-anchor="middle" {FONT} font-size="44" font-weight="800" '
            f'fill="{foreground}">{letters}</text>\n')
    return svg(128, 128, body, letters)


def org_avatar(seed):
    colours = [("#6c3fd1", "#2ec4b6"), ("#1b1530", "#f5b700")][seed]
    shape = ('<path d="M64 22l36 20v44l-36 20-36-20V42z" fill="{1}"/>' if seed == 0 else
             '<path d="M30 94l34-60 34 60z" fill="{1}"/><circle cx="64" cy="78" r="12" fill="{0}"/>')
    body = (f'  <rect width="128" height="128" rx="24" fill="{colours[0]}"/>\n'
            f'  {shape.format(*colours)}\n')
    return svg(128, 128, body, f"Организация {seed + 1}")


def default_avatar():
    body = ('  <rect width="128" height="128" rx="64" fill="#2a2342"/>\n'
            '  <circle cx="64" cy="50" r="22" fill="#8b82a8"/>\n'
            '  <path d="M22 112a42 36 0 0 1 84 0z" fill="#8b82a8"/>\n')
    return svg(128, 128, body, "Аватар")


def banner(start, end, accent, label):
    waves = "".join(f'  <path d="M0 {200 + k * 30}C300 {120 + k * 30} 600 {280 + k * 30} 1200 {170 + k * 30}'
                    f'V300H0z" fill="{accent}" opacity="{0.08 + 0.05 * k:.2f}"/>\n' for k in range(3))
    body = (f'  <defs><linearGradient id="bg" x1="0" y1="0" x2="1" y2="0"><stop offset="0" stop-color="{start}"/>'
            f'<stop offset="1" stop-color="{end}"/></linearGradient></defs>\n'
            '  <rect width="1200" height="300" fill="url(#bg)"/>\n' + waves)
    return svg(1200, 300, body, label)


def tournament_default():
    body = ('  <defs><linearGradient id="bg" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#1b1530"/>'
            '<stop offset="1" stop-color="#6c3fd1"/></linearGradient></defs>\n'
            '  <rect width="640" height="360" fill="url(#bg)"/>\n'
            '  <path d="M270 90h100v50a50 50 0 0 1-100 0z" fill="#f5b700"/>\n'
            '  <path d="M270 104h-28a28 28 0 0 0 28 34M370 104h28a28 28 0 0 1-28 34" fill="none" '
            'stroke="#f5b700" stroke-width="8"/>\n'
            '  <rect x="310" y="188" width="20" height="40" fill="#f5b700"/>\n'
            '  <rect x="282" y="228" width="76" height="18" rx="4" fill="#f5b700"/>\n'
            f'  <text x="320" y="300" text-anchor="middle" {FONT} font-size="28" font-weight="600" '
            'fill="#fff">Турнир</text>\n')
    return svg(640, 360, body, "Турнир")


TEMPLATE_PICTURES = {
    "file": svg(16, 16, '  <path d="M3 1h7l4 4v10H3z" fill="none" stroke="#666" stroke-width="1.2"/>\n'
                        '  <path d="M10 1v4h4" fill="none" stroke="#666" stroke-width="1.2"/>\n'
                        '  <path d="M5 8h6M5 10.5h6M5 13h4" stroke="#666" stroke-width="1"/>\n', "File"),
    "globe": svg(16, 16, '  <circle cx="8" cy="8" r="6.5" fill="none" stroke="#666" stroke-width="1.2"/>\n'
                         '  <ellipse cx="8" cy="8" rx="2.8" ry="6.5" fill="none" stroke="#666" stroke-width="1"/>\n'
                         '  <path d="M1.5 8h13M2.6 4.6h10.8M2.6 11.4h10.8" stroke="#666" stroke-width="1"/>\n',
                 "Globe"),
    "window": svg(16, 16, '  <rect x="1" y="2" width="14" height="12" rx="1.5" fill="none" stroke="#666" '
                          'stroke-width="1.2"/>\n  <path d="M1 5.5h14" stroke="#666" stroke-width="1.2"/>\n'
                          '  <circle cx="3.2" cy="3.8" r=".6" fill="#666"/><circle cx="5" cy="3.8" r=".6" '
                          'fill="#666"/>\n', "Window"),
    "vercel": svg(64, 64, '  <path d="M32 10l24 42H8z" fill="#fff"/>\n', "Triangle"),
    "next": svg(180, 40, '  <rect width="180" height="40" rx="20" fill="#000"/>\n'
                         '  <path d="M30 12l10 8-10 8M44 12l10 8-10 8" fill="none" stroke="#fff" '
                         'stroke-width="3" stroke-linecap="round"/>\n'
                         f'  <text x="70" y="27" {FONT} font-size="16" font-weight="600" '
                         'fill="#fff">template</text>\n', "Template"),
}


# ---------------------------------------------------------- route graph ----

ROUTES = [
    "/", "/login", "/register", "/profile", "/profile/settings", "/notifications", "/notifications/settings",
    "/tournaments", "/tournaments/create", "/tournaments/[id]", "/tournaments/[id]/bracket",
    "/tournaments/[id]/register", "/tournaments/[id]/participants", "/tournaments/[id]/matches/[matchId]",
    "/teams", "/teams/create", "/teams/[id]", "/teams/[id]/invite", "/teams/[id]/settings", "/organizations",
    "/organizations/create", "/organizations/[id]", "/organizations/[id]/members",
    "/organizations/[id]/tournaments", "/scrims", "/scrims/create", "/scrims/[id]", "/matches/[id]", "/1v1",
    "/1v1/[id]", "/leaderboard", "/players/[id]", "/status", "/docs", "/docs/getting-started", "/docs/teams",
    "/docs/tournaments", "/docs/organizations", "/docs/notifications", "/preloader", "/overlay",
]


def route_graph():
    # Columns by depth, rows in the order routes appear within a column.
    rows_used = {}
    nodes = []
    for route in ROUTES:
        depth = 0 if route == "/" else route.count("/")
        row = rows_used.get(depth, 0)
        rows_used[depth] = row + 1
        nodes.append({"id": route, "position": {"x": depth * 280, "y": row * 96}})
    return json.dumps({"nodes": nodes, "ts": 1735689600000}, indent=2, ensure_ascii=False) + "\n"


def main():
    assert len(ROUTES) == 41, len(ROUTES)
    for name in TILE_ICONS:
        write(f"public/images/docs/tiles/{name}.svg", tile(name))
    files = {
        "getting-started": ["01-login", "02-profile", "03-onboarding"],
        "teams": ["01-team-page", "02-invite", "03-create-team"],
        "organizations": ["01-list", "02-create", "03-page"],
        "status": ["01-profile-open", "02-status-dialog", "03-duration"],
        "tournaments": ["01-list", "02-register", "03-create"],
        "notifications": ["01-bell", "02-page", "03-settings"],
    }
    for section, names in files.items():
        for step, name in enumerate(names, start=1):
            write(f"public/images/docs/guides/{section}/{name}.svg", guide(section, step, GUIDES[section][step - 1]))
    for name, text in TEMPLATE_PICTURES.items():
        write(f"public/{name}.svg", text)
    write("public/logo/logoblack.svg", logo("#000000"))
    write("public/logo/logowhite.svg", logo("#ffffff"))
    write("public/avatars/default-avatar.svg", default_avatar())
    write("public/avatars/t1-logo.svg", monogram("T1", "#1b1530", "#ffffff", "#e0304a"))
    write("public/avatars/g2-logo.svg", monogram("G2", "#ffffff", "#1b1530", "#1b1530"))
    write("public/avatars/da-logo.svg", monogram("DA", "#2ec4b6", "#1b1530", "#ffffff"))
    write("public/avatars/org-01.svg", org_avatar(0))
    write("public/avatars/org-02.svg", org_avatar(1))
    write("public/banners/org-banner.svg", banner("#6c3fd1", "#1b1530", "#2ec4b6", "Баннер организации"))
    write("public/banners/org-banner-2.svg", banner("#1b1530", "#2ec4b6", "#f5b700", "Баннер организации"))
    write("public/banners/default-banner.svg", banner("#2a2342", "#6c3fd1", "#ffffff", "Баннер"))
    write("public/images/tournaments/default.svg", tournament_default())

    for index, (tier, dark, light) in enumerate(TIERS):
        write(f"public/ranks/Rank={tier}.png", png(rank_emblem(index, dark, light)))
    write("public/icons/icon-192x192.png", png(app_icon(192)))
    write("public/icons/icon-512x512.png", png(app_icon(512)))
    write("public/banners/result-fon.jpg", jpeg(result_background()))
    # The team picture is a JPEG although its name ends in ".png".
    write("public/team/quillon.png", jpeg(member_portrait()))
    write("public/route-graph-layout.json", route_graph())
    return 0


if __name__ == "__main__":
    sys.exit(main())
