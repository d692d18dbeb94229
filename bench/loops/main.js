const n = process.argv[2] ? parseInt(process.argv[2]) : 2000;
const rounds = 20;
function addEdge(nodes, from, to) {
  const a = nodes[from], b = nodes[to];
  a.succs.push(b);
  b.preds.push(a);
}
function build(size) {
  const nodes = [null];
  for (let i = 1; i <= size; i++) nodes.push({id: i, succs: [], preds: [], num: 0, onstack: false});
  for (let i = 1; i < size; i++) {
    addEdge(nodes, i, i + 1);
    if (i % 3 === 0 && i + 2 <= size) addEdge(nodes, i, i + 2);
    if (i % 5 === 0 && i - i % 7 - 1 >= 1) addEdge(nodes, i, i - i % 7 - 1);
  }
  return nodes;
}
function backEdges(root) {
  const edges = [];
  let counter = 1;
  root.num = counter; root.onstack = true;
  const stack = [{node: root, next: 0}];
  while (stack.length > 0) {
    const top = stack[stack.length - 1];
    const node = top.node;
    if (top.next >= node.succs.length) {
      node.onstack = false;
      stack.pop();
    } else {
      const succ = node.succs[top.next];
      top.next = top.next + 1;
      if (succ.num === 0) {
        counter = counter + 1;
        succ.num = counter; succ.onstack = true;
        stack.push({node: succ, next: 0});
      } else if (succ.onstack) {
        edges.push({from: node, to: succ});
      }
    }
  }
  return edges;
}
function loopSize(edge) {
  const header = edge.to;
  const body = new Set([header]);
  let size = 1;
  const work = [edge.from];
  while (work.length > 0) {
    const x = work.pop();
    if (!body.has(x) && x.num >= header.num) {
      body.add(x);
      size = size + 1;
      for (const p of x.preds) work.push(p);
    }
  }
  return size;
}
let total = 0, loops = 0;
for (let r = 0; r < rounds; r++) {
  const nodes = build(n);
  const edges = backEdges(nodes[1]);
  for (const e of edges) { total = total + loopSize(e); loops = loops + 1; }
}
console.log(String(total * 1000 + loops));
