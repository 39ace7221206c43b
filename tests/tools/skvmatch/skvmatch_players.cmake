# The player kinds of the city matches: both exist and play other games
# than each other; an unknown kind is refused; a seed gives the same games
# whatever the number of processes they are played in, and another seed
# other games.
function(run name)
  execute_process(COMMAND ${SKVMATCH} city --city 0 --lot 0 ${ARGN} --log ${OUT}/log-${name}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "skvmatch city ${ARGN} failed (${rc}):\n${out}")
  endif()
  if(NOT out MATCHES "red_wins=[0-9]+ black_wins=[0-9]+ draws=[0-9]+ hung=0\n$")
    message(FATAL_ERROR "skvmatch city ${ARGN}: no closing count line with hung=0:\n${out}")
  endif()
  string(REGEX MATCHALL "game [0-9]+: city=0 lot=0 (red|black|draw) turns=[0-9]+ black=[0-9]+ red=[0-9]+" lines
         "${out}")
  list(LENGTH lines n)
  if(NOT n EQUAL 6)
    message(FATAL_ERROR "skvmatch city ${ARGN}: expected 6 game lines, got ${n}:\n${out}")
  endif()
  set(${name} "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${OUT})
run(new_one --player newcomer --games 6 --seed 9 --jobs 1)
run(new_four --player newcomer --games 6 --seed 9 --jobs 4)
run(new_other --player newcomer --games 6 --seed 10 --jobs 4)
run(seasoned --player seasoned --games 6 --seed 9 --jobs 4)
if(NOT new_one STREQUAL new_four)
  message(FATAL_ERROR "one process and four gave other games:\n${new_one}\n---\n${new_four}")
endif()
if(new_one STREQUAL new_other)
  message(FATAL_ERROR "another seed gave the very same games:\n${new_one}")
endif()
if(new_one STREQUAL seasoned)
  message(FATAL_ERROR "the newcomer and the seasoned player played the very same games:\n${new_one}")
endif()
execute_process(COMMAND ${SKVMATCH} city --city 0 --lot 0 --player expert --log ${OUT}/log-bad
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(rc EQUAL 0 OR NOT err MATCHES "newcomer\\|seasoned")
  message(FATAL_ERROR "an unknown player kind was not refused (${rc}):\n${out}${err}")
endif()
