-- fuzz/make_library_seeds.lua: writes the seed corpora of the string fuzzer (one input per
-- library call kind, in the layout fuzz/string_fuzz.cpp reads) and of the texture fuzzer (small
-- BMP files of every depth the loader knows, and PNG files). Run from the repository root:
--   playpen-run fuzz/make_library_seeds.lua
local string_dir = "fuzz/corpus/string/"
local texture_dir = "fuzz/corpus/texture/"

local function write(path, bytes)
  local out = assert(io.open(path, "wb"))
  out:write(bytes)
  out:close()
end

-- ---- String library calls ----

-- The call numbers of fuzz/string_fuzz.cpp, in its order.
local calls = {find = 0, plainfind = 1, match = 2, gmatch = 3, gsubstring = 4, gsubtable = 5,
  gsubfunction = 6, format = 7, quoted = 8, rep = 9, sub = 10, byte = 11, char = 12}
local sep = "\255"

-- name = {call, number choice a, number choice b, fields...}
local string_seeds = {
  find_captures = {"find", 1, 0, "key = value; x=1", "(%w+)%s*=%s*(%w+)"},
  find_anchor = {"find", 1, 0, "hello world", "^h.-o()"},
  find_frontier = {"find", 0, 0, "THE (quick) fox", "%f[%a]%a+"},
  plain_find = {"plainfind", 2, 0, "a.b.c", "."},
  plain_find_end = {"plainfind", 31, 0, "abcabc", "bc"},
  match_balance = {"match", 1, 0, "f(a(b)c)", "%b()"},
  match_backref = {"match", 1, 0, "say 'hi' or \"ho\"", "([\"'])(.-)%1"},
  match_sets = {"match", 1, 0, "x = 0x1F; y = [a-z]", "[%x_]+[^%s;]*[]%-]?"},
  match_classes = {"match", 1, 0, "Tab\tZero\0End", "%u%l+%c%a-%z"},
  gmatch_words = {"gmatch", 0, 0, "one two  three", "%a+"},
  gmatch_empty = {"gmatch", 0, 0, "abc", "()"},
  gsub_escapes = {"gsubstring", 0, 0, "hello world", "(o)(.)", "[%2%1%0%%]"},
  gsub_empty = {"gsubstring", 1, 0, "abc", "", "-"},
  gsub_trailing = {"gsubstring", 0, 0, "x", "x", "%"},
  gsub_table = {"gsubtable", 0, 1, "$name is $age", "%$(%w+)", "name", "age"},
  gsub_function = {"gsubfunction", 0, 5, "a=1, b=2", "(%w+)=(%w+)"},
  gsub_bad_value = {"gsubfunction", 3, 4, "abc", "b"},
  format_numbers = {"format", 0, 0, "%5.2f|%-3d|%x|%o|%e|%G|%c", "#\3", "#\4", "#\8", "#\13", "#\22", "#\25", "#\9"},
  format_strings = {"format", 0, 0, "%s %10.3s %q %i", "text", "abcdef", "a\"b\n\0", "#\13"},
  format_long = {"format", 0, 0, "%s", string.rep("long", 30)},
  format_flags = {"format", 0, 0, "%-+ #0d %99.99f", "#\12", "#\22"},
  quoted = {"quoted", 0, 0, "line\nquote\" back\\ cr\r zero\0 high\255"},
  rep_huge = {"rep", 12, 0, "abc"},
  rep_small = {"rep", 7, 1, "ab"},
  sub_edges = {"sub", 14, 30, "hello"},
  sub_negative = {"sub", 2, 32, "hello"},
  byte_all = {"byte", 1, 30, "bytes\0\255"},
  byte_huge = {"byte", 15, 12, "x"},
  char_codes = {"char", 8, 0, "ABC\0\255"},
}

