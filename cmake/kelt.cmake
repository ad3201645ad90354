# Shared build settings and the helpers every folder uses to declare its targets.

include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)

add_library(kelt_options INTERFACE)
target_compile_options(kelt_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
# asio picks its aligned allocation by whether a C++ library header came before its own: a
# file that includes <asio.hpp> first gets operator new, the others aligned_alloc, and an
# inline delete of one paired with the other's new mixes the two. One choice everywhere.
target_compile_definitions(kelt_options INTERFACE ASIO_DISABLE_STD_ALIGNED_ALLOC)
if(KELT_WERROR)
  target_compile_options(kelt_options INTERFACE -Werror)
endif()
if(KELT_FUZZ)
  # Every library of a fuzz build carries coverage and the sanitizers, so that the fuzzers see
  # inside the code they drive.
  target_compile_options(kelt_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                                                -fno-omit-frame-pointer)
  target_link_options(kelt_options INTERFACE -fsanitize=address,undefined)
endif()
if(KELT_SANITIZE)
  target_compile_options(kelt_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                -fno-sanitize-recover=undefined)
  target_link_options(kelt_options INTERFACE -fsanitize=address,undefined)
endif()

# kelt_library(NAME SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# A static library whose headers are included as "folder/name.h" from src/.
function(kelt_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC kelt_options ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  kelt_record_layer_target(${name})
endfunction()

# kelt_program(NAME SOURCES ... [DEPS ...])
function(kelt_program name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE kelt_options ${A_DEPS})
  kelt_record_layer_target(${name})
endfunction()

# kelt_test(NAME SOURCES ... [DEPS ...] [LABELS ...] [TIMEOUT seconds])
# A GoogleTest program; every test case becomes one ctest test. Widget tests run on
# Qt's offscreen platform so that no display is needed.
function(kelt_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE kelt_options ${A_DEPS} GTest::gtest_main GTest::gmock)
  # The environment goes in through a launcher: gtest_discover_tests keeps only the first
  # entry of a list-valued ENVIRONMENT property.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
    "${CMAKE_COMMAND};-E;env;QT_QPA_PLATFORM=offscreen;KELT_BIN_DIR=${PROJECT_BINARY_DIR}/bin;KELT_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  set(properties TIMEOUT ${A_TIMEOUT})
  if(A_LABELS)
    list(APPEND properties LABELS "${A_LABELS}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/bin
    PROPERTIES ${properties})
endfunction()

# kelt_bench(NAME SOURCES ... [DEPS ...]): a benchmark program printing "name: value" lines.
function(kelt_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE kelt_options ${A_DEPS})
endfunction()

# kelt_fuzzer(NAME SOURCES ... [DEPS ...]): a libFuzzer target, built only with clang.
function(kelt_fuzzer name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE kelt_options ${A_DEPS})
  if(NOT TARGET kelt_fuzzers)
    add_custom_target(kelt_fuzzers)
  endif()
  add_dependencies(kelt_fuzzers ${name})
endfunction()

# Adds each listed sub-folder that has a CMakeLists.txt yet.
macro(kelt_add_subdirectories)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endmacro()
