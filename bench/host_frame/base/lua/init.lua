-- Times the host's share of a frame: 1000 frames of clear, 200 blits, flip and poll, then the
-- same frames without the flip (so without Mesa's rendering), and the buffer functions.
-- Run from this directory with playpen; the figures go to standard output.
function audio.callback(len) return "" end

local function frames(n, blits, flip)
  local tex = texture.load("base/apple.bmp")
  local start = os.clock()
  for f = 1, n do
    video.clear()
    for i = 1, blits do
      video.blit(tex, nil, {(i * 37) % 600, (i * 53) % 440, 32, 32})
    end
    if flip then video.flip() end
    for _ in input.poll do end
  end
  return (os.clock() - start) / n * 1000
end

function main()
  video.open(640, 480)
  frames(50, 200, true)  -- warm up
  local full = frames(1000, 200, true)
  local host_only = frames(1000, 200, false)
  local empty = frames(1000, 0, true)
  local b = buffer.alloc(2048)
  local start = os.clock()
  for _ = 1, 100 do
    for i = 1, 2048 do buffer.set(b, i, i % 256) end
  end
  local set_us = (os.clock() - start) / 100 * 1e6
  start = os.clock()
  for _ = 1, 1000 do buffer.tostr(b) end
  local tostr_us = (os.clock() - start) / 1000 * 1e6
  buffer.free(b)
  print(string.format("frame with 200 blits and flip: %.3f ms CPU", full))
  print(string.format("frame with 200 blits, no flip: %.3f ms CPU", host_only))
  print(string.format("frame with no blits, flip:     %.3f ms CPU", empty))
  print(string.format("buffer.set x 2048:             %.1f us", set_us))
  print(string.format("buffer.tostr of 2048 bytes:    %.2f us", tostr_us))
end
