# One library per folder. skv_library() builds it from an explicit source
# list and publishes only the headers named under HEADERS, under the folder's
# path from the source root ("engine/base/str.h"): each library gets a staged
# include folder of its own in the build tree, holding links to its public
# headers and nothing else. A file can therefore include only the public
# headers of what its library links; its own private headers it includes by
# plain name, from beside it.
#
#   skv_library(<target> SOURCES <cpp>... [HEADERS <h>...]
#               [PUBLIC <dep>...] [PRIVATE <dep>...])
#
# tools/layoutcheck.py (the "layout" test) checks the same rule over every
# source and that the folders' link graph has no cycle, from the record this
# function writes.
function(skv_library name)
  cmake_parse_arguments(A "" "" "SOURCES;HEADERS;PUBLIC;PRIVATE" ${ARGN})
  file(RELATIVE_PATH _folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(_stage ${CMAKE_BINARY_DIR}/stage/${name})
  file(REMOVE_RECURSE ${_stage})
  foreach(_h ${A_HEADERS})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_h})
      message(FATAL_ERROR "${name}: public header ${_folder}/${_h} does not exist")
    endif()
    get_filename_component(_dir ${_stage}/${_folder}/${_h} DIRECTORY)
    file(MAKE_DIRECTORY ${_dir})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${_h} ${_stage}/${_folder}/${_h} SYMBOLIC)
  endforeach()
  if(A_SOURCES)
    add_library(${name} STATIC ${A_SOURCES})
    target_include_directories(${name} PUBLIC ${_stage})
    target_link_libraries(${name} PUBLIC ${A_PUBLIC} PRIVATE ${A_PRIVATE})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${_stage})
    target_link_libraries(${name} INTERFACE ${A_PUBLIC})
  endif()
  string(REPLACE ";" "," _h "${A_HEADERS}")
  string(REPLACE ";" "," _pub "${A_PUBLIC}")
  string(REPLACE ";" "," _priv "${A_PRIVATE}")
  set_property(GLOBAL APPEND PROPERTY SKV_LAYOUT "${name}|${_folder}|${_h}|${_pub}|${_priv}")
endfunction()

# Writes the record of every skv_library() for the layout check.
function(skv_write_layout file)
  get_property(_rows GLOBAL PROPERTY SKV_LAYOUT)
  string(REPLACE ";" "\n" _text "${_rows}")
  file(WRITE ${file} "${_text}\n")
endfunction()
