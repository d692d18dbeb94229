-- playpen-run's command line: arg and varargs, -e, -l, -v, --, -, LUA_INIT, exit statuses,
-- error reports and the interactive prompt. The runner under test is the one running this
-- script (arg[-1]); each case starts it again through the shell.
local runner = arg[-1]
assert(type(runner) == "string", "arg[-1] names the runner")
assert(arg[0] == "command_line.lua", "arg[0] is the script: " .. tostring(arg[0]))
assert(select('#', ...) == 0 and #arg == 0, "no script arguments here")

local function quote(s)
  return "'" .. s:gsub("'", "'\\''") .. "'"
end

local function run(args, input, env)
  local out = os.tmpname()
  local err = os.tmpname()
  local cmd = (env or "") .. " " .. quote(runner) .. " " .. args .. " >" .. out .. " 2>" .. err
  if input then
    cmd = "printf '%s' " .. quote(input) .. " | " .. cmd
  else
    cmd = cmd .. " </dev/null"
  end
  local status = os.execute(cmd)
  local function slurp(path)
    local f = assert(io.open(path, "r"))
    local s = f:read("*a")
    f:close()
    os.remove(path)
    return s
  end
  return status, slurp(out), slurp(err)
end

local function exit_code(status)
  -- os.execute gives the raw wait status of system(3).
  if status > 255 then return math.floor(status / 256) end
  return status
end

local function has(text, piece, label)
  assert(text:find(piece, 1, true), label .. ": " .. string.format("%q", text))
end

local status, out, err = run("fixtures/show_args.lua a 'b c' 3")
assert(exit_code(status) == 0, "script with arguments: " .. err)
has(out, "arg -1=" .. runner .. " 0=fixtures/show_args.lua 1=a 2=b c 3=3", "arg table")
has(out, "varargs 3 a,b c,3", "varargs")

status, out, err = run("-e 'x = 5' fixtures/show_args.lua z")
has(out, "arg -1=x = 5 0=fixtures/show_args.lua 1=z", "options at negative indices")

status, out = run("-e 'print(1 + 1)' -e 'print(\"second\")'")
assert(exit_code(status) == 0 and out == "2\nsecond\n", "two -e chunks in order: " .. out)

status, out = run("-e'print(7)'")
assert(out == "7\n", "-e with the chunk attached: " .. out)

status, out = run("-l nosuchmodule_xyz")
assert(exit_code(status) == 1, "-l of a missing module fails")

status, out, err = run("fixtures/fails.lua")
assert(exit_code(status) == 1, "an uncaught error exits with 1")
has(err, "fixtures/fails.lua:2: failure in fixture", "error text on stderr")
assert(out == "", "nothing on stdout")
if debug and debug.traceback then has(err, "stack traceback:", "traceback") end

status, out, err = run("-e 'error({})'")
assert(exit_code(status) == 1, "a table error exits with 1")
has(err, "(error object is not a string)", "non-string error object")

status, out, err = run("-e 'x = = 1'")
assert(exit_code(status) == 1, "a syntax error exits with 1")
has(err, "(command line):1:", "syntax error names the command line")

status, out, err = run("fixtures/missing.lua")
assert(exit_code(status) == 1, "a missing script exits with 1")
has(err, "cannot open fixtures/missing.lua", "missing script message")

status, out = run("-", "print('from stdin', ...)")
assert(exit_code(status) == 0 and out == "from stdin\n", "- runs standard input: " .. out)
status, out = run("- p q", "print(arg[0], ...)")
assert(out == "-\tp\tq\n", "arguments after -: " .. out)
status, out = run("", "print('piped')")
assert(out == "piped\n", "without arguments a piped standard input runs: " .. out)

status, out = run("-v")
assert(exit_code(status) == 0 and out:find("Lua 5.1", 1, true), "-v prints the version: " .. out)
status, out, err = run("--help")
assert(exit_code(status) == 0 and out:find("usage:", 1, true), "--help prints the usage")
status, out, err = run("-z")
assert(exit_code(status) == 1 and err:find("usage:", 1, true), "an unknown option fails with the usage")

status, out = run("-- fixtures/show_args.lua -e")
has(out, "1=-e", "-- ends the options")

status, out = run("-e 'print(init_marker)'", nil, "LUA_INIT='init_marker = 1'")
assert(out == "1\n", "LUA_INIT as a chunk: " .. out)
status, out = run("-e 'print(init_marker)'", nil, "LUA_INIT=@fixtures/init_marker.lua")
assert(out == "from file\n", "LUA_INIT as @file: " .. out)
status, out, err = run("-e 'print(1)'", nil, "LUA_INIT='error(\"init failed\")'")
assert(exit_code(status) == 1 and out == "", "a failing LUA_INIT stops the run")
has(err, "init failed", "LUA_INIT error")

-- The interactive prompt: results printed, '=' expressions, continued statements, errors.
status, out, err = run("-i", "x = 6\n= x * 7\nreturn 1, 'two'\nfor i = 1, 2 do\nprint('loop', i)\nend\nerror('oops', 0)\nprint('still here')\n")
assert(exit_code(status) == 0, "interactive session ends at end of input: " .. err)
has(out, "42\n", "= prints the expression")
has(out, "1\ttwo\n", "results are printed")
has(out, "loop\t1\n", "a statement continued on the next lines")
has(out, "loop\t2\n", "the loop ran completely")
has(err, "oops", "errors at the prompt are reported")
has(out, "still here", "the prompt goes on after an error")
