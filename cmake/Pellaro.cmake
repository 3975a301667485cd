# pellaro_library(NAME [DIR dir] LIBS ... [EXCLUDE regex...]): one static library from every .cpp
# below DIR (default: the current folder). Globbing keeps folders free of hand-kept source lists.
# Files named *_main.cpp hold program entries and are never part of a library. A folder that has
# no sources yet gives an interface library, so that its dependents still configure.
function(pellaro_library name)
  cmake_parse_arguments(P "" "DIR" "LIBS;EXCLUDE" ${ARGN})
  if(NOT P_DIR)
    set(P_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${P_DIR}/*.cpp ${P_DIR}/*.h)
  list(FILTER srcs EXCLUDE REGEX "_main\\.cpp$")
  foreach(ex ${P_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  set(cpps ${srcs})
  list(FILTER cpps INCLUDE REGEX "\\.cpp$")
  if(NOT cpps)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${P_LIBS})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${P_LIBS})
endfunction()

# pellaro_test(NAME [GUI] SOURCES... LIBS ...): a GoogleTest executable registered with CTest.
# Each test runs with its own private profile store and temporary folder (see tests/testmain.cpp).
function(pellaro_test name)
  cmake_parse_arguments(P "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES} ${PROJECT_SOURCE_DIR}/tests/testmain.cpp)
  target_link_libraries(${name} PRIVATE ${P_LIBS} GTest::gtest GTest::gmock Qt6::Core Qt6::Test)
  if(P_GUI)
    target_compile_definitions(${name} PRIVATE PELLARO_TEST_GUI)
    # The shared main installs the program's accessibility reports (controls/), as the program does.
    target_link_libraries(${name} PRIVATE controls Qt6::Widgets)
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  # gtest_discover_tests flattens the ENVIRONMENT list below to its first entry, so the test
  # process also knows these folders itself (testmain.cpp sets them when the environment lacks them).
  # Only the shared main reads these; kept off the test sources so that checkouts in other folders
  # share their compiler cache.
  set_property(SOURCE ${PROJECT_SOURCE_DIR}/tests/testmain.cpp TARGET_DIRECTORY ${name} APPEND PROPERTY
               COMPILE_DEFINITIONS PELLARO6_DEFAULT_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
                                   PELLARO6_DEFAULT_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # The longest tests take a minute or two on an idle machine and several times that on a busy
  # one (CI shares its machine); every wait inside a test has a bound of its own, so the time-out
  # of the whole test only has to catch one that hangs.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;PELLARO6_BIN_DIR=${CMAKE_BINARY_DIR}/bin;PELLARO6_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
               TIMEOUT 1800)
endfunction()

# pellaro_folder_tests(NAME [GUI] LIBS ...): every .cpp of the current test folder in one executable.
function(pellaro_folder_tests name)
  cmake_parse_arguments(P "GUI" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  if(P_GUI)
    pellaro_test(${name} GUI SOURCES ${srcs} LIBS ${P_LIBS})
  else()
    pellaro_test(${name} SOURCES ${srcs} LIBS ${P_LIBS})
  endif()
endfunction()
