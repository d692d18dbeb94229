-- examples/demo/make_sprites.lua: draws the demo's sprites as 8-bit palettized BMP files.
-- Run it from examples/demo with playpen-run: playpen-run make_sprites.lua
-- Each sprite is a grid of palette indices written as text below; index 0 is black, which the
-- host makes transparent (the first black palette entry becomes the colour key).

local function le16(n) return string.char(n % 256, math.floor(n / 256) % 256) end
local function le32(n)
  return string.char(n % 256, math.floor(n / 256) % 256, math.floor(n / 65536) % 256,
                     math.floor(n / 16777216) % 256)
end

-- Writes rows (strings of digits/letters naming palette indices) with the given palette.
local function writeBmp(path, rows, palette)
  local h, w = #rows, #rows[1]
  local stride = math.floor((w + 3) / 4) * 4
  local ncolors = #palette
  local pixels = {}
  for y = h, 1, -1 do  -- bottom-up rows
    local row = rows[y]
    local bytes = {}
    for x = 1, w do
      bytes[x] = string.char(tonumber(row:sub(x, x), 36))
    end
    pixels[#pixels + 1] = table.concat(bytes) .. string.rep("\0", stride - w)
  end
  local data = table.concat(pixels)
  local pal = {}
  for i, rgb in ipairs(palette) do
    pal[i] = string.char(rgb % 256, math.floor(rgb / 256) % 256, math.floor(rgb / 65536) % 256, 0)
  end
  local palbytes = table.concat(pal)
  local offset = 14 + 40 + #palbytes
  local f = assert(io.open(path, "wb"))
  f:write("BM", le32(offset + #data), le32(0), le32(offset))
  f:write(le32(40), le32(w), le32(h), le16(1), le16(8), le32(0), le32(#data),
          le32(2835), le32(2835), le32(ncolors), le32(ncolors))
  f:write(palbytes, data)
  f:close()
end

local palette = {
  0x000000, -- 0 transparent
  0x1E8C3C, -- 1 snake green
  0x7CDC50, -- 2 light green
  0xFFFFFF, -- 3 white
  0x101010, -- 4 eye black (not the key: only the first black is)
  0xD22828, -- 5 apple red
  0xFF8080, -- 6 apple shine
  0x6E4628, -- 7 stem brown
  0x2A2F4A, -- 8 wall dark
  0x4A5480, -- 9 wall light
  0xF0D040, -- a yellow (text)
}

local sprites = {
  head = {
    "0111111111111110", "1222222222222221", "1222222222222221", "1223322222233221",
    "1223432222234321", "1223432222234321", "1222222222222221", "1222222222222221",
    "1222222222222221", "1222222222222221", "1222222222222221", "1222255555522221",
    "1222222222222221", "1222222222222221", "1222222222222221", "0111111111111110",
  },
  body = {
    "0011111111111100", "0111111111111110", "1112211111122111", "1122221111222211",
    "1122221111222211", "1112211111122111", "1111111111111111", "1111112222111111",
    "1111122222211111", "1111112222111111", "1111111111111111", "1112211111122111",
    "1122221111222211", "1112211111122111", "0111111111111110", "0011111111111100",
  },
  apple = {
    "0000000770000000", "0000000770000000", "0000007700000000", "0005555005555000",
    "0055555555555500", "0556655555555550", "0566555555555550", "0565555555555550",
    "0555555555555550", "0555555555555550", "0555555555555550", "0055555555555500",
    "0055555555555500", "0005555555555000", "0000555005550000", "0000000000000000",
  },
  wall = {
    "9999999899999998", "9888888899888888", "9888888899888888", "8888888888888888",
    "9999899999998999", "8888899888888998", "8888899888888998", "8888888888888888",
    "9999999899999998", "9888888899888888", "9888888899888888", "8888888888888888",
    "9999899999998999", "8888899888888998", "8888899888888998", "8888888888888888",
  },
}

-- The font: digits 0-9, then letters A-Z, each 5x7 pixels in a 6x8 cell, in one strip (the
-- demo finds a character's cell from its position in this order). "#" is a lit pixel.
local glyphs = {
  ".###. #...# #..## #.#.# ##..# #...# .###.", -- 0
  "..#.. .##.. ..#.. ..#.. ..#.. ..#.. .###.", -- 1
  ".###. #...# ....# ...#. ..#.. .#... #####", -- 2
  "##### ...#. ..#.. ...#. ....# #...# .###.", -- 3
  "...#. ..##. .#.#. #..#. ##### ...#. ...#.", -- 4
  "##### #.... ####. ....# ....# #...# .###.", -- 5
  "..##. .#... #.... ####. #...# #...# .###.", -- 6
  "##### ....# ...#. ..#.. .#... .#... .#...", -- 7
  ".###. #...# #...# .###. #...# #...# .###.", -- 8
  ".###. #...# #...# .#### ....# ...#. .##..", -- 9
  ".###. #...# #...# ##### #...# #...# #...#", -- A
  "####. #...# #...# ####. #...# #...# ####.", -- B
  ".###. #...# #.... #.... #.... #...# .###.", -- C
  "####. #...# #...# #...# #...# #...# ####.", -- D
  "##### #.... #.... ####. #.... #.... #####", -- E
  "##### #.... #.... ####. #.... #.... #....", -- F
  ".###. #...# #.... #.### #...# #...# .####", -- G
  "#...# #...# #...# ##### #...# #...# #...#", -- H
  ".###. ..#.. ..#.. ..#.. ..#.. ..#.. .###.", -- I
  "..### ...#. ...#. ...#. ...#. #..#. .##..", -- J
  "#...# #..#. #.#.. ##... #.#.. #..#. #...#", -- K
  "#.... #.... #.... #.... #.... #.... #####", -- L
  "#...# ##.## #.#.# #.#.# #...# #...# #...#", -- M
  "#...# #...# ##..# #.#.# #..## #...# #...#", -- N
  ".###. #...# #...# #...# #...# #...# .###.", -- O
  "####. #...# #...# ####. #.... #.... #....", -- P
  ".###. #...# #...# #...# #.#.# #..#. .##.#", -- Q
  "####. #...# #...# ####. #.#.. #..#. #...#", -- R
  ".#### #.... #.... .###. ....# ....# ####.", -- S
  "##### ..#.. ..#.. ..#.. ..#.. ..#.. ..#..", -- T
  "#...# #...# #...# #...# #...# #...# .###.", -- U
  "#...# #...# #...# #...# #...# .#.#. ..#..", -- V
  "#...# #...# #...# #.#.# #.#.# #.#.# .#.#.", -- W
  "#...# #...# .#.#. ..#.. .#.#. #...# #...#", -- X
  "#...# #...# .#.#. ..#.. ..#.. ..#.. ..#..", -- Y
  "##### ....# ...#. ..#.. .#... #.... #####", -- Z
}
local font_rows = {}
for y = 1, 8 do
  local line = {}
  for i, glyph in ipairs(glyphs) do
    local row = glyph:sub(y * 6 - 5, y * 6 - 1)       -- 5 pixels; row 8 is past the end: blank
    line[i] = (row .. "....."):sub(1, 5):gsub("#", "a"):gsub("%.", "0") .. "0"
  end
  font_rows[y] = table.concat(line)
end

for name, rows in pairs(sprites) do
  writeBmp("base/gfx/" .. name .. ".bmp", rows, palette)
end
writeBmp("base/gfx/font.bmp", font_rows, palette)
print("sprites written to base/gfx")
