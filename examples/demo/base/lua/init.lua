-- Snake for Playpen: steer with the arrow keys, eat apples, do not bite yourself or the walls.
-- Space starts a game (and a new one after a crash); Escape or closing the window quits. The
-- snake moves by the wall clock (the timer module), however fast the frames come.

local CELL = 32             -- pixels per grid cell on screen (sprites are 16x16, drawn doubled)
local COLS, ROWS = 20, 15   -- grid size, walls included
local W, H = COLS * CELL, ROWS * CELL + 48

local gfx = {}
local function load(name)
  local tex = texture.load("base/gfx/" .. name .. ".bmp")
  assert(tex, "cannot load base/gfx/" .. name .. ".bmp")
  return tex
end

-- ---- Sound: short square-wave tones made once into strings, played by audio.callback ----

local tones = {}
local playing, play_pos = nil, 1

local function makeTone(freq, ms, volume)
  local frames = math.floor(audio.freq * ms / 1000)
  local buf = buffer.alloc(frames * 2)
  local period = audio.freq / freq
  for i = 0, frames - 1 do
    local fade = 1 - i / frames
    local v = ((i % period) < period / 2) and volume or -volume
    v = math.floor(v * fade)
    buffer.set(buf, i * 2 + 1, v, true)
    buffer.set(buf, i * 2 + 2, v, true)
  end
  local s = buffer.tostr(buf)
  buffer.free(buf)
  return s
end

local function play(name)
  playing, play_pos = tones[name], 1
end

function audio.callback(len)
  if not playing then return "" end
  local piece = playing:sub(play_pos, play_pos + len - 1)
  play_pos = play_pos + len
  if play_pos > #playing then playing = nil end
  return piece
end

-- ---- Game state ----

-- mode is "title" before the first game, "playing", or "over" after a crash. best is the
-- session's high score.
local snake, dir, next_dir, apple, score, best, mode, step_time, lag

local function occupied(x, y)
  for _, p in ipairs(snake) do
    if p.x == x and p.y == y then return true end
  end
  return false
end

local function placeApple()
  repeat
    apple = {x = math.random(2, COLS - 1), y = math.random(2, ROWS - 1)}
  until not occupied(apple.x, apple.y)
end

local function newGame()
  snake = {{x = 6, y = 8}, {x = 5, y = 8}, {x = 4, y = 8}}
  dir, next_dir = {x = 1, y = 0}, {x = 1, y = 0}
  score, mode = 0, "playing"
  step_time = 0.15  -- seconds per step; shorter with every apple
  lag = 0           -- time not yet turned into steps
  placeApple()
end

-- The snake's colours shift from green towards blue as it grows (palette entries 1 and 2).
local function recolourSnake()
  local t = math.min(score / 20, 1)
  local function mix(a, b)
    local r = math.floor(((a >> 16) & 255) * (1 - t) + ((b >> 16) & 255) * t)
    local g = math.floor(((a >> 8) & 255) * (1 - t) + ((b >> 8) & 255) * t)
    local bl = math.floor((a & 255) * (1 - t) + (b & 255) * t)
    return (r << 16) | (g << 8) | bl
  end
  for _, name in ipairs {"head", "body"} do
    gfx[name]:palette(1, {mix(0x1E8C3C, 0x2850C8), mix(0x7CDC50, 0x78B4FF)})
    gfx[name]:bake()
  end
end

local function step()
  dir = next_dir
  local head = snake[1]
  local nx, ny = head.x + dir.x, head.y + dir.y
  if nx <= 1 or ny <= 1 or nx >= COLS or ny >= ROWS or occupied(nx, ny) then
    mode = "over"
    best = math.max(best or 0, score)
    play("crash")
    return
  end
  table.insert(snake, 1, {x = nx, y = ny})
  if nx == apple.x and ny == apple.y then
    score = score + 1
    step_time = math.max(0.06, step_time * 0.95)
    play("eat")
    placeApple()
    recolourSnake()
  else
    table.remove(snake)
  end
end

