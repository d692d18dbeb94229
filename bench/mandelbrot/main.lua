-- Mandelbrot set: escape-time iteration over an n by n grid (floating-point loops).
local n = tonumber(arg and arg[1]) or 200
local limit = 50
local inside, iterations = 0, 0
for y = 0, n - 1 do
  local ci = 2.0 * y / n - 1.0
  for x = 0, n - 1 do
    local cr = 2.0 * x / n - 1.5
    local zr, zi, k = 0.0, 0.0, 0
    while k < limit and zr * zr + zi * zi <= 4.0 do
      zr, zi = zr * zr - zi * zi + cr, 2.0 * zr * zi + ci
      k = k + 1
    end
    iterations = iterations + k
    if k == limit then inside = inside + 1 end
  end
end
print(inside * 100000000 + iterations)
