import sys
n = int(sys.argv[1]) if len(sys.argv) > 1 else 2000

ESCAPES = {'"': '\\"', '\\': '\\\\', '\n': '\\n', '\t': '\\t'}
UNESCAPES = {'"': '"', '\\': '\\', 'n': '\n', 't': '\t'}

def encode_string(s, out):
    out.append('"' + "".join(ESCAPES.get(c, c) for c in s) + '"')

def encode_value(v, out):
    if isinstance(v, str):
        encode_string(v, out)
    elif isinstance(v, bool):
        out.append("true" if v else "false")
    elif isinstance(v, int):
        out.append(str(v))
    elif isinstance(v, list):
        out.append("[")
        for i, x in enumerate(v):
            if i > 0:
                out.append(",")
            encode_value(x, out)
        out.append("]")
    else:
        out.append("{")
        first = True
        for k, x in v.items():
            if not first:
                out.append(",")
            first = False
            encode_string(k, out)
            out.append(":")
            encode_value(x, out)
        out.append("}")

def encode(v):
    out = []
    encode_value(v, out)
    return "".join(out)

class Decoder:
    def __init__(self, text):
        self.text, self.pos = text, 0
    def skip(self):
        text, pos = self.text, self.pos
        while pos < len(text) and text[pos] in " \n":
            pos += 1
        self.pos = pos
    def string(self):
        text, pos, parts = self.text, self.pos + 1, []
        while True:
            q, b = text.find('"', pos), text.find('\\', pos)
            stop = q if b < 0 or q < b else b
            parts.append(text[pos:stop])
            if text[stop] == '"':
                self.pos = stop + 1
                return "".join(parts)
            parts.append(UNESCAPES[text[stop + 1]])
            pos = stop + 2
    def number(self):
        text, pos = self.text, self.pos
        value, sign = 0, 1
        if text[pos] == '-':
            sign, pos = -1, pos + 1
        while pos < len(text) and '0' <= text[pos] <= '9':
            value = value * 10 + (ord(text[pos]) - 48)
            pos += 1
        self.pos = pos
        return sign * value
    def value(self):
        self.skip()
        c = self.text[self.pos]
        if c == '{':
            return self.object()
        if c == '[':
            return self.array()
        if c == '"':
            return self.string()
        if c == 't':
            self.pos += 4
            return True
        if c == 'f':
            self.pos += 5
            return False
        return self.number()
    def array(self):
        result = []
        self.pos += 1
        self.skip()
        if self.text[self.pos] == ']':
            self.pos += 1
            return result
        while True:
            result.append(self.value())
            self.skip()
            c = self.text[self.pos]
            self.pos += 1
            if c == ']':
                return result
    def object(self):
        result = {}
        self.pos += 1
        self.skip()
        if self.text[self.pos] == '}':
            self.pos += 1
            return result
        while True:
            self.skip()
            key = self.string()
            self.skip()
            self.pos += 1
            result[key] = self.value()
            self.skip()
            c = self.text[self.pos]
            self.pos += 1
            if c == '}':
                return result

def checksum(v):
    if isinstance(v, str):
        return len(v)
    if isinstance(v, bool):
        return 1 if v else 0
    if isinstance(v, int):
        return v
    total = 0
    if isinstance(v, list):
        for x in v:
            total += checksum(x)
    else:
        for k, x in v.items():
            total += len(k) + checksum(x)
    return total

records = []
for i in range(1, n + 1):
    records.append({
        "id": i, "name": "user%d" % i, "active": i % 3 == 0,
        "tags": ["t%d" % (i % 7), "group\t%d" % (i % 11), 'say "hi"\n'],
        "position": {"x": i * 3 - 500, "y": -i, "z": [i % 5, i % 9, []]},
    })
total = 0
for _ in range(5):
    text = encode(records)
    back = Decoder(text).value()
    total += len(text) + checksum(back)
print(total)
