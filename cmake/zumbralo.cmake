# One static library per source folder; `app` links them into one shared library. Sources are
# the folder's .cpp files, so adding a file needs no CMake change.
# zumb_library(NAME [VIEWS] [SUBDIRS dir...] DEPS ...) — VIEWS libraries are left out of sanitizer
# builds. SUBDIRS are sub-folders whose files belong to this library (a feature's part of this
# tier, such as model/qor/). DEPS name exactly the project libraries that the sources include;
# tools/check_tiers.py holds them to cmake/library_tiers.txt.
set_property(GLOBAL PROPERTY ZUMB_LIBRARIES "")
set_property(GLOBAL PROPERTY ZUMB_VIEW_LIBRARIES "")

# The precompiled headers (ZUMB_PCH): the headers nearly every unit includes, whose parsing took
# most of a small unit's compile time (docs/architecture.md, "Build cost"). Project headers
# belong here only when they are stable and include-heavy themselves.
set(ZUMB_PCH_STD
  <algorithm> <array> <chrono> <cmath> <coroutine> <cstdint> <deque> <exception> <functional>
  <map> <memory> <optional> <set> <sstream> <stdexcept> <string> <string_view> <unordered_map>
  <utility> <variant> <vector>)
set(ZUMB_PCH_QT_CORE ${ZUMB_PCH_STD} <QByteArray> <QObject> <QString> <QCoroTask>)
set(ZUMB_PCH_CORE ${ZUMB_PCH_QT_CORE} <nlohmann/json.hpp>
  ${PROJECT_SOURCE_DIR}/zumbralo/runtime/provider.h ${PROJECT_SOURCE_DIR}/zumbralo/runtime/clock.h)
set(ZUMB_PCH_VIEWS ${ZUMB_PCH_CORE}
  <QApplication> <QColor> <QEvent> <QFontMetricsF> <QHBoxLayout> <QMouseEvent> <QPainter>
  <QPainterPath> <QPointer> <QTimer> <QVBoxLayout> <QWidget>)
set(ZUMB_PCH_GTEST <gmock/gmock.h> <gtest/gtest.h>)
set(ZUMB_PCH_PLAIN_TESTS ${ZUMB_PCH_STD} ${ZUMB_PCH_GTEST})
set(ZUMB_PCH_TESTS ${ZUMB_PCH_CORE} ${ZUMB_PCH_GTEST})
set(ZUMB_PCH_VIEW_TESTS ${ZUMB_PCH_VIEWS} ${ZUMB_PCH_GTEST})
set(ZUMB_PCH_DEPS_CORE Qt6::Core QCoro6::Core nlohmann_json::nlohmann_json)
set(ZUMB_PCH_DEPS_VIEWS ${ZUMB_PCH_DEPS_CORE} Qt6::Widgets)
set(ZUMB_PCH_DEPS_PLAIN_TESTS GTest::gtest GTest::gmock)
set(ZUMB_PCH_DEPS_TESTS ${ZUMB_PCH_DEPS_CORE} GTest::gtest GTest::gmock)
set(ZUMB_PCH_DEPS_VIEW_TESTS ${ZUMB_PCH_DEPS_VIEWS} GTest::gtest GTest::gmock)

# zumb_precompile(TARGET KIND) — TARGET reuses the precompiled header of KIND (CORE, VIEWS,
# PLAIN_TESTS, TESTS or VIEW_TESTS), compiled once by a target of its own that links only the
# header's dependencies. GCC accepts a precompiled header only where every macro it was compiled
# with is defined alike, so the header carries the fewest macros, those of its dependencies; a
# unit whose flags do not fit is a -Winvalid-pch warning and a slower build, never a different
# one.
function(zumb_precompile target kind)
  if(NOT ZUMB_PCH)
    return()
  endif()
  string(TOLOWER zumb_pch_${kind} donor)
  if(NOT TARGET ${donor})
    set(empty ${CMAKE_BINARY_DIR}/zumb_pch_empty.cpp)
    if(NOT EXISTS ${empty})
      file(WRITE ${empty} "// The unit that carries a shared precompiled header.\n")
    endif()
    add_library(${donor} OBJECT ${empty})
    target_include_directories(${donor} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${donor} PRIVATE ${ZUMB_PCH_DEPS_${kind}})
    target_precompile_headers(${donor} PRIVATE ${ZUMB_PCH_${kind}})
    set_target_properties(${donor} PROPERTIES AUTOMOC OFF)
  endif()
  target_precompile_headers(${target} REUSE_FROM ${donor})
  set_property(TARGET ${target} PROPERTY ZUMB_PCH_KIND ${kind})
  zumb_moc_without_pch(${target})
endfunction()

