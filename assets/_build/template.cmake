# Fills one text template ("name.lua.in", "name.xml.in") from the style
# sheet: every @NAME@ becomes its value, a colour's @NAME_RGB@ its "r, g, b".
#   cmake -DSRC=a.lua.in -DOUT=a.lua -DSTYLE=style.txt -P template.cmake

cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/style.cmake)
skv_read_style(${STYLE})
file(READ ${SRC} _text)
skv_expand_style(_out "${_text}" ${SRC})
file(WRITE ${OUT}.part "${_out}")
file(RENAME ${OUT}.part ${OUT})
