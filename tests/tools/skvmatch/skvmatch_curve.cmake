# The shipped campaign's ends of its difficulty curve, where they play
# quickly: a newcomer wins most games of the first lot and a seasoned
# player at least half, and a newcomer wins few of the last lot. The whole
# table (skvmatch city --all) takes minutes and is not run here.
function(wins var city lot kind games)
  execute_process(COMMAND ${SKVMATCH} city --city ${city} --lot ${lot} --player ${kind} --games ${games} --seed 1 --jobs 4
                          --log ${OUT}/log-${city}-${lot}-${kind}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "black_wins=([0-9]+) draws=[0-9]+ hung=0\n$")
    message(FATAL_ERROR "skvmatch city ${city} lot ${lot} ${kind} failed (${rc}):\n${out}")
  endif()
  set(${var} ${CMAKE_MATCH_1} PARENT_SCOPE)
  message(STATUS "city ${city} lot ${lot}: the ${kind} won ${CMAKE_MATCH_1} of ${games}")
endfunction()

file(REMOVE_RECURSE ${OUT})
# (city lot kind games least most) in wins of the player's side.
set(cases
    "0 0 newcomer 20 12 20"
    "0 0 seasoned 20 10 20"
    "5 4 newcomer 10 0 2")
foreach(case IN LISTS cases)
  separate_arguments(case)
  list(GET case 0 city)
  list(GET case 1 lot)
  list(GET case 2 kind)
  list(GET case 3 games)
  list(GET case 4 least)
  list(GET case 5 most)
  wins(won ${city} ${lot} ${kind} ${games})
  if(won LESS least OR won GREATER most)
    message(FATAL_ERROR "city ${city} lot ${lot}: the ${kind} won ${won} of ${games}, not ${least} to ${most}")
  endif()
endforeach()
