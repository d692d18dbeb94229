const n = process.argv[2] ? parseInt(process.argv[2]) : 2000;
const ESCAPES = {'"': '\\"', '\\': '\\\\', '\n': '\\n', '\t': '\\t'};
const UNESCAPES = {'"': '"', '\\': '\\', 'n': '\n', 't': '\t'};
function encodeString(s, out) { out.push('"' + s.replace(/["\\\n\t]/g, (c) => ESCAPES[c]) + '"'); }
function encodeValue(v, out) {
  if (typeof v === "string") encodeString(v, out);
  else if (typeof v === "number" || typeof v === "boolean") out.push(String(v));
  else if (Array.isArray(v)) {
    out.push("[");
    for (let i = 0; i < v.length; i++) { if (i > 0) out.push(","); encodeValue(v[i], out); }
    out.push("]");
  } else {
    out.push("{");
    let first = true;
    for (const k in v) {
      if (!first) out.push(",");
      first = false;
      encodeString(k, out);
      out.push(":");
      encodeValue(v[k], out);
    }
    out.push("}");
  }
}
function encode(v) { const out = []; encodeValue(v, out); return out.join(""); }
class Decoder {
  constructor(text) { this.text = text; this.pos = 0; }
  skip() {
    const text = this.text;
    let pos = this.pos;
    while (pos < text.length && (text[pos] === " " || text[pos] === "\n")) pos++;
    this.pos = pos;
  }
  string() {
    const text = this.text, parts = [];
    let pos = this.pos + 1;
    for (;;) {
      const q = text.indexOf('"', pos), b = text.indexOf('\\', pos);
      const stop = (b < 0 || q < b) ? q : b;
      parts.push(text.slice(pos, stop));
      if (text[stop] === '"') { this.pos = stop + 1; return parts.join(""); }
      parts.push(UNESCAPES[text[stop + 1]]);
      pos = stop + 2;
    }
  }
  number() {
    const text = this.text;
    let pos = this.pos, value = 0, sign = 1;
    if (text.charCodeAt(pos) === 45) { sign = -1; pos++; }
    let c = text.charCodeAt(pos);
    while (c >= 48 && c <= 57) { value = value * 10 + (c - 48); pos++; c = text.charCodeAt(pos); }
    this.pos = pos;
    return sign * value;
  }
  value() {
    this.skip();
    const c = this.text[this.pos];
    if (c === "{") return this.object();
    if (c === "[") return this.array();
    if (c === '"') return this.string();
    if (c === "t") { this.pos += 4; return true; }
    if (c === "f") { this.pos += 5; return false; }
    return this.number();
  }
  array() {
    const result = [];
    this.pos++;
    this.skip();
    if (this.text[this.pos] === "]") { this.pos++; return result; }
    for (;;) {
      result.push(this.value());
      this.skip();
      const c = this.text[this.pos++];
      if (c === "]") return result;
    }
  }
  object() {
    const result = {};
    this.pos++;
    this.skip();
    if (this.text[this.pos] === "}") { this.pos++; return result; }
    for (;;) {
      this.skip();
      const key = this.string();
      this.skip();
      this.pos++;
      result[key] = this.value();
      this.skip();
      const c = this.text[this.pos++];
      if (c === "}") return result;
    }
  }
}
function checksum(v) {
  if (typeof v === "string") return v.length;
  if (typeof v === "number") return v;
  if (typeof v === "boolean") return v ? 1 : 0;
  let total = 0;
  if (Array.isArray(v)) for (const x of v) total += checksum(x);
  else for (const k in v) total += k.length + checksum(v[k]);
  return total;
}
const records = [];
for (let i = 1; i <= n; i++) {
  records.push({
    id: i, name: "user" + i, active: i % 3 === 0,
    tags: ["t" + (i % 7), "group\t" + (i % 11), 'say "hi"\n'],
    position: {x: i * 3 - 500, y: -i, z: [i % 5, i % 9, []]},
  });
}
let total = 0;
for (let r = 0; r < 5; r++) {
  const text = encode(records);
  total += text.length + checksum(new Decoder(text).value());
}
console.log(String(total));
