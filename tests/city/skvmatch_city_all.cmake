# Plays every lot of every city twice with one seed, both runs at once, and
# checks that no match hung and that the two runs printed the same games.
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND sh -c "\"$0\" city --all --seed 11 --log \"$1/log-a\" > \"$1/all-a.txt\" & \
\"$0\" city --all --seed 11 --log \"$1/log-b\" > \"$1/all-b.txt\"; rb=$?; wait $!; ra=$?; exit $((ra | rb))"
                        ${SKVMATCH} ${OUT}
                RESULT_VARIABLE rc)
file(READ ${OUT}/all-a.txt out_a)
file(READ ${OUT}/all-b.txt out_b)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "skvmatch city --all failed (${rc}):\n${out_a}")
endif()
if(NOT out_a STREQUAL out_b)
  message(FATAL_ERROR "the same seed gave different games:\n${out_a}\n---\n${out_b}")
endif()
string(REGEX MATCHALL "game [0-9]+: city=[0-9]+ lot=[0-9]+ (red|black|draw) turns=[0-9]+ black=[0-9]+ red=[0-9]+"
       lines "${out_a}")
list(LENGTH lines n)
if(n LESS 30)
  message(FATAL_ERROR "expected a game line for each of the 30 lots, got ${n}:\n${out_a}")
endif()
if(NOT out_a MATCHES "red_wins=[0-9]+ black_wins=[0-9]+ draws=[0-9]+ hung=0\n$")
  message(FATAL_ERROR "no closing count line with hung=0:\n${out_a}")
endif()
message(STATUS "${out_a}")
