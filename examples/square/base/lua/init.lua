-- examples/square/base/lua/init.lua
function audio.callback(len) return "" end   -- silence

function main()
  video.open(320, 240)
  video.clear_color(0x102040)
  local tex = assert(texture.load("base/square.bmp"))   -- an 8-bit BMP; its first black entry is transparent
  local x, y = 150, 110
  while true do
    for ev in input.poll do
      if ev.type == "quit" or (ev.type == "keydown" and ev.key.sym == "escape") then return end
      if ev.type == "keydown" then
        if ev.key.sym == "left" then x = x - 8 elseif ev.key.sym == "right" then x = x + 8 end
        if ev.key.sym == "up" then y = y - 8 elseif ev.key.sym == "down" then y = y + 8 end
      end
    end
    video.clear()
    video.blit(tex, nil, {x, y, 20, 20})
    video.flip()
    coroutine.yield()
  end
end
