# cmake -DNM=<nm> -DMODULE=<module.so> -DOUTPUT=<file> -P ModuleNeeds.cmake
# Lists the program's own functions a module takes from the program that loads it, as linker options
# (-Wl,--undefined=<symbol>, which the GCC and Clang drivers alike hand to the linker), so that a program
# linked with them holds each of them even when nothing else in it calls one. The file is rewritten only when the list changes, so that the program relinks only then.
execute_process(COMMAND "${NM}" -D --undefined-only --format=just-symbols "${MODULE}"
                OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${MODULE}")
endif()
string(REPLACE "\n" ";" symbols "${symbols}")
set(options "")
foreach(symbol IN LISTS symbols)
  # The program's own symbols are those of namespace qv (mangled "2qv").
  if(symbol MATCHES "^_Z.*2qv")
    string(APPEND options "-Wl,--undefined=${symbol}\n")
  endif()
endforeach()
set(previous "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
endif()
if(NOT previous STREQUAL options)
  file(WRITE "${OUTPUT}" "${options}")
endif()
