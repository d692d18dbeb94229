-- JSON encoder and decoder written in script: records with nested arrays, objects, strings
-- with escapes, integers and booleans are encoded, decoded again and summed.
local n = tonumber(arg and arg[1]) or 2000
local concat, byte, sub, find, char = table.concat, string.byte, string.sub, string.find, string.char

local escapes = {['"'] = '\\"', ['\\'] = '\\\\', ['\n'] = '\\n', ['\t'] = '\\t'}
local unescapes = {[byte('"')] = '"', [byte('\\')] = '\\', [byte('n')] = '\n', [byte('t')] = '\t'}

local encodeValue
local function encodeString(s, out)
  out[#out + 1] = '"' .. s:gsub('[%c"\\]', escapes) .. '"'
end
function encodeValue(v, out)
  local t = type(v)
  if t == "string" then
    encodeString(v, out)
  elseif t == "number" or t == "boolean" then
    out[#out + 1] = tostring(v)
  elseif v[1] ~= nil or next(v) == nil then
    out[#out + 1] = "["
    for i = 1, #v do
      if i > 1 then out[#out + 1] = "," end
      encodeValue(v[i], out)
    end
    out[#out + 1] = "]"
  else
    out[#out + 1] = "{"
    local first = true
    for k, x in pairs(v) do
      if not first then out[#out + 1] = "," end
      first = false
      encodeString(k, out)
      out[#out + 1] = ":"
      encodeValue(x, out)
    end
    out[#out + 1] = "}"
  end
end
local function encode(v)
  local out = {}
  encodeValue(v, out)
  return concat(out)
end

local Decoder = {}
Decoder.__index = Decoder
function Decoder:skip()
  self.pos = find(self.text, "[^ \n]", self.pos) or #self.text + 1
end
function Decoder:string()
  local text, pos, parts = self.text, self.pos + 1, {}
  while true do
    local stop = find(text, '["\\]', pos)
    parts[#parts + 1] = sub(text, pos, stop - 1)
    if byte(text, stop) == 34 then
      self.pos = stop + 1
      return concat(parts)
    end
    parts[#parts + 1] = unescapes[byte(text, stop + 1)]
    pos = stop + 2
  end
end
function Decoder:number()
  local text, pos = self.text, self.pos
  local value, sign = 0, 1
  if byte(text, pos) == 45 then sign, pos = -1, pos + 1 end
  local c = byte(text, pos)
  while c and c >= 48 and c <= 57 do
    value = value * 10 + (c - 48)
    pos = pos + 1
    c = byte(text, pos)
  end
  self.pos = pos
  return sign * value
end
function Decoder:value()
  self:skip()
  local c = byte(self.text, self.pos)
  if c == 123 then return self:object()
  elseif c == 91 then return self:array()
  elseif c == 34 then return self:string()
  elseif c == 116 then self.pos = self.pos + 4; return true
  elseif c == 102 then self.pos = self.pos + 5; return false
  else return self:number() end
end
function Decoder:array()
  local result = {}
  self.pos = self.pos + 1
  self:skip()
  if byte(self.text, self.pos) == 93 then self.pos = self.pos + 1; return result end
  while true do
    result[#result + 1] = self:value()
    self:skip()
    local c = byte(self.text, self.pos)
    self.pos = self.pos + 1
    if c == 93 then return result end
  end
end
function Decoder:object()
  local result = {}
  self.pos = self.pos + 1
  self:skip()
  if byte(self.text, self.pos) == 125 then self.pos = self.pos + 1; return result end
  while true do
    self:skip()
    local key = self:string()
    self:skip()
    self.pos = self.pos + 1
    result[key] = self:value()
    self:skip()
    local c = byte(self.text, self.pos)
    self.pos = self.pos + 1
    if c == 125 then return result end
  end
end
local function decode(text)
  return setmetatable({text = text, pos = 1}, Decoder):value()
end

local function checksum(v)
  local t = type(v)
  if t == "string" then return #v
  elseif t == "number" then return v
  elseif t == "boolean" then return v and 1 or 0 end
  local sum = 0
  for k, x in pairs(v) do
    if type(k) == "string" then sum = sum + #k end
    sum = sum + checksum(x)
  end
  return sum
end

local records = {}
for i = 1, n do
  records[i] = {
    id = i, name = "user" .. i, active = i % 3 == 0,
    tags = {"t" .. i % 7, "group\t" .. i % 11, 'say "hi"\n'},
    position = {x = i * 3 - 500, y = -i, z = {i % 5, i % 9, {}}},
  }
end
local total = 0
for _ = 1, 5 do
  local text = encode(records)
  local back = decode(text)
  total = total + #text + checksum(back)
end
print(total)
