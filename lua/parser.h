// The compiler's entry: source text to a main function prototype.
#ifndef SKV_LUA_PARSER_H
#define SKV_LUA_PARSER_H
#include "stream.h"

Proto* luaY_parser(lua_State* L, InputStream* z, ScratchBuffer* buff);
#endif
