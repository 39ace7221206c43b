# Plays every lot of every city once with one seed and checks that no match
# hung; then plays one lot alone on the same seed and checks that it gives
# the same game as it did inside the whole run.
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${SKVMATCH} city --all --games 1 --seed 11 --log ${OUT}/log-all
                OUTPUT_VARIABLE out_all RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "skvmatch city --all failed (${rc}):\n${out_all}")
endif()
string(REGEX MATCHALL "game [0-9]+: city=[0-9]+ lot=[0-9]+ (red|black|draw) turns=[0-9]+ black=[0-9]+ red=[0-9]+"
       lines "${out_all}")
list(LENGTH lines n)
if(n LESS 30)
  message(FATAL_ERROR "expected a game line for each of the 30 lots, got ${n}:\n${out_all}")
endif()
# Every animation called the match back itself: none timed out.
if(NOT out_all MATCHES "\ncallback_timeouts=0\n")
  message(FATAL_ERROR "an animation did not call the match back:\n${out_all}")
endif()
if(NOT out_all MATCHES "red_wins=[0-9]+ black_wins=[0-9]+ draws=[0-9]+ hung=0\n$")
  message(FATAL_ERROR "no closing count line with hung=0:\n${out_all}")
endif()
execute_process(COMMAND ${SKVMATCH} city --city 2 --lot 3 --seed 11 --log ${OUT}/log-one
                OUTPUT_VARIABLE out_one RESULT_VARIABLE rc)
string(REGEX MATCH "city=2 lot=3 [^\n]*" alone "${out_one}")
string(REGEX MATCH "city=2 lot=3 [^\n]*" within "${out_all}")
if(NOT rc EQUAL 0 OR alone STREQUAL "" OR NOT alone STREQUAL within)
  message(FATAL_ERROR "the same seed gave another game: alone '${alone}', in the whole run '${within}'")
endif()
message(STATUS "${out_all}")
