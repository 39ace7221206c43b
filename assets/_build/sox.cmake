# Synthesises one sound from its recipe into Ogg Vorbis.
#   cmake -DSRC=a.sox -DOUT=a.ogg -DWORK=<scratch folder> -DSOX=sox -P sox.cmake
# A recipe is a list of sox runs, one per line, written as the arguments
# after "sox" ("#" at the start of a line begins a comment, a line ending in
# "\" goes on on the next). %TMP% is a scratch folder of this recipe, %OUT%
# the sound to make; the last run must write %OUT%.

cmake_minimum_required(VERSION 3.25)
file(STRINGS ${SRC} _lines)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
get_filename_component(_out_dir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${_out_dir})
set(_partial ${WORK}/out.ogg)

set(_runs "")
set(_run "")
foreach(_l ${_lines})
  if(_l MATCHES "^[ \t]*#" OR (_l MATCHES "^[ \t]*$" AND _run STREQUAL ""))
    continue()
  endif()
  if(_l MATCHES "^(.*)\\\\[ \t]*$")
    string(APPEND _run " ${CMAKE_MATCH_1}")
    continue()
  endif()
  string(APPEND _run " ${_l}")
  list(APPEND _runs "${_run}")
  set(_run "")
endforeach()
if(NOT _run STREQUAL "")
  list(APPEND _runs "${_run}")
endif()
if(NOT _runs)
  message(FATAL_ERROR "${SRC}: an empty recipe")
endif()

set(_wrote_out FALSE)
foreach(_r ${_runs})
  if(_r MATCHES "%OUT%")
    set(_wrote_out TRUE)
  endif()
  string(REPLACE "%TMP%" "${WORK}" _r "${_r}")
  string(REPLACE "%OUT%" "${_partial}" _r "${_r}")
  separate_arguments(_args UNIX_COMMAND "${_r}")
  execute_process(COMMAND ${SOX} ${_args} RESULT_VARIABLE _rc ERROR_VARIABLE _err
                  WORKING_DIRECTORY ${WORK})
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${SRC}: sox${_r}\n  failed: ${_err}")
  endif()
endforeach()
if(NOT _wrote_out OR NOT EXISTS ${_partial})
  message(FATAL_ERROR "${SRC}: no run writes %OUT%")
endif()
# Moved into place only when whole, so a failed recipe leaves no sound.
file(RENAME ${_partial} ${OUT})