local turns = {
  up = {x = 0, y = -1}, down = {x = 0, y = 1}, left = {x = -1, y = 0}, right = {x = 1, y = 0},
}

-- Returns false when the player asked to quit.
local function handleEvents()
  for ev in input.poll do
    if ev.type == "quit" then return false end
    if ev.type == "keydown" then
      local sym = ev.key.sym
      if sym == "escape" then return false end
      local t = turns[sym]
      if t and mode == "playing" and (t.x ~= -dir.x or t.y ~= -dir.y) then next_dir = t end
      if sym == "space" and mode ~= "playing" then
        newGame()
        recolourSnake()
      end
    end
  end
  return true
end

-- ---- Drawing ----

local function drawCell(tex, x, y)
  video.blit(tex, nil, {(x - 1) * CELL, (y - 1) * CELL + 48, CELL, CELL})
end

-- The glyphs of font.bmp, 6x8 pixels each, in this order (see make_sprites.lua).
local FONT = "0123456789ABCEGIKLMNOPRSTVY"

local function textWidth(text, scale) return #text * 7 * scale - scale end

-- Draws text (digits, upper-case letters of FONT and blanks) with its top-left corner at x, y.
local function drawText(text, x, y, scale)
  for i = 1, #text do
    local at = FONT:find(text:sub(i, i), 1, true)
    if at then
      video.blit(gfx.font, {(at - 1) * 6, 0, 6, 8}, {x + (i - 1) * 7 * scale, y, 6 * scale, 8 * scale})
    end
  end
end

local function drawCentred(text, y, scale)
  drawText(text, math.floor((W - textWidth(text, scale)) / 2), y, scale)
end

local function blinkOn() return math.floor(timer.time() * 2) % 2 == 0 end

local function draw()
  video.clear()
  for x = 1, COLS do
    drawCell(gfx.wall, x, 1)
    drawCell(gfx.wall, x, ROWS)
  end
  for y = 2, ROWS - 1 do
    drawCell(gfx.wall, 1, y)
    drawCell(gfx.wall, COLS, y)
  end
  if mode == "title" then
    drawCentred("SNAKE", H / 2 - 80, 10)
    if blinkOn() then drawCentred("PRESS SPACE", H / 2 + 20, 4) end
    video.flip()
    return
  end
  drawCell(gfx.apple, apple.x, apple.y)
  for i = #snake, 2, -1 do
    drawCell(gfx.body, snake[i].x, snake[i].y)
  end
  drawCell(gfx.head, snake[1].x, snake[1].y)
  drawText(tostring(score), 16, 8, 4)
  if best then
    local text = "BEST " .. best
    drawText(text, W - 16 - textWidth(text, 4), 8, 4)
  end
  if mode == "over" then
    drawCentred("GAME OVER", H / 2 - 60, 6)
    if blinkOn() then drawCentred("PRESS SPACE TO PLAY AGAIN", H / 2 + 10, 3) end
  end
  video.flip()
end

function main()
  video.open(W, H)
  video.clear_color(0x0B0E1A)
  for _, name in ipairs {"head", "body", "apple", "wall", "font"} do
    gfx[name] = load(name)
  end
  tones.eat = makeTone(880, 80, 60)
  tones.crash = makeTone(110, 400, 90)
  math.randomseed(os.time())
  newGame()
  recolourSnake()
  mode = "title"
  local FRAME = 1 / 60  -- at most 60 frames per second, also where vertical sync is not offered
  local frame_start = timer.time()
  while handleEvents() do
    if mode == "playing" then
      -- As many steps as the time since the last frame asks for (at most a few, so that a
      -- long stall does not make the snake jump across the board).
      lag = math.min(lag + timer.delta(), 3 * step_time)
      while mode == "playing" and lag >= step_time do
        lag = lag - step_time
        step()
      end
    end
    draw()
    timer.sleep(FRAME - (timer.time() - frame_start))  -- returns at once when the frame ran late
    frame_start = timer.time()
    coroutine.yield()
  end
end
