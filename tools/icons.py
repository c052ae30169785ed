#!/usr/bin/env python3
"""Draws the plug-ins' 80x60 icon bitmaps: one small scene, the left part as it is and the right
part as the effect leaves it, so each icon shows what its effect does.

    tools/icons.py            # writes every effects/<plug-in>/_NPICON1.bmp listed below
    tools/icons.py lumalift   # only that plug-in's

Each entry maps a plug-in to one pixel function per effect: (x, y, r, g, b) -> (r, g, b), with
y = 0 the bottom row. The bitmaps are committed; the build embeds them as resources.
"""
import math
import struct
import sys
from pathlib import Path

W, H = 80, 60
ROOT = Path(__file__).resolve().parent.parent


def scene(x, y):
    """A sky, a sun, a hill and two boxes: colours across the whole range."""
    r, g, b = 90 + y * 2, 140 + y * 1.5, 230  # sky, lighter towards the top
    if (x - 58) ** 2 + (y - 44) ** 2 < 64:
        r, g, b = 255, 220, 60  # sun
    if y < 18 + 8 * math.sin(x / 13.0):
        r, g, b = 40, 150 - y * 2, 50  # hill
    if 10 <= x < 24 and 6 <= y < 20:
        r, g, b = 210, 40, 40  # red box
    if 28 <= x < 40 and 4 <= y < 14:
        r, g, b = 30, 30, 30  # dark box
    return tuple(max(0, min(255, int(c))) for c in (r, g, b))


def clamp(c):
    return max(0, min(255, int(c)))


