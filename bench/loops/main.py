import sys
n = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
rounds = 20

class Node:
    def __init__(self, id):
        self.id, self.succs, self.preds, self.num, self.onstack = id, [], [], 0, False

def add_edge(nodes, frm, to):
    a, b = nodes[frm], nodes[to]
    a.succs.append(b)
    b.preds.append(a)

def build(size):
    nodes = [None] + [Node(i) for i in range(1, size + 1)]
    for i in range(1, size):
        add_edge(nodes, i, i + 1)
        if i % 3 == 0 and i + 2 <= size:
            add_edge(nodes, i, i + 2)
        if i % 5 == 0 and i - i % 7 - 1 >= 1:
            add_edge(nodes, i, i - i % 7 - 1)
    return nodes

class Frame:
    def __init__(self, node):
        self.node, self.next = node, 0

class Edge:
    def __init__(self, frm, to):
        self.frm, self.to = frm, to

def back_edges(root):
    edges, counter = [], 1
    root.num, root.onstack = counter, True
    stack = [Frame(root)]
    while stack:
        top = stack[-1]
        node = top.node
        if top.next >= len(node.succs):
            node.onstack = False
            stack.pop()
        else:
            succ = node.succs[top.next]
            top.next = top.next + 1
            if succ.num == 0:
                counter = counter + 1
                succ.num, succ.onstack = counter, True
                stack.append(Frame(succ))
            elif succ.onstack:
                edges.append(Edge(node, succ))
    return edges

def loop_size(edge):
    header = edge.to
    body = {header: True}
    size = 1
    work = [edge.frm]
    while work:
        x = work.pop()
        if x not in body and x.num >= header.num:
            body[x] = True
            size = size + 1
            for p in x.preds:
                work.append(p)
    return size

total, loops = 0, 0
for _ in range(rounds):
    nodes = build(n)
    edges = back_edges(nodes[1])
    for e in edges:
        total = total + loop_size(e)
        loops = loops + 1
print(total * 1000 + loops)
