// host/input.cpp: the `input` module: events from SDL's queue as small tables with string
// names (only keyboard events carry detail), and queueing a quit request.
#include <cstring>

#include "host/host.h"

namespace {

// Scripts take events from SDL's queue one call at a time, and the numeric type and key symbol are
// turned into strings by searching lists of number and name pairs. Queueing works the other way: a
// zeroed event goes onto that same queue, where a later poll can find it. Nothing is remembered
// between calls; results travel on the Lua stack.
struct NamedCode {
    int code;
    const char *name;
};

// Event type names, searched in this order.
const NamedCode kEventTypeNames[] = {
    {1, "active"},        {2, "keydown"},        {3, "keyup"},          {4, "mousemotion"},
    {5, "mousebuttondown"}, {6, "mousebuttonup"}, {7, "joyaxismotion"},  {8, "joyballmotion"},
    {9, "joyhatmotion"},  {10, "joybuttondown"}, {16, "videoresize"},   {17, "videoexpose"},
    {12, "quit"},         {24, "user"},          {13, "syswm"},
};

// Names of keys outside the printable range and the "world" keys, searched in this order.
const NamedCode kKeyNames[] = {
    {8, "backspace"},   {9, "tab"},          {12, "clear"},       {13, "enter"},      {19, "pause"},
    {27, "escape"},     {32, "space"},       {127, "delete"},     {256, "0"},         {257, "1"},
    {258, "2"},         {259, "3"},          {260, "4"},          {261, "5"},         {262, "6"},
    {263, "7"},         {264, "8"},          {265, "9"},          {266, "."},         {267, "/"},
    {268, "*"},         {269, "-"},          {270, "+"},          {271, "enter"},     {272, "="},
    {273, "up"},        {274, "down"},       {276, "left"},       {275, "right"},     {277, "insert"},
    {278, "home"},      {279, "end"},        {280, "page up"},    {281, "page down"}, {282, "f1"},
    {283, "f2"},        {284, "f3"},         {285, "f4"},         {286, "f5"},        {287, "f6"},
    {288, "f7"},        {289, "f8"},         {290, "f9"},         {291, "f10"},       {292, "f11"},
    {293, "f12"},       {294, "f13"},        {295, "f14"},        {296, "f15"},       {300, "num lock"},
    {301, "caps lock"}, {302, "scroll lock"}, {303, "rshift"},    {304, "lshift"},    {305, "rctrl"},
    {306, "lctrl"},     {307, "ralt"},       {308, "lalt"},       {309, "rmeta"},     {310, "lmeta"},
    {312, "rsuper"},    {311, "lsuper"},     {313, "mode"},       {314, "compose"},   {315, "help"},
    {316, "print"},     {317, "sysreq"},     {318, "break"},      {319, "menu"},      {320, "power"},
    {321, "euro"},      {322, "undo"},
};

// The array length is deduced from the argument, so the tables need neither a count nor an end
// marker. An unlisted code gives null, which callers must test before pushing it as a string.
template <size_t N>
const char *lookupName(const NamedCode (&table)[N], int code) {
    for (const NamedCode &entry : table)
        if (entry.code == code) return entry.name;
    return nullptr;
}

// Pushes the name of a key symbol and returns true, or pushes nothing when it has none.
bool pushKeyName(lua_State *L, int sym) {
    // These symbols equal their character codes, so 97 becomes "a". Space (32) and delete (127)
    // lie just outside the range and get their words from the table.
    if (sym >= 33 && sym <= 126) {
        char c = static_cast<char>(sym);
        lua_pushlstring(L, &c, 1);
        return true;
    }
    if (sym >= 160 && sym <= 255) {
        // Numbering starts at 0: symbol 160 is "world 0" and 255 is "world 95".
        lua_pushfstring(L, "world %d", sym - 160);
        return true;
    }
    const char *name = lookupName(kKeyNames, sym);
    if (name == nullptr) return false;
    lua_pushstring(L, name);
    return true;
}

// Never waits: an empty queue returns no values, which a script reads as nil, so it can loop until
// then.
int inputPoll(lua_State *L) {
    SDL_Event ev;
    if (SDL_PollEvent(&ev) == 0) return 0;
    lua_createtable(L, 0, 0);
    // An unlisted type still returns a table, without a `type` field, so a script does not mistake
    // it for an empty queue.
    if (const char *type = lookupName(kEventTypeNames, ev.type)) {
        lua_pushstring(L, type);
        lua_setfield(L, -2, "type");
    }
    if (ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP) {
        lua_createtable(L, 0, 0);
        // The field may be set only when a name was pushed; otherwise -2 would not be the key
        // table. A nameless key still reports `mod`.
        if (pushKeyName(L, ev.key.keysym.sym)) lua_setfield(L, -2, "sym");
        lua_pushinteger(L, ev.key.keysym.mod);
        lua_setfield(L, -2, "mod");
        lua_setfield(L, -2, "key");
    }
    return 1;
}

int inputPush(lua_State *L) {
    size_t len;
    const char *name = luaL_checklstring(L, 1, &len);
    SDL_Event ev;
    // Only `type` is assigned below, so zeroing keeps stack garbage out of the queued event.
    memset(&ev, 0, sizeof ev);
    // Lua strings may contain zero bytes, so the length is compared too: "quit" followed by a zero
    // byte does not match.
    if (len == 4 && memcmp(name, "quit", 4) == 0) ev.type = SDL_QUIT;
    // The script gets false when SDL does not accept the event.
    lua_pushboolean(L, SDL_PushEvent(&ev) != -1);
    return 1;
}

const luaL_Reg kInputFunctions[] = {
    {"poll", inputPoll},
    {"push", inputPush},
    {nullptr, nullptr},
};

}  // namespace

void registerInput(lua_State *L) {
    luaL_register(L, "input", kInputFunctions);
    lua_pop(L, 1);
}