def checker(x, y):
    """The checkerboard that stands for transparent black."""
    return (200, 200, 200) if (x // 6 + y // 6) % 2 else (120, 120, 120)


def split(effect):
    """The effect on the right of a slanted line, the scene on its left."""
    def pixel(x, y):
        r, g, b = scene(x, y)
        if x > 34 + (y - 30) * 0.4:
            return tuple(clamp(c) for c in effect(x, y, r, g, b))
        return (r, g, b)
    return pixel


def brighten(x, y, r, g, b):
    return (r + 90, g + 90, b + 90)


def contrast(x, y, r, g, b):
    return tuple(128 + (c - 128) * 2.2 for c in (r, g, b))


def tint(x, y, r, g, b):
    return tuple(c * 0.4 + t * 0.6 for c, t in zip((r, g, b), (230, 150, 40)))


def graytone(x, y, r, g, b):
    return (max(r, g, b),) * 3


def chanfill(x, y, r, g, b):
    return (255, g, b)


def huefix(x, y, r, g, b):
    return (r + 70, g - 10, b - 70)  # towards red, away from cyan and blue


def huekey(x, y, r, g, b):
    """Colours near the sky's are keyed out, shown as the checkerboard of transparency."""
    if (r - 150) ** 2 + (g - 185) ** 2 + (b - 230) ** 2 < 80 ** 2:
        return checker(x, y)
    return (r, g, b)


def fade(target, towards):
    """The scene faded across the icon, left to right, towards or away from target."""
    def pixel(x, y):
        share = x / (W - 1) if towards else 1 - x / (W - 1)
        return tuple(clamp(c + (target - c) * share) for c in scene(x, y))
    return pixel


def height(x, y):
    """The scene's brightest channel: the relief of the bump-lit transitions."""
    return max(scene(min(max(x, 0), W - 1), min(max(y, 0), H - 1)))


def relief_light(x, y):
    """Brightness 0 to 255 of the relief lit from the upper left; 128 on flat ground."""
    slope = (height(x - 1, y) - height(x + 1, y)) + (height(x, y + 1) - height(x, y - 1))
    return max(0, min(255, 128 + slope))


def lit(c, b):
    return c + (b - 128) * (256 - c) / 128 if b > 128 else b * c / 128


def second(x, y):
    """The other image of a transition: warm and cool checks."""
    return (250, 150, 40) if (x // 10 + y // 10) % 2 == 0 else (30, 120, 230)


def frostpane(x, y):
    """The second image seen through rippled glass whose relief is the scene."""
    if x <= 34 + (y - 30) * 0.4:
        return scene(x, y)
    b = relief_light(x, y)
    shift = int((height(x - 1, y) - height(x + 1, y)) / 40)
    return tuple(clamp(lit(c, b)) for c in second(min(max(x + shift, 0), W - 1), y))


def emboss(x, y):
    """The second image embossed with the scene's relief."""
    if x <= 34 + (y - 30) * 0.4:
        return scene(x, y)
    b = relief_light(x, y)
    return tuple(clamp(lit(c, b)) for c in second(x, y))


def displace(wrap):
    """The second image shifted by a wave; its edge repeated or wrapped around."""
    def pixel(x, y):
        sx = x + int(14 * math.sin(y / 6.0)) + 8
        sy = y + int(6 * math.cos(x / 9.0))
        if wrap:
            sx, sy = sx % W, sy % H
        else:
            sx, sy = min(max(sx, 0), W - 1), min(max(sy, 0), H - 1)
        return second(sx, sy)
    return pixel


def matte(x, y):
    """The second image cut out by the scene's brightness, over the checkerboard of transparency."""
    alpha = height(x, y) / 255
    behind = (200, 200, 200) if (x // 6 + y // 6) % 2 else (120, 120, 120)
    return tuple(clamp(c * alpha + k * (1 - alpha)) for c, k in zip(second(x, y), behind))


def pixelate(x, y, r, g, b):
    """Cells of 8 x 8 pixels, each the scene at its centre."""
    return scene(x // 8 * 8 + 4, y // 8 * 8 + 4)


def blurred(weight, reach):
    """The scene averaged under weight(dx, dy) over the square of half-width reach."""
    def effect(x, y, r, g, b):
        total, sums = 0.0, [0.0, 0.0, 0.0]
        for dy in range(-reach, reach + 1):
            for dx in range(-reach, reach + 1):
                w = weight(dx, dy)
                if w <= 0:
                    continue
                c = scene(min(W - 1, max(0, x + dx)), min(H - 1, max(0, y + dy)))
                total += w
                sums = [s + w * v for s, v in zip(sums, c)]
        return tuple(s / total for s in sums)
    return effect


def checker(x, y):
    """Transparency, as the checkerboard shows it."""
    return (200, 200, 200) if (x // 6 + y // 6) % 2 else (120, 120, 120)


def orient(x, y):
    """The scene turned by 30 degrees and shrunk to 60 percent about the centre."""
    a = math.radians(30)
    dx, dy = (x - W / 2) / 0.6, (y - H / 2) / 0.6
    u = W / 2 + math.cos(a) * dx + math.sin(a) * dy
    v = H / 2 - math.sin(a) * dx + math.cos(a) * dy
    if 0 <= u < W and 0 <= v < H:
        return scene(int(u), int(v))
    return checker(x, y)


def invert(x, y, r, g, b):
    return (255 - r, 255 - g, 255 - b)


def strip(shifts):
    """Three frames of a clip side by side, the scene moved by each frame's shift."""
    def pixel(x, y):
        panel, local = divmod(x, W // 3 + 1)
        if local == W // 3 or panel > 2:
            return (20, 20, 20)  # the film between the frames
        return scene((local * 3 - shifts[panel]) % W, y)
    return pixel


def interlaced(x, y):
    """The scene with its odd lines from a moment later, as an interlaced frame holds it."""
    return scene((x - 6) % W, y) if y % 2 else scene(x, y)


def field(keep):
    """One field repeated over the other on the right of the icon; interlaced on the left."""
    def pixel(x, y):
        if x < W // 2:
            return interlaced(x, y)
        return interlaced(x, y - y % 2 + keep)
    return pixel


def scaled(kx, ky, cx, cy):
    """The scene shrunk to 1/kx by 1/ky of its size, its centre moved to (cx, cy)."""
    def pixel(x, y):
        u, v = (x - cx) * kx + W / 2, (y - cy) * ky + H / 2
        if 0 <= u < W and 0 <= v < H:
            return scene(int(u), int(v))
        return checker(x, y)
    return pixel


def cropped(x0, x1, y0, y1):
    """The scene kept inside columns x0 to x1 - 1 and rows y0 to y1 - 1."""
    def pixel(x, y):
        return scene(x, y) if x0 <= x < x1 and y0 <= y < y1 else checker(x, y)
    return pixel


# A 5 x 7 pixel font for the titles' icons: each row of a glyph, top first, '#' for ink.
GLYPHS = {
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "b": ["#....", "#....", "####.", "#...#", "#...#", "#...#", "####."],
    "c": [".....", ".....", ".####", "#....", "#....", "#....", ".####"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "u": [".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#"],
    "0": [".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."],
    "1": ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "2": [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
    "5": ["#####", "#....", "####.", "....#", "....#", "#...#", ".###."],
    ":": [".....", "..#..", ".....", ".....", ".....", "..#..", "....."],
    "&": [".##..", "#..#.", "#.#..", ".#...", "#.#.#", "#..#.", ".##.#"],
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
}


def text_ink(text, left, top, scale):
    """The pixels (x, y from the bottom) that text covers, its top-left at (left, top from the top)."""
    ink = set()
    for i, ch in enumerate(text):
        for row, line in enumerate(GLYPHS[ch]):
            for col, cell in enumerate(line):
                if cell == "#":
                    for dx in range(scale):
                        for dy in range(scale):
                            x = left + (i * 6 + col) * scale + dx
                            y = top + row * scale + dy
                            ink.add((x, H - 1 - y))
    return ink


def title(lines, colour=(255, 255, 255), shadow=None):
    """Lines of (text, left, top, scale) over the scene; shadow (dx, dy) puts a black copy behind."""
    ink = set()
    for text, left, top, scale in lines:
        ink |= text_ink(text, left, top, scale)
    shade = {(x + shadow[0], y - shadow[1]) for x, y in ink} if shadow else set()

    def pixel(x, y):
        if (x, y) in ink:
            return colour
        if (x, y) in shade:
            return tuple(c // 4 for c in scene(x, y))
        return scene(x, y)
    return pixel


ICONS = {
    "lumalift": [split(brighten)],
    "contrast": [split(contrast)],
    "tint": [split(tint)],
    "graytone": [split(graytone)],
    "chanfill": [split(chanfill)],
    "huefix": [split(huefix)],
    "huekey": [split(huekey)],
    "pixelate": [split(pixelate)],
    "gaussblur": [split(blurred(lambda dx, dy: math.exp(-(dx * dx + dy * dy) / 8.0), 6))],
    "fastblur": [split(blurred(lambda dx, dy: 1.0, 3))],
    "circleblur": [split(blurred(lambda dx, dy: 1.0 if dx * dx + dy * dy <= 16 else 0.0, 4))],
    "dimmer": [fade(0, False), fade(0, True), fade(255, False), fade(255, True)],
    "frostpane": [frostpane],
    "emboss": [emboss],
    "displace": [displace(False), displace(True)],
    "matte": [matte],
    "orient": [orient],
    "invert": [split(invert)],
    "freeze": [strip((0, 0, 0)), strip((48, 24, 0))],
    "loop": [strip((0, 30, 0))],
    "linedouble": [field(0), field(1)],
    "scale": [scaled(1.6, 1.6, 46, 34)],
    "crop": [cropped(20, 60, 15, 45)],
    "titles": [title([("Abc", 13, 12, 3)]),
               title([("&F", 4, 6, 2), ("12", 46, 6, 2), ("0:05:12", 4, 30, 1)]),
               title([("Sub", 13, 34, 3)], shadow=(2, 2))],
}


def write_bmp(path, pixel):
    rows = bytearray()
    for y in range(H):  # bottom row first
        for x in range(W):
            r, g, b = pixel(x, y)
            rows += bytes((b, g, r))
    header = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    file_header = struct.pack("<2sIHHI", b"BM", 14 + len(header) + len(rows), 0, 0, 54)
    path.write_bytes(file_header + header + rows)


def main(names):
    for name in names or ICONS:
        for number, effect in enumerate(ICONS[name], start=1):
            write_bmp(ROOT / "effects" / name / f"_{number}PICON1.bmp", effect)


if __name__ == "__main__":
    main(sys.argv[1:])
