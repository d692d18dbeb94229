-- Snake for Playpen: steer with the arrow keys, eat apples, do not bite yourself or the walls.
-- Space starts a game, on the title screen and after a crash; Escape or closing the window
-- quits. The best score is kept until the program ends.

local CELL = 32             -- pixels per grid cell on screen (sprites are 16x16, drawn doubled)
local COLS, ROWS = 20, 15   -- grid size, walls included
local TOP = 48              -- height of the score bar above the grid
local W, H = COLS * CELL, ROWS * CELL + TOP
local FONT = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"  -- the 6x8 cells of font.bmp, in order
local FRAME = 1 / 60        -- seconds per frame at most: spare time is slept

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

-- Called by the host from the sound thread (never while main runs) for the next len bytes.
function audio.callback(len)
  if not playing then return "" end
  local piece = playing:sub(play_pos, play_pos + len - 1)
  play_pos = play_pos + len
  if play_pos > #playing then playing = nil end
  return piece
end

-- ---- Game state ----

local mode = "title"        -- "title", then "playing" and "over" (after a crash) in turn
local best = 0              -- the best score of this session
local snake, dir, next_dir, apple, score, step_time, lag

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

local function newGame()
  snake = {{x = 6, y = 8}, {x = 5, y = 8}, {x = 4, y = 8}}
  dir, next_dir = {x = 1, y = 0}, {x = 1, y = 0}
  score, step_time, lag = 0, 0.15, 0
  mode = "playing"
  placeApple()
  recolourSnake()
end

-- One move of the snake.
local function step()
  dir = next_dir
  local head = snake[1]
  local nx, ny = head.x + dir.x, head.y + dir.y
  if nx <= 1 or ny <= 1 or nx >= COLS or ny >= ROWS or occupied(nx, ny) then
    mode = "over"
    best = math.max(best, score)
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

-- Moves the snake as often as the time since the last frame asks for: the same speed at any
-- frame rate.
local function update()
  if mode ~= "playing" then return end
  lag = lag + timer.delta()
  while mode == "playing" and lag >= step_time do
    lag = lag - step_time
    step()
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
      if sym == "space" and mode ~= "playing" then newGame() end
    end
  end
  return true
end

-- ---- Drawing ----

local function drawCell(tex, x, y)
  video.blit(tex, nil, {(x - 1) * CELL, (y - 1) * CELL + TOP, CELL, CELL})
end

-- Draws text in the font's characters (others, such as spaces, leave a gap), scale times 6x8
-- pixels each.
local function drawText(text, x, y, scale)
  for i = 1, #text do
    local cell = FONT:find(text:sub(i, i), 1, true)
    if cell then
      video.blit(gfx.font, {(cell - 1) * 6, 0, 6, 8},
                 {x + (i - 1) * 6 * scale, y, 6 * scale, 8 * scale})
    end
  end
end

local function drawCentred(text, y, scale)
  drawText(text, math.floor((W - #text * 6 * scale) / 2), y, scale)
end

local function drawBoard()
  for x = 1, COLS do
    drawCell(gfx.wall, x, 1)
    drawCell(gfx.wall, x, ROWS)
  end
  for y = 2, ROWS - 1 do
    drawCell(gfx.wall, 1, y)
    drawCell(gfx.wall, COLS, y)
  end
  if mode == "title" then return end
  drawCell(gfx.apple, apple.x, apple.y)
  for i = #snake, 2, -1 do
    drawCell(gfx.body, snake[i].x, snake[i].y)
  end
  drawCell(gfx.head, snake[1].x, snake[1].y)
end

local function draw()
  video.clear()
  drawBoard()
  if mode == "title" then
    drawCentred("SNAKE", TOP + 100, 10)
    drawCentred("PRESS SPACE", TOP + 260, 4)
    drawCentred("ARROW KEYS STEER", TOP + 340, 2)
  else
    drawText("SCORE " .. score, 16, 12, 3)
  end
  if best > 0 then
    local text = "BEST " .. best
    drawText(text, W - 16 - #text * 6 * 3, 12, 3)
  end
  if mode == "over" then
    drawCentred("GAME OVER", TOP + 60, 6)
    drawCentred("PRESS SPACE TO PLAY AGAIN", TOP + 132, 3)
  end
  video.flip()
end

function main()
  video.open(W, H)
  video.title("Snake")
  video.clear_color(0x0B0E1A)
  for _, name in ipairs {"head", "body", "apple", "wall", "font"} do
    gfx[name] = load(name)
  end
  tones.eat = makeTone(880, 80, 60)
  tones.crash = makeTone(110, 400, 90)
  math.randomseed(os.time())
  while true do
    local frame_start = timer.time()
    if not handleEvents() then return end
    update()
    draw()
    -- Where video.flip does not wait for the display, rest for the frame's spare time.
    timer.sleep(FRAME - (timer.time() - frame_start))
    coroutine.yield()
  end
end
