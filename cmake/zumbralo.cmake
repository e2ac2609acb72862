# One static library per source folder; `app` links them into one shared library. Sources are
# the folder's .cpp files, so adding a file needs no CMake change.
# zumb_library(NAME [VIEWS] DEPS ...) — VIEWS libraries are left out of sanitizer builds.
set_property(GLOBAL PROPERTY ZUMB_LIBRARIES "")

function(zumb_library name)
  cmake_parse_arguments(ARG "VIEWS" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_VIEWS AND ZUMB_SANITIZE)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(sources OR ARG_SOURCES)
    add_library(${name} STATIC ${sources} ${headers} ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    # A folder of headers only (or not written yet).
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY ZUMB_LIBRARIES ${name})
endfunction()

# zumb_tests(NAME [VIEWS] DEPS ...) — one test executable per folder, from its *_test.cpp files
# and any helpers beside them.
function(zumb_tests name)
  cmake_parse_arguments(ARG "VIEWS" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_VIEWS AND ZUMB_SANITIZE)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_executable(${name} ${sources} ${ARG_SOURCES})
  if(ARG_VIEWS)
    target_link_libraries(${name} PRIVATE zumb_test_main_gui ${ARG_DEPS})
  else()
    target_link_libraries(${name} PRIVATE zumb_test_main ${ARG_DEPS})
  endif()
  target_compile_definitions(${name} PRIVATE ZUMB_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ZUMB_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
