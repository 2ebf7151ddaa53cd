# Small helpers shared by the folders' CMakeLists.

# Adds each listed folder that has a CMakeLists.txt.
function(tessaly_add_subdirectories)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# tessaly_add_test(NAME name SOURCES ... LIBS ... [GL] [SERIAL] [WORKDIR dir] [LABELS ...])
# A GoogleTest program registered with CTest. GL tests need a display (Xvfb in CI)
# and are labelled "gl"; the rest are labelled "unit" and run in the sanitizer build.
# SERIAL tests run alone: a fullscreen window loses its device when another test's
# window takes the focus.
function(tessaly_add_test)
  cmake_parse_arguments(T "GL;SERIAL" "NAME;WORKDIR" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_WORKDIR)
    set(T_WORKDIR ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(TESSALY_UNIT_ONLY AND T_GL)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # The test programs themselves are built for a quick build: the test framework's templates
  # cost twice as much at -O2 with full debug information, and what the tests exercise is
  # the libraries, which keep their build type's flags. Line tables stay for backtraces.
  target_compile_options(${T_NAME} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1 -g1>)
  set(labels ${T_LABELS})
  if(T_GL)
    list(APPEND labels gl)
  else()
    list(APPEND labels unit)
  endif()
  set(serial FALSE)
  if(T_SERIAL)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${T_WORKDIR}
    PROPERTIES LABELS "${labels}" ENVIRONMENT "TESSALY_SOURCE_DIR=${CMAKE_SOURCE_DIR}" RUN_SERIAL ${serial})
endfunction()
