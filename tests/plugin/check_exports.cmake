# Fails unless the library's defined dynamic symbols are exactly EXPECTED (a sorted list).
execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
# nm prints "address type name"; keep the names.
set(exported "")
string(REPLACE "\n" ";" rows "${symbols}")
foreach(row ${rows})
  if(row MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.+)$")
    list(APPEND exported ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT exported)
if(NOT "${exported}" STREQUAL "${EXPECTED}")
  message(FATAL_ERROR "exports are '${exported}', expected '${EXPECTED}'")
endif()
message(STATUS "exports: ${exported}")
