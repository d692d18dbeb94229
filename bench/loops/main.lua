-- Loop finding on a graph of many small tables: build a control-flow-like graph, number it by
-- depth-first search, find the back edges and collect each loop's body through predecessors.
local n = tonumber(arg and arg[1]) or 2000
local rounds = 20

local function addEdge(nodes, from, to)
  local a, b = nodes[from], nodes[to]
  a.succs[#a.succs + 1] = b
  b.preds[#b.preds + 1] = a
end

local function build(size)
  local nodes = {}
  for i = 1, size do nodes[i] = {id = i, succs = {}, preds = {}, num = 0, onstack = false} end
  for i = 1, size - 1 do
    addEdge(nodes, i, i + 1)
    if i % 3 == 0 and i + 2 <= size then addEdge(nodes, i, i + 2) end
    if i % 5 == 0 and i - i % 7 - 1 >= 1 then addEdge(nodes, i, i - i % 7 - 1) end
  end
  return nodes
end

local function backEdges(root)
  local edges, counter = {}, 1
  root.num, root.onstack = counter, true
  local stack = {{node = root, next = 1}}
  while #stack > 0 do
    local top = stack[#stack]
    local node = top.node
    local succ = node.succs[top.next]
    if succ == nil then
      node.onstack = false
      stack[#stack] = nil
    else
      top.next = top.next + 1
      if succ.num == 0 then
        counter = counter + 1
        succ.num, succ.onstack = counter, true
        stack[#stack + 1] = {node = succ, next = 1}
      elseif succ.onstack then
        edges[#edges + 1] = {from = node, to = succ}
      end
    end
  end
  return edges
end

local function loopSize(edge)
  local header = edge.to
  local body = {[header] = true}
  local size = 1
  local work = {edge.from}
  while #work > 0 do
    local x = work[#work]
    work[#work] = nil
    if not body[x] and x.num >= header.num then
      body[x] = true
      size = size + 1
      local preds = x.preds
      for i = 1, #preds do work[#work + 1] = preds[i] end
    end
  end
  return size
end

local total, loops = 0, 0
for _ = 1, rounds do
  local nodes = build(n)
  local edges = backEdges(nodes[1])
  for i = 1, #edges do
    total = total + loopSize(edges[i])
    loops = loops + 1
  end
end
print(total * 1000 + loops)
