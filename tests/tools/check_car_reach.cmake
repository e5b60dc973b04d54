# The car reach measurement (tools/measure_car_reach.cpp) run for a few race
# seconds on the flat track at the game's normal frame: it ends with 0, and
# the LAN judge it feeds took every honest state of both ways of sending with
# the resets known (its summary's judge.<way>.known.refused are 0), and the
# summary has the refused stretches and the sending figures. The
# published figures come from long runs by hand (docs/conventions.md, "The LAN
# judge's margins"); this keeps the tool running.
#
#   cmake -DTOOL=<measure_car_reach> -DDATA=<data folder> -DSUMMARY=<file> -P check_car_reach.cmake
file(REMOVE "${SUMMARY}")
execute_process(COMMAND "${TOOL}" "${DATA}" Teststrecke 1/60 5 - 1 --summary "${SUMMARY}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "measure_car_reach ended with ${result}:\n${output}")
endif()
file(STRINGS "${SUMMARY}" lines)
foreach(way game tenth)
  set(judged "")
  set(refused "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^judge\\.${way}\\.known\\.judged=([0-9]+)$")
      set(judged ${CMAKE_MATCH_1})
    elseif(line MATCHES "^judge\\.${way}\\.known\\.refused=([0-9]+)$")
      set(refused ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(judged STREQUAL "" OR judged LESS 100)
    message(FATAL_ERROR "the judge (${way}) judged too few states: '${judged}'\n${output}")
  endif()
  if(NOT refused STREQUAL "0")
    message(FATAL_ERROR "the judge (${way}) refused ${refused} honest states:\n${output}")
  endif()
  foreach(key judge.${way}.known.refused_stretch_longest.n judge.${way}.unknown.refused_stretch_longest.n
              judge.${way}.unknown.reset_refused_longest.n judge.${way}.unknown.reset_refused_mean.n
              ${way}.states_per_second ${way}.state_gap ${way}.frame_states)
    string(REPLACE "." "\\." pattern "${key}")
    if(NOT lines MATCHES "(^|;)${pattern}=[0-9.]+(;|$)")
      message(FATAL_ERROR "the summary has no ${key}:\n${output}")
    endif()
  endforeach()
  message(STATUS "${way}: ${judged} states judged, none refused")
endforeach()
