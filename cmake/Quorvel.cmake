# Helpers shared by the subsystem folders.

set(QV_RESOURCES_BUILD_DIR "${CMAKE_BINARY_DIR}/share/quorvel")

# Under Ninja the moc step reruns only when a file it already knows changes; a file that joins a
# glob would go unnoticed. Dropping the step's output when the source list changes runs it again.
function(qv_rerun_moc_when_sources_change target sources)
  set(source_list "${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt")
  set(previous_sources "")
  if(EXISTS "${source_list}")
    file(READ "${source_list}" previous_sources)
  endif()
  if(NOT previous_sources STREQUAL "${sources}")
    file(WRITE "${source_list}" "${sources}")
    file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp")
  endif()
endfunction()

# qv_add_library(<folder> [EXCLUDE <regex>] [LINKS <targets>...])
# Makes the static library qv_<folder> from every .cpp below the folder, leaving out tests/ and the
# paths EXCLUDE matches (a subfolder that makes a library of its own).
function(qv_add_library folder)
  cmake_parse_arguments(ARG "" "EXCLUDE" "LINKS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  list(FILTER sources EXCLUDE REGEX "/tests/")
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  set(target qv_${folder})
  list(FILTER sources INCLUDE REGEX "\\.(cpp|h)$")
  set(cpp_sources ${sources})
  list(FILTER cpp_sources INCLUDE REGEX "\\.cpp$")
  if(NOT cpp_sources)
    # A folder whose code has not arrived yet: its dependants still link.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}")
    if(ARG_LINKS)
      target_link_libraries(${target} INTERFACE ${ARG_LINKS})
    endif()
    return()
  endif()
  add_library(${target} STATIC ${sources})
  qv_rerun_moc_when_sources_change(${target} "${sources}")
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  # Without cold clones ("f [clone .cold]", a local symbol), the throwing path of a function stays in
  # the function, so that crash-report stacks name it. Only GCC splits functions this way.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -fno-reorder-blocks-and-partition)
  endif()
  target_compile_definitions(${target} PUBLIC QT_NO_KEYWORDS QT_USE_QSTRINGBUILDER)
  if(ARG_LINKS)
    target_link_libraries(${target} PUBLIC ${ARG_LINKS})
  endif()
endfunction()

# qv_sanitizer_options(<target>)
# Compiles the options a sanitizer build's tests run with into the test program, or into a program the
# tests start (empty without sanitizers), so that they hold however the program is started. A finding
# fails its test. Tests fork through QProcess after threads have started, which the thread sanitizer
# allows only with die_after_fork=0. The sized-delete check is off: the Chromium inside Qt WebEngine
# frees objects through a base of another size, and that check cannot be suppressed for one library
# (-Wall's -Wdelete-non-virtual-dtor covers our own code).
function(qv_sanitizer_options target)
  if(QV_SANITIZE STREQUAL "address")
    target_sources(${target} PRIVATE "${PROJECT_SOURCE_DIR}/testsupport/sanitizer_options.cpp")
    target_compile_definitions(${target} PRIVATE
      QV_ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:new_delete_type_mismatch=0"
      QV_UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
      QV_LSAN_OPTIONS="suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp")
  elseif(QV_SANITIZE STREQUAL "thread")
    target_sources(${target} PRIVATE "${PROJECT_SOURCE_DIR}/testsupport/sanitizer_options.cpp")
    target_compile_definitions(${target} PRIVATE
      QV_TSAN_OPTIONS="die_after_fork=0:halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan.supp")
  endif()
endfunction()

# qv_test_compile_options(<target>)
# A test program's own files are compiled unoptimised with line tables only: they call into the
# optimised libraries, and this halves their compile time. Benchmarks keep the build's flags.
function(qv_test_compile_options target)
  target_compile_options(${target} PRIVATE -O0 -g1)
endfunction()

# The time limits of tests, in seconds: a test that hangs fails by its own name after this long instead
# of holding CI until the run's limit. A unit test that needs more is doing work a benchmark should do.
set(QV_UNIT_TEST_TIMEOUT 120)
set(QV_E2E_TEST_TIMEOUT 300)

# qv_discover_tests(<target> [TIMEOUT <seconds>])
# Registers the tests of a GoogleTest program with CTest, with the sanitizer options of the build and
# a time limit per test (QV_UNIT_TEST_TIMEOUT unless given).
# The environment tests need is set by the test program itself (testsupport/test_main.cpp).
function(qv_discover_tests target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT ${QV_UNIT_TEST_TIMEOUT})
  endif()
  qv_sanitizer_options(${target})
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()

# qv_add_tests(<folder> [EXCLUDE <regex>] [LINKS <targets>...])
# Makes qv_<folder>_tests from tests/*_test.cpp and registers each test with CTest.
function(qv_add_tests folder)
  if(NOT QV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "EXCLUDE" "LINKS" ${ARGN})
  # Tests of the folder and of its subfolders (platform/text/tests, ...) form one program.
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*/tests/*.cpp"
                                              "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  list(REMOVE_DUPLICATES sources)
  list(FILTER sources EXCLUDE REGEX "/tests/(data|programs)/")
  # A subfolder that makes a library of its own has a test program of its own.
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(NOT sources)
    return()
  endif()
  set(target qv_${folder}_tests)
  add_executable(${target} ${sources})
  qv_rerun_moc_when_sources_change(${target} "${sources}")
  target_link_libraries(${target} PRIVATE qv_${folder} ${ARG_LINKS} qv_testmain GTest::gmock)
  qv_test_compile_options(${target})
  # Tests read the build's copy of resources/ (QV_RESOURCES_DIR, set by the test main).
  if(TARGET qv_resources)
    add_dependencies(${target} qv_resources)
  endif()
  target_compile_definitions(${target} PRIVATE
    QV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    QV_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  qv_discover_tests(${target})
endfunction()

# qv_check_headers(<folder> [EXCLUDE <regex>] [LINKS <targets>...])
# Compiles every header of the folder alone (and twice, for the include guard) as part of the build, so
# that no header leans on what its includers happened to include before it.
function(qv_check_headers folder)
  cmake_parse_arguments(ARG "" "EXCLUDE" "LINKS" ${ARGN})
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  list(FILTER headers EXCLUDE REGEX "/tests/")
  if(ARG_EXCLUDE)
    list(FILTER headers EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(NOT headers)
    return()
  endif()
  set(sources)
  foreach(header IN LISTS headers)
    file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${header}")
    string(MAKE_C_IDENTIFIER "${relative}" name)
    set(source "${CMAKE_CURRENT_BINARY_DIR}/header_check/${name}.cpp")
    file(CONFIGURE OUTPUT "${source}" CONTENT "#include \"${relative}\"\n#include \"${relative}\"\n")
    list(APPEND sources "${source}")
  endforeach()
  set(target qv_${folder}_header_check)
  add_library(${target} OBJECT ${sources})
  target_link_libraries(${target} PRIVATE qv_${folder} ${ARG_LINKS})
  set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  # Only whether each header compiles alone matters: no code worth optimising, no debug information.
  target_compile_options(${target} PRIVATE -O0 -g0)
endfunction()

# qv_link_module_needs(<target> <module>)
# The module is linked from the few objects that need its heavy libraries and takes every other function
# from the program that loads it. Links the program so that it holds each of them, whether or not its own
# code calls it (an archive member is linked only when called), and relinks it when the list changes.
function(qv_link_module_needs target module)
  set(file "${CMAKE_BINARY_DIR}/module_needs/${module}.needs")
  if(NOT TARGET ${module}_needs)
    add_custom_command(OUTPUT "${file}.stamp" BYPRODUCTS "${file}"
      COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DMODULE=$<TARGET_FILE:${module}> -DOUTPUT=${file}
              -P "${PROJECT_SOURCE_DIR}/cmake/ModuleNeeds.cmake"
      COMMAND ${CMAKE_COMMAND} -E touch "${file}.stamp"
      DEPENDS ${module} "${PROJECT_SOURCE_DIR}/cmake/ModuleNeeds.cmake"
      COMMENT "Listing what ${module} takes from the program")
    add_custom_target(${module}_needs DEPENDS "${file}.stamp")
  endif()
  add_dependencies(${target} ${module}_needs)
  # A response file of driver options: the GCC and Clang drivers both read it themselves.
  target_link_options(${target} PRIVATE "@${file}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${file}")
endfunction()
