# One static library per source folder; `app` links them into one shared library. Sources are
# the folder's .cpp files, so adding a file needs no CMake change.
# zumb_library(NAME [VIEWS] [SUBDIRS dir...] DEPS ...) — VIEWS libraries are left out of sanitizer
# builds. SUBDIRS are sub-folders whose files belong to this library (a feature's part of this
# tier, such as model/qor/). DEPS name exactly the project libraries that the sources include;
# tools/check_tiers.py holds them to cmake/library_tiers.txt.
set_property(GLOBAL PROPERTY ZUMB_LIBRARIES "")
set_property(GLOBAL PROPERTY ZUMB_VIEW_LIBRARIES "")

function(zumb_library name)
  cmake_parse_arguments(ARG "VIEWS" "" "SOURCES;SUBDIRS;DEPS" ${ARGN})
  if(ARG_VIEWS AND ZUMB_SANITIZE)
    return()
  endif()
  set(sources "")
  set(headers "")
  foreach(dir . ${ARG_SUBDIRS})
    file(GLOB dir_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    file(GLOB dir_headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
    list(APPEND sources ${dir_sources})
    list(APPEND headers ${dir_headers})
  endforeach()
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
  if(ARG_VIEWS)
    set_property(GLOBAL APPEND PROPERTY ZUMB_VIEW_LIBRARIES ${name})
  endif()
endfunction()

# zumb_tests(NAME [VIEWS] [SUBDIRS dir...] DEPS ...) — one test executable per library, from the
# *_test.cpp files of its folder (and of the sub-folders that mirror the library's SUBDIRS) and
# any helpers beside them.
function(zumb_tests name)
  cmake_parse_arguments(ARG "VIEWS" "" "SOURCES;SUBDIRS;DEPS" ${ARGN})
  if(ARG_VIEWS AND ZUMB_SANITIZE)
    return()
  endif()
  set(sources "")
  foreach(dir . ${ARG_SUBDIRS})
    file(GLOB dir_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
    list(APPEND sources ${dir_sources})
  endforeach()
  add_executable(${name} ${sources} ${ARG_SOURCES})
  if(ARG_VIEWS)
    # View tests read the shipped fonts, icons and pictures beside the program, as the app does.
    add_dependencies(${name} zumb_assets)
    target_link_libraries(${name} PRIVATE zumb_test_main_gui ${ARG_DEPS})
  else()
    target_link_libraries(${name} PRIVATE zumb_test_main ${ARG_DEPS})
  endif()
  target_compile_definitions(${name} PRIVATE ZUMB_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ZUMB_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
