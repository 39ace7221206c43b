// Class identity: a class's id is the address of its own ClassId function.
// For a class made by name (windows), ClassId is its creation function and
// returns a new instance; a plain class's ClassId returns its own address.
#pragma once

typedef void* (*TClassId)();

#define SKV_PLAIN_CLASSID(Class) \
  static void* ClassId() { return reinterpret_cast<void*>(&Class::ClassId); }
