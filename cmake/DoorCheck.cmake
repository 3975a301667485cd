# pellaro_door_check(): after every build, scripts/doorcheck.py reads the objects of every
# binary the program ships (its programs, the libraries they link and the stand-ins it loads or
# runs) and fails the build when one of them renames, links, removes, copies over, cuts, runs a
# command or writes a file in place anywhere but through its door. The binaries are the
# executables, modules and shared libraries of every folder but tests/, bench/ and fuzz/: tests,
# benchmarks and fuzzers are not the program. Call it last, once every folder was added.

function(_pellaro_program_binaries out dir)
  set(found "")
  foreach(skip tests bench fuzz)
    if(dir STREQUAL "${PROJECT_SOURCE_DIR}/${skip}" OR dir MATCHES "^${PROJECT_SOURCE_DIR}/${skip}/")
      set(${out} "" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(EXECUTABLE|MODULE_LIBRARY|SHARED_LIBRARY)$")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _pellaro_program_binaries(below ${sub})
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(pellaro_door_check)
  # The system's interpreter first: a version manager's shim in front of it costs seconds a build.
  find_program(PELLARO6_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  find_program(PELLARO6_PYTHON NAMES python3 REQUIRED)
  _pellaro_program_binaries(binaries ${PROJECT_SOURCE_DIR})
  set(content "")
  foreach(t ${binaries})
    string(APPEND content "$<TARGET_FILE:${t}>\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/doorcheck/program.txt CONTENT "${content}")
  set(check ${PELLARO6_PYTHON} ${PROJECT_SOURCE_DIR}/scripts/doorcheck.py
      --source ${PROJECT_SOURCE_DIR} --build ${CMAKE_BINARY_DIR})
  add_custom_target(check_doors ALL COMMAND ${check} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
                    COMMENT "Checking every rename, link, removal, cut and write in place goes through its door"
                    VERBATIM)
  add_dependencies(check_doors ${binaries})
  # The same over a tree built before a change appeared (the test run).
  add_test(NAME Doors.EveryRenameLinkAndRemovalGoesThroughItsDoor COMMAND ${check})
endfunction()
