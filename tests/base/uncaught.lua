-- An error that no protected call catches ends the run with status 1 and its message.
local function fail()
  error("nobody catches this")
end
fail()
-- expect error: uncaught.lua:3: nobody catches this
