# ts_add_test(NAME <exe> SOURCES ... LIBS ... [QT])
#   One GoogleTest executable, its cases discovered by CTest.
#   QT runs it with the offscreen platform. Every test links tests/common.
function(ts_add_test)
  cmake_parse_arguments(T "QT" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} tstestcommon GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${T_NAME} PRIVATE TS_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    TS_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(T_QT)
    # one variable only: a list would be split by the property parser
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 120
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 600)
  else()
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600)
  endif()
endfunction()

# ts_add_fuzz(NAME <target> SOURCES ... LIBS ...)
#   A libFuzzer target; test.sh runs each one for a few seconds.
function(ts_add_fuzz)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_include_directories(${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR})  # fuzz/common
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzzers)
endfunction()

# ts_add_bench(NAME <exe> SOURCES ... LIBS ...)
function(ts_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  target_include_directories(${B_NAME} PRIVATE ${PROJECT_SOURCE_DIR})  # bench/common
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/benchmarks)
endfunction()

# ts_add_shared_library(<name> SOURCES <file>... | OBJECTS <object library>)
#   lib<name>.so.1 in ${PROJECT_BINARY_DIR}/lib, public header in include/. Its code is
#   compiled hidden with <NAME>_BUILD defined, so that <NAME>_API marks the exports,
#   and <name>.map keeps every other symbol (C++ runtime templates too) inside.
#   OBJECTS takes the code from an object library that other targets share.
function(ts_add_shared_library name)
  cmake_parse_arguments(L "" "OBJECTS" "SOURCES" ${ARGN})
  if(L_OBJECTS)
    add_library(${name} SHARED $<TARGET_OBJECTS:${L_OBJECTS}>)
    set(compiled ${L_OBJECTS})
  else()
    add_library(${name} SHARED ${L_SOURCES})
    set(compiled ${name})
  endif()
  string(TOUPPER ${name} upper)
  target_compile_definitions(${compiled} PRIVATE ${upper}_BUILD)
  set_target_properties(${compiled} PROPERTIES
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  set_target_properties(${name} PROPERTIES
    VERSION 1.0.0 SOVERSION 1 LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
  set(map ${CMAKE_CURRENT_SOURCE_DIR}/${name}.map)
  target_link_options(${name} PRIVATE "LINKER:--version-script=${map}")
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()