# The moc's unit of a target holds nothing where no class of it has Q_OBJECT: loading the
# precompiled header would be its whole cost.
function(zumb_moc_without_pch target)
  get_target_property(bindir ${target} BINARY_DIR)
  set_source_files_properties(${bindir}/${target}_autogen/mocs_compilation.cpp
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# zumb_unity(TARGET) — with ZUMB_UNITY, TARGET compiles its units in batches of
# ZUMB_UNITY_BATCH_SIZE, in file-name order, each batch with the target's precompiled header (the
# moc's unit stays apart). A unit that does not compile beside another of its batch (a helper,
# constant or alias of its own that the other defines too) is listed here and compiled alone,
# with the name and the unit it meets; sources are not changed for the batches. The list holds
# for a batch size of 8: a new unit, or another size, may meet other names.
set(ZUMB_UNITY_ALONE
  tests/device/edit_coalescer_test.cpp           # Outcome, as ble_midi_transport_test.cpp
  zumbralo/qor/demo/mock_qor_pedal_tempo.cpp     # kModifiedDelay, as mock_qor_pedal_scenes.cpp
  tests/device/link_stats_test.cpp               # packetOf(), as inbound_message_test.cpp
  tests/model/nam_record_compare_test.cpp        # kNaN, as nam_blocks_test.cpp
  tests/model/nam_records_test.cpp               # kNaN, as nam_blocks_test.cpp
  tests/model/qor_preset_record_test.cpp         # errorOf(), as prst_file_test.cpp
  tests/nam_a2r_converter/kernel_test.cpp        # kCuts, as calibration_test.cpp
  tests/qor/demo/demo_preset_engine_test.cpp     # its testing:: (GoogleTest's) meets zumbralo::testing
  tests/qor/demo/mock_qor_pedal_midi_test.cpp    # kAck, as mock_qor_pedal_scenes_test.cpp
  tests/qor/demo/mock_qor_pedal_stored_test.cpp  # kAck, as mock_qor_pedal_scenes_test.cpp
  tests/qor/demo/mock_qor_pedal_tempo_test.cpp   # kAck, as mock_qor_pedal_scenes_test.cpp
  tests/qor/demo/mock_qor_pedal_test.cpp         # kAck, as mock_qor_pedal_scenes_test.cpp
  tests/qor/midi/qor_midi_labels_test.cpp        # row(), as qor_midi_custom_test.cpp
  tests/qor/midi/qor_pedal_assign_test.cpp       # errorOf(), as qor_midi_monitor_test.cpp
  tests/qor/qor_launch_params_test.cpp           # its testing:: (GoogleTest's) meets zumbralo::testing
  tests/qor/qor_ops_test.cpp                     # using testing::cat, as qor_geq_test.cpp's cat()
  tests/qor/qor_preset_order_test.cpp            # errorOf(), as qor_geq_test.cpp
  tests/qor/qor_whats_new_test.cpp               # kFeed, as qor_update_advice_test.cpp
  tests/qor/qor_windows_feed_test.cpp            # kFeed, as qor_update_advice_test.cpp
  tests/state/preset_files_test.cpp              # Names, as names_refresh_test.cpp
  tests/state/preset_save_test.cpp               # Names, as names_refresh_test.cpp
  tests/state/nam/nam_gone_test.cpp              # modelNamed(), as nam_store_test.cpp
  tests/state/nam/nam_upload_soak_test.cpp       # hangLimit, as qor/qor_write_soak_test.cpp
  tests/state/qor/qor_controller_gone_test.cpp   # eqAssets(), as qor_controller_geq_test.cpp
  tests/state/qor/qor_controller_tempo_test.cpp  # PrintTo(QorOpResult), as order_and_geq_pedal.h
  tests/state/qor/qor_scene_rules_test.cpp       # its testing:: (GoogleTest's) meets zumbralo::testing
  tests/state/qor/qor_midi_state_test.cpp        # cc(), as qor_midi_custom_state_test.cpp
  zumbralo/state/qor/qor_pedals.cpp             # watchInfo(), as qor_midi_settings.cpp
  zumbralo/state/qor/qor_midi_custom_state.cpp  # watchInfo(), as qor_midi_settings.cpp
  zumbralo/device/device_service.cpp             # closedError(), as ble_midi_transport.cpp
  zumbralo/device/device_service_uploads.cpp     # closedError(), as ble_midi_transport.cpp
  zumbralo/device/link_health.cpp                # ms(), as ble_midi_transport.cpp
  zumbralo/device/paced_usb_transport.cpp        # closedError(), as ble_midi_transport.cpp
  zumbralo/device/usb_midi_transport.cpp         # closedError(), as ble_midi_transport.cpp
  zumbralo/model/device_capabilities.cpp         # kAsset, as command_library.cpp
  zumbralo/model/state_dump_decoders.cpp         # kBlockChars, as name_dumps.cpp
  zumbralo/nam/nam_backup_reads.cpp              # u32At(), as nam_store_ops.cpp
  zumbralo/model/nam_records.cpp                 # trimBlanks(), as nam_record_compare.cpp
  zumbralo/model/preset_json.cpp                 # Json, as nam_support.cpp
  zumbralo/model/qor_preset_record.cpp           # u32At(), putU32(), as nam_store_messages.cpp
  zumbralo/model/qor/qor_frame_choice.cpp        # kFx2, kDly, as qor_fx_frames.cpp
  zumbralo/model/qor/qor_fx_frames.cpp           # kFx2, as qor_frame_choice.cpp
  zumbralo/model/qor/qor_fx_models.cpp           # readParam(), as qor_eq_models.cpp
  zumbralo/model/qor/qor_pickable.cpp            # kDly, as qor_fx_frames.cpp
  zumbralo/model/qor/qor_tempo_sync.cpp          # kFx2, as qor_fx_frames.cpp
  zumbralo/protocol/clone_profile.cpp            # putU32(), as qor_slot_protocol.cpp
  zumbralo/qor/demo/mock_qor_pedal_reads.cpp     # kNoInfoLongNameMax, as mock_qor_pedal.cpp
  zumbralo/qor/qor_scenes.cpp                    # kCapsScenes, as qor_readouts.cpp
  zumbralo/qor/qor_setting.cpp                   # kCapsScenes, as qor_readouts.cpp
  zumbralo/qor/qor_tuner.cpp                     # kReplyBytes, as qor_preset_order.cpp
  zumbralo/qor/qor_upload_resync.cpp             # inQuotes(), as qor_slot_ops.cpp
  zumbralo/state/clone_slot_upload.cpp           # setStatus(), as preset_files.cpp
  zumbralo/state/ir_slot_upload.cpp              # setStatus(), as preset_files.cpp
  zumbralo/state/nam/nam_mode.cpp                # infoOf(), as qor_stomp_state.cpp
  zumbralo/state/preset_load.cpp                 # setStatus(), as preset_files.cpp
  zumbralo/state/qor/qor_controller_geq.cpp      # kGlobalEqCap, as qor_controller.cpp
  zumbralo/state/qor/qor_controller_info.cpp     # infoSection(), as qor_controller.cpp
  zumbralo/state/qor/qor_scenes.cpp              # kAmp, as qor_scene_rules.cpp
  zumbralo/state/qor/qor_scenes_json.cpp         # kClone, as qor_scene_rules.cpp
  zumbralo/t3k/t3k_attribution.cpp               # memberOf(), as t3k_models.cpp
  zumbralo/t3k/t3k_service.cpp                   # fail(), as t3k_client.cpp; kResumeKey, as t3k_tokens.cpp
  zumbralo/theme/screen_theme.cpp                # c(), as pedal_colourway.cpp
)
function(zumb_unity target)
  if(NOT ZUMB_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES
    UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZUMB_UNITY_BATCH_SIZE})
  # A unit's types in an anonymous namespace now sit in a file its batch includes, which GCC
  # warns of, though each is still used by its own unit only.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  get_target_property(sources ${target} SOURCES)
  foreach(source ${sources})
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
    if(relative IN_LIST ZUMB_UNITY_ALONE)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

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
    zumb_unity(${name})
    # The runtime's own flags differ (-O1 in the sanitizer build): it compiles its own header.
    # The libraries without Qt are small and go without.
    if(ARG_VIEWS)
      zumb_precompile(${name} VIEWS)
    elseif(zumbralo_runtime IN_LIST ARG_DEPS)
      zumb_precompile(${name} CORE)
    elseif(ZUMB_PCH AND Qt6::Core IN_LIST ARG_DEPS)
      target_precompile_headers(${name} PRIVATE ${ZUMB_PCH_QT_CORE})
      zumb_moc_without_pch(${name})
    endif()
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
  # Tests read the shipped assets beside the program, as the app does: view tests the fonts, icons
  # and pictures, the others the data assets (the clone converter's reference DI among them), so
  # building one test program alone still gives it what it reads.
  add_dependencies(${name} zumb_assets)
  if(ARG_VIEWS)
    target_link_libraries(${name} PRIVATE zumb_test_main_gui ${ARG_DEPS})
  else()
    target_link_libraries(${name} PRIVATE zumb_test_main ${ARG_DEPS})
  endif()
  target_compile_definitions(${name} PRIVATE ZUMB_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  zumb_unity(${name})
  # The runtime's tests compile their own header, as the runtime does; the tests of the
  # libraries without Qt get the standard library's and GoogleTest's headers only.
  set(kind PLAIN_TESTS)
  foreach(dep ${ARG_DEPS})
    if(TARGET ${dep})
      get_property(dep_kind TARGET ${dep} PROPERTY ZUMB_PCH_KIND)
      if(dep_kind STREQUAL "VIEWS")
        set(kind VIEW_TESTS)
      elseif(dep_kind STREQUAL "CORE" AND NOT kind STREQUAL "VIEW_TESTS")
        set(kind TESTS)
      endif()
    endif()
    if(dep STREQUAL "zumbralo_runtime")
      set(kind "")
    endif()
  endforeach()
  if(kind)
    zumb_precompile(${name} ${kind})
  elseif(ZUMB_PCH)
    target_precompile_headers(${name} PRIVATE ${ZUMB_PCH_QT_CORE} ${ZUMB_PCH_GTEST})
    zumb_moc_without_pch(${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ZUMB_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
