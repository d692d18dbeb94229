#!/usr/bin/env python3
"""End-to-end tests of images in the playpen program, in a real window under Xvfb: PNG images
(palettized and with alpha) drawn as their transparency says, and hostile drawing arguments
(rectangles far outside, textures of size 0 or without an image, images that failed to load)
that must neither crash nor stop the game. Uses the window, screenshot, process and test-loop
helpers of run_host_tests.py.

Usage: run_image_tests.py <playpen> <wm_delete helper>
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_host_tests import (Game, WRITE_READY, check, near, pixel, run_tests, screenshot,  # noqa: E402
                            wait_until)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, colour_type, rows, extra=b""):
    """A PNG of 8-bit samples: rows of raw sample bytes, top row first; extra holds the chunks
    between the header and the image data (PLTE, tRNS)."""
    raw = b"".join(b"\0" + bytes(row) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra + chunk(b"IDAT", zlib.compress(raw))
            + chunk(b"IEND", b""))


def plte_trns(palette, alphas=None):
    """The palette chunk and, when alphas are given, the transparency chunk of a PNG."""
    out = chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    return out + (chunk(b"tRNS", bytes(alphas)) if alphas is not None else b"")


RED, GREEN, BLUE, BLACK, CLEAR = (255, 0, 0), (0, 255, 0), (0, 0, 255), (0, 0, 0), (0x20, 0x40, 0x60)

# Draws the textures named by the test, each texel as a 20x20 square, one texture per row, and
# last a copy of the first (tex:copy keeps the alpha channel).
DRAW_PNGS = WRITE_READY + """
local names = {%s}
function main()
  video.open(200, 200)
  video.clear_color(0x204060)
  local textures = {}
  for i, name in ipairs(names) do textures[i] = assert(texture.load(name), name) end
  textures[#textures + 1] = textures[1]:copy()
  local frames = 0
  while true do
    video.clear()
    for i, tex in ipairs(textures) do
      video.blit(tex, nil, {0, (i - 1) * 20, tex:w() * 20, 20})
    end
    video.flip()
    frames = frames + 1
    if frames == 3 then mark("ready") end
    for ev in input.poll do
      if ev.type == "quit" then return end
    end
    if io.open("done") then return end
    coroutine.yield()
  end
end
"""


def half_over(colour, background):
    return tuple((c * 128 + b * 127) // 255 for c, b in zip(colour, background))


def test_png_transparency(display):
    images = {
        # alpha 255, 128, 0 and 255
        "rgba.png": png(4, 1, 6, [[255, 0, 0, 255, 255, 0, 0, 128, 0, 255, 0, 0, 0, 0, 255, 255]]),
        # no transparency chunk: the first black entry (1) is transparent
        "palette.png": png(3, 1, 3, [[0, 1, 2]], plte_trns([RED, BLACK, GREEN])),
        # a transparency chunk decides: entry 0 (red) transparent, black drawn
        "palette-trns.png": png(3, 1, 3, [[0, 1, 2]], plte_trns([RED, BLACK, GREEN], [0, 255, 255])),
        # a translucent palette entry: drawn with its alpha
        "palette-alpha.png": png(2, 1, 3, [[0, 1]], plte_trns([BLUE, GREEN], [128])),
    }
    # a 32-bit BMP with alpha bytes (BGRA): half transparent red, opaque green
    images["bgra.bmp"] = (b"BM" + struct.pack("<IHHI", 54 + 8, 0, 0, 54)
                          + struct.pack("<IiiHHIIiiII", 40, 2, 1, 1, 32, 0, 8, 0, 0, 0, 0)
                          + bytes([0, 0, 255, 128, 0, 255, 0, 255]))
    names = ["rgba.png", "palette.png", "palette-trns.png", "palette-alpha.png", "bgra.bmp"]
    script = DRAW_PNGS % ", ".join('"%s"' % n for n in names)
    game = Game(display, script, images)
    try:
        wait_until(lambda: game.exists("ready"), "the first frames")
        shot = screenshot(game, game.window())
        cases = [
            ((10, 10), RED, "rgba: opaque"),
            ((30, 10), half_over(RED, CLEAR), "rgba: half transparent"),
            ((50, 10), CLEAR, "rgba: transparent"),
            ((70, 10), BLUE, "rgba: opaque blue"),
            ((10, 30), RED, "palette: red"),
            ((30, 30), CLEAR, "palette: first black keyed"),
            ((50, 30), GREEN, "palette: green"),
            ((10, 50), CLEAR, "palette-trns: red made transparent by tRNS"),
            ((30, 50), BLACK, "palette-trns: black drawn"),
            ((10, 70), half_over(BLUE, CLEAR), "palette-alpha: translucent entry"),
            ((30, 70), GREEN, "palette-alpha: opaque entry"),
            ((10, 90), half_over(RED, CLEAR), "32-bit bmp: half transparent"),
            ((30, 90), GREEN, "32-bit bmp: opaque"),
            ((10, 110), RED, "copy of rgba: opaque"),
            ((30, 110), half_over(RED, CLEAR), "copy of rgba: half transparent"),
            ((50, 110), CLEAR, "copy of rgba: transparent"),
            ((150, 150), CLEAR, "background"),
        ]
        for (x, y), expected, what in cases:
            got = pixel(shot, x, y)
            check(near(got, expected), "%s at (%d,%d): got %s, want %s" % (what, x, y, got, expected))
        open(game.path("done"), "w").close()
        check(game.wait() == 0, "exit status")
    finally:
        game.cleanup()


# Regression: video.blit added destination coordinates in signed integers that overflowed
# (undefined behaviour) for rectangles near the integer limits.
HOSTILE_DRAWING = WRITE_READY + """
local big, small = 2^31 - 1, -2^31
local rects = {
  {big, big, big, big}, {small, small, small, small}, {big, 0, 10, 10}, {0, big, 10, 10},
  {small, 0, -1, 10}, {0, 0, big, big}, {-100000, -100000, 10, 10}, {100000, 100000, 10, 10},
}
function main()
  video.open(100, 100)
  local sprite = texture.create(4, 4)
  local empty = texture.create(0, 0)
  local none = texture.create(-1, 5)
  local tall = texture.create(1, 65535)
  local textures = {sprite, empty, none}
  for _, name in ipairs({"huge.bmp", "huge.png", "garbage.png"}) do
    assert(texture.load(name) == nil, name .. " loads as nothing")
  end
  local ok, msg = pcall(video.blit, tall, nil, {0, 0, 1, 1})
  assert(not ok and msg:find("cannot bake", 1, true), "tall texture: " .. tostring(msg))
  for frame = 1, 3 do
    video.clear()
    for _, tex in ipairs(textures) do
      video.blit(tex, nil, {0, 0, 10, 10})
      for _, r in ipairs(rects) do
        video.blit(tex, r, {0, 0, 10, 10})
        video.blit(tex, {0, 0, 4, 4}, r)
        video.blit(tex, r, r)
      end
    end
    video.flip()
    coroutine.yield()
  end
  mark("done")
end
"""


def test_hostile_drawing(display):
    huge_bmp = (b"BM" + struct.pack("<IHHI", 1078 + 64, 0, 0, 1078)
                + struct.pack("<IiiHHIIiiII", 40, 100000, 100000, 1, 8, 0, 64, 0, 0, 0, 0)
                + b"\0" * (1024 + 64))
    files = {
        "huge.bmp": huge_bmp,
        "huge.png": png(100000, 100000, 6, [[0] * 8]),
        "garbage.png": b"\x89PNG\r\n\x1a\n" + os.urandom(200),
    }
    game = Game(display, HOSTILE_DRAWING, files)
    try:
        status = game.wait()
        check(status == 0, "exit status %d" % status)
        check(game.exists("done"), "main ran to its end")
        check(not game.exists("error.log"), "no error report")
    finally:
        game.cleanup()


def main():
    return run_tests([test_png_transparency, test_hostile_drawing])


if __name__ == "__main__":
    sys.exit(main())
