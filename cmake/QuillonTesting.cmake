# Test helpers shared by every test folder.
#
# quillon_add_test(NAME SOURCES src... LIBRARIES lib...)
#   One GoogleTest executable. Natively each test case becomes a CTest test; under Wine the
#   executable is one CTest test, since every discovered case would start Wine again.

if(CMAKE_CROSSCOMPILING)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(QUILLON_GTEST_LIBS gtest gtest_main)
  set(QUILLON_WINE_ENV
      "WINEDEBUG=-all"
      "WINEDLLOVERRIDES=mscoree,mshtml="
      "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix")
  # Wine makes its prefix at the first start; programs that start together in a new prefix race
  # for it and some die. So one test makes it, and every test that runs under Wine waits for it.
  add_test(NAME wine_prefix COMMAND sh -c "wineboot --init && wineserver --wait")
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix ENVIRONMENT "${QUILLON_WINE_ENV}")
else()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  set(QUILLON_GTEST_LIBS GTest::gtest GTest::gtest_main)
endif()

# quillon_run_under_wine(TEST...)
#   The environment for Wine, and the wait for its prefix, on tests that run Windows programs.
function(quillon_run_under_wine)
  set_property(TEST ${ARGN} PROPERTY ENVIRONMENT "${QUILLON_WINE_ENV}")
  set_property(TEST ${ARGN} APPEND PROPERTY FIXTURES_REQUIRED wine_prefix)
endfunction()

# Where test programs find the peers' archives and fixtures made at test time
# (see quillon::test::test_data_dir).
set(QUILLON_TEST_DATA_DIR ${CMAKE_BINARY_DIR}/testdata)

function(quillon_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  quillon_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} quillon_test_support ${QUILLON_GTEST_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name})
    quillon_run_under_wine(${name})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
