# Removes pack files this step made once but whose source is gone (renamed or
# deleted), so the pack holds what a clean build would. Only the kinds this
# step makes are touched, and never a file another tool claimed.
#   cmake -DPACK=build/assets -DLIST=<outputs file> -P prune.cmake

cmake_minimum_required(VERSION 3.25)
file(STRINGS ${LIST} _keep)
file(GLOB_RECURSE _files RELATIVE ${PACK} ${PACK}/*.png ${PACK}/*.jpg ${PACK}/*.ogg ${PACK}/*.lua ${PACK}/*.xml
     ${PACK}/*.txt)
foreach(_f ${_files})
  if(NOT _f IN_LIST _keep)
    file(REMOVE ${PACK}/${_f})
    message(STATUS "Removed assets/${_f}: its source is gone")
  endif()
endforeach()
