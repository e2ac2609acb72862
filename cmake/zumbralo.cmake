# One static library per source folder; `app` links them into one shared library.
# zumb_library(NAME SOURCES ... DEPS ... [VIEWS]) — VIEWS libraries are left out of sanitizer builds.
set_property(GLOBAL PROPERTY ZUMB_LIBRARIES "")

function(zumb_library name)
  cmake_parse_arguments(ARG "VIEWS" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_VIEWS AND ZUMB_SANITIZE)
    return()
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY ZUMB_LIBRARIES ${name})
endfunction()

# zumb_tests(NAME SOURCES ... DEPS ... [VIEWS]) — one test executable per library folder.
function(zumb_tests name)
  cmake_parse_arguments(ARG "VIEWS" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_VIEWS AND ZUMB_SANITIZE)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_VIEWS)
    target_link_libraries(${name} PRIVATE zumb_test_main_gui ${ARG_DEPS})
  else()
    target_link_libraries(${name} PRIVATE zumb_test_main ${ARG_DEPS})
  endif()
  target_compile_definitions(${name} PRIVATE ZUMB_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ZUMB_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
