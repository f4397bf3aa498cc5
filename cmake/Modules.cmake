# km_module(NAME DEPS...): a static library from every .cpp in the calling folder.
# Include paths are rooted at the project: #include "engine/core/world.h".
function(km_module name)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    # Nothing written here yet: an interface library keeps the dependency graph intact.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARGN})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARGN})
  km_warnings(${name})
  km_precompiled(${name})
endfunction()

# The JSON library's header is read by most files (through engine/core/fields.h) and is the
# costliest to parse: it is parsed once, into km_core's precompiled header, and every other
# target of ours reuses that one. KM_PCH=OFF builds without (a compiler that cannot share it).
option(KM_PCH "Share one precompiled header of the heaviest library headers" ON)
function(km_precompiled target)
  if(NOT KM_PCH OR EMSCRIPTEN)
    return()
  endif()
  # A precompiled header is used only where the same macros are defined as when it was made;
  # SDL's flags define _REENTRANT (a no-op with glibc) for whatever links it, so all define it.
  target_compile_definitions(${target} PRIVATE _REENTRANT)
  if(target STREQUAL "km_core")
    target_precompile_headers(km_core PRIVATE <nlohmann/json.hpp> <functional> <memory> <string>
                              <unordered_map> <vector>)
  else()
    target_precompile_headers(${target} REUSE_FROM km_core)
  endif()
endfunction()

function(km_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(KM_WERROR)
    # GCC 12 reports -Wrestrict, -Warray-bounds and -Wstringop-overflow inside libstdc++'s own
    # string copies at -O2 (its bug 105329 and kin), more often with the precompiled header:
    # shown, not fatal. Clang knows neither -Wrestrict nor -Wstringop-overflow.
    target_compile_options(${target} PRIVATE -Werror
      $<$<CXX_COMPILER_ID:GNU>:-Wno-error=restrict -Wno-error=array-bounds -Wno-error=stringop-overflow>)
  endif()
  target_compile_definitions(${target} PUBLIC
    GLM_FORCE_QUAT_DATA_XYZW GLM_ENABLE_EXPERIMENTAL)
endfunction()

# km_test_program(NAME LABELS "a;b" SOURCES ... LIBS ...): one GoogleTest program, its cases
# registered with CTest under the given labels.
function(km_test_program name)
  cmake_parse_arguments(T "" "" "LABELS;SOURCES;LIBS" ${ARGN})
  if(NOT T_SOURCES)
    return()  # a test folder with nothing in it yet
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  km_warnings(${name})
  km_precompiled(${name})
  target_compile_definitions(${name} PRIVATE
    KM_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KM_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name}
    TEST_LIST ${name}_TESTS
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60)
  # Labels are set after discovery: handed to gtest_discover_tests, a list of several labels
  # would be split into separate words.
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${labels_file}
    "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${T_LABELS}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()
