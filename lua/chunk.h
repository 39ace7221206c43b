// Binary chunks: writing a function prototype and reading one back.
#ifndef SKV_LUA_CHUNK_H
#define SKV_LUA_CHUNK_H
#include "opcodes.h"
#include "stream.h"

// The version byte: 5.0.
#define LUAC_VERSION 0x50
// The test number that detects the number format.
#define TEST_NUMBER ((lua_Number)3.14159265358979323846E7)

// Constant type of a wide string in a chunk.
#define LUAC_TWSTRING 9

Proto* luaU_undump(lua_State* L, InputStream* Z, ScratchBuffer* buff);
void luaU_dump(lua_State* L, const Proto* Main, lua_Chunkwriter w, void* data);
int luaU_endianness(void);
#endif