local names = {}
for name in pairs(string_seeds) do names[#names + 1] = name end
table.sort(names)
for _, name in ipairs(names) do
  local s = string_seeds[name]
  local fields = {}
  for i = 4, #s do fields[#fields + 1] = s[i] end
  write(string_dir .. name, string.char(calls[s[1]], s[2], s[3]) .. table.concat(fields, sep))
end

-- ---- Image files ----

local function u16(n) return string.char(n & 255, (n >> 8) & 255) end
local function u32(n) return string.char(n & 255, (n >> 8) & 255, (n >> 16) & 255, (n >> 24) & 255) end
local function be32(n) return string.char((n >> 24) & 255, (n >> 16) & 255, (n >> 8) & 255, n & 255) end

-- A BMP of w x h pixels at the given depth; pixel(x, y) gives a palette index or a 0xRRGGBB
-- colour; compression 1 and 2 are the run-length encodings, whose data the caller supplies.
local function bmp(w, h, depth, colours, pixel, compression, rle)
  local rows = {}
  if rle then
    rows[1] = rle
  else
    local bits_per_row = w * depth
    local row_bytes = math.floor((bits_per_row + 31) / 32) * 4
    for y = h - 1, 0, -1 do
      local row, acc, nbits = {}, 0, 0
      for x = 0, w - 1 do
        local p = pixel(x, y)
        if depth >= 24 then
          row[#row + 1] = string.char(p & 255, (p >> 8) & 255, (p >> 16) & 255)
          if depth == 32 then row[#row + 1] = "\255" end
        elseif depth == 16 then
          row[#row + 1] = u16((((p >> 19) & 31) << 10) | (((p >> 11) & 31) << 5) | ((p >> 3) & 31))
        else
          acc = (acc << depth) | p
          nbits = nbits + depth
          if nbits == 8 then
            row[#row + 1] = string.char(acc)
            acc, nbits = 0, 0
          end
        end
      end
      if nbits > 0 then row[#row + 1] = string.char(acc << (8 - nbits)) end
      local text = table.concat(row)
      rows[#rows + 1] = text .. string.rep("\0", row_bytes - #text)
    end
  end
  local palette = {}
  for i = 1, #colours do
    local c = colours[i]
    palette[i] = string.char(c & 255, (c >> 8) & 255, (c >> 16) & 255, 0)
  end
  local pixels = table.concat(rows)
  local palette_bytes = table.concat(palette)
  local offset = 14 + 40 + #palette_bytes
  return "BM" .. u32(offset + #pixels) .. u32(0) .. u32(offset)
    .. u32(40) .. u32(w) .. u32(h) .. u16(1) .. u16(depth) .. u32(compression or 0)
    .. u32(#pixels) .. u32(2835) .. u32(2835) .. u32(#colours) .. u32(0)
    .. palette_bytes .. pixels
end

local grey = {0xFFFFFF, 0x808080, 0x000000, 0xFF0000}
local checker = function(x, y) return (x + y) % 2 end
local gradient = function(x, y) return (x * 40) << 16 | (y * 40) << 8 | 0x80 end

write(texture_dir .. "mono.bmp", bmp(9, 3, 1, {0x000000, 0xFFFFFF}, checker))
write(texture_dir .. "nibble.bmp", bmp(5, 4, 4, grey, function(x, y) return (x + 2 * y) % 4 end))
write(texture_dir .. "indexed.bmp", bmp(6, 5, 8, grey, function(x, y) return (x * y) % 4 end))
write(texture_dir .. "rgb16.bmp", bmp(4, 3, 16, {}, gradient))
write(texture_dir .. "rgb24.bmp", bmp(5, 3, 24, {}, gradient))
write(texture_dir .. "rgb32.bmp", bmp(3, 2, 32, {}, gradient))
-- Run-length data: runs, an absolute run, end of line, a delta and end of bitmap.
write(texture_dir .. "rle8.bmp", bmp(8, 3, 8, grey, nil, 1,
  "\4\1\0\4\2\3\1\2\0\0\3\2\0\2\1\1\0\1"))
write(texture_dir .. "rle4.bmp", bmp(8, 2, 4, grey, nil, 2, "\8\18\0\0\0\4\1\35\0\0\0\1"))

-- CRC-32 of a PNG chunk and Adler-32 of its image data.
local crc_table = {}
for n = 0, 255 do
  local c = n
  for _ = 1, 8 do
    if c & 1 == 1 then c = 0xEDB88320 ^^ (c >> 1) else c = c >> 1 end
  end
  crc_table[n] = c
end
local function crc32(s)
  local c = 0xFFFFFFFF
  for i = 1, #s do c = crc_table[(c ^^ s:byte(i)) & 255] ^^ (c >> 8) end
  return c ^^ 0xFFFFFFFF
end
local function adler32(s)
  local a, b = 1, 0
  for i = 1, #s do
    a = (a + s:byte(i)) % 65521
    b = (b + a) % 65521
  end
  return b * 65536 + a
end

local function chunk(kind, data) return be32(#data) .. kind .. data .. be32(crc32(kind .. data)) end

-- A PNG whose image data is one stored (uncompressed) deflate block.
local function png(w, h, colour_type, depth, row, palette)
  local raw = {}
  for y = 0, h - 1 do raw[#raw + 1] = "\0" .. row(y) end
  raw = table.concat(raw)
  local stored = "\1" .. u16(#raw) .. u16(#raw ^^ 0xFFFF) .. raw
  local idat = "\120\1" .. stored .. be32(adler32(raw))
  local header = be32(w) .. be32(h) .. string.char(depth, colour_type, 0, 0, 0)
  return "\137PNG\r\n\26\n" .. chunk("IHDR", header) .. (palette and chunk("PLTE", palette) or "")
    .. chunk("IDAT", idat) .. chunk("IEND", "")
end

write(texture_dir .. "rgb.png", png(3, 2, 2, 8, function(y) return string.rep(string.char(200, y * 100, 50), 3) end))
write(texture_dir .. "indexed.png", png(4, 2, 3, 8, function(y) return string.char(0, 1, 2, y) end,
  "\0\0\0\255\255\255\255\0\0"))
write(texture_dir .. "grey_alpha.png", png(2, 2, 4, 8, function(y) return string.char(10, 255, 200, y * 128) end))

print(#names .. " string seeds written to " .. string_dir .. ", images to " .. texture_dir)
