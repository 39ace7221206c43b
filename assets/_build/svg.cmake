# Draws one SVG source into its PNG (or JPEG for a "name.jpg.svg").
#   cmake -DSRC=a.svg -DOUT=a.png -DWORK=<scratch> -DSTYLE=style.txt -DDEFS=defs.svg
#         -DRSVG=rsvg-convert -DTO_JPEG=skvpng2jpg -P svg.cmake
# The source takes every colour, radius, shadow and font size from the style
# sheet as @NAME@; @DEFS@ brings in the shared gradients and filters. A
# literal colour or an unknown @NAME@ stops the build, so the look stays in
# one file.

cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/style.cmake)
skv_read_style(${STYLE})

file(READ ${SRC} _text)
string(REGEX REPLACE "<!--([^-]|-[^-])*-->" "" _code "${_text}")
string(REGEX MATCHALL "(fill|stroke|color)[ \t]*[=:][ \t]*[\"']?[ \t]*(#[0-9a-fA-F]+|(rgb|hsl)a?\\(|[a-zA-Z]+[\"';])"
       _literal "${_code}")
foreach(_m ${_literal})
  if(NOT _m MATCHES "(none|transparent|currentColor|inherit)([\"';]|$)")
    message(FATAL_ERROR "${SRC}: a literal colour (${_m}); take it from the style sheet as @NAME@")
  endif()
endforeach()
file(READ ${DEFS} _defs)
skv_expand_style(_defs "${_defs}" ${DEFS})
set(DEFS "${_defs}")
skv_expand_style(_svg "${_text}" ${SRC})

get_filename_component(_out_dir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${_out_dir})
set(_expanded ${WORK})
file(WRITE ${_expanded} "${_svg}")
if(OUT MATCHES "\\.jpg$")
  set(_png ${WORK}.png)
else()
  set(_png ${OUT})
endif()
execute_process(COMMAND ${RSVG} -f png -o ${_png} ${_expanded} RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  file(REMOVE ${_png})
  message(FATAL_ERROR "${SRC}: rsvg-convert failed: ${_err}")
endif()
if(NOT _png STREQUAL OUT)
  execute_process(COMMAND ${TO_JPEG} ${_png} ${OUT} RESULT_VARIABLE _rc ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0)
    file(REMOVE ${OUT})
    message(FATAL_ERROR "${SRC}: JPEG conversion failed: ${_err}")
  endif()
endif()
