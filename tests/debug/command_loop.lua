-- debug.debug: the prompt on standard error, one chunk per input line run protected, error
-- texts on standard error, and the end at "cont" or at the end of input. Runs the interpreter
-- again with prepared input.

local exe = assert(arg and arg[-1], "the interpreter's path")
local scratch = os.tmpname()
local input, errfile = scratch .. ".in", scratch .. ".err"

-- Runs code with text as standard input; returns standard output and standard error. The
-- scratch files are gone again before anything is checked.
local function run(text, code)
  local f = assert(io.open(input, "wb"))
  f:write(text)
  f:close()
  local p = assert(io.popen(string.format("'%s' -e '%s' < '%s' 2> '%s'", exe, code, input, errfile)))
  local out = p:read("*a")
  p:close()
  f = assert(io.open(errfile, "rb"))
  local err = f:read("*a")
  f:close()
  assert(os.remove(input) and os.remove(errfile), "scratch files removed")
  return out, err
end

local out, err = run("print(1 + 1)\nx = = 1\nerror(\"raised\")\nerror({})\nlocal y = 5 print(y)\ncont\nprint(\"not run\")\n",
                     "debug.debug() print(\"after\")")
assert(out == "2\n5\nafter\n", "standard output: " .. out)
local P = "lua_debug> "
assert(err == P .. P .. "(debug command):1: unexpected symbol near '='\n" ..
              P .. "(debug command):1: raised\n" ..
              P .. "(error object is not a string)\n" ..
              P .. P, "standard error: " .. err)

-- The end of input ends the loop too; "cont" must be the whole line.
out, err = run("print(\"x\")\n cont\n", "debug.debug() print(\"end\")")
assert(out == "x\nend\n", "end of input: " .. out)
assert(err == P .. P .. "(debug command):2: '=' expected near '<eof>'\n" .. P, "a line that is not exactly cont: " .. err)

-- Globals set by a command stay; the stack is cleared after each command.
out = run("shared = 41\nprint(shared + 1)\n", "debug.debug()")
assert(out == "42\n", "commands share the globals: " .. out)

assert(os.remove(scratch))
