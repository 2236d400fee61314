# Every program folder becomes a library of its code; a folder with main.cpp also becomes
# an executable. The runtime is linked after the program code in both builds.
set(PROGRAM_DIRS editor updater installer evil)

function(add_program_code name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(sources)
    add_library(${name} STATIC ${sources})
  else()
    add_library(${name} INTERFACE)
  endif()
  if(sources)
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_compile_options(${name} PRIVATE ${PROGRAM_FLAGS} ${ARGN})
  else()
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  endif()
endfunction()

add_program_code(runtime runtime)
foreach(dir ${PROGRAM_DIRS})
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir})
    add_program_code(${dir}_code ${dir})
    if(NOT dir STREQUAL "evil" AND NOT dir STREQUAL "runtime")
      target_link_libraries(${dir}_code INTERFACE runtime)
    endif()
  endif()
endforeach()

# The program executable's name for each folder.
set(program_editor vemmit)
set(program_updater update)
set(program_installer install)
set(program_evil evil)

if(HALVEX_TARGET)
  include(${CMAKE_SOURCE_DIR}/platform/halvex/halvex.cmake)
else()
  include(${CMAKE_SOURCE_DIR}/platform/host/host.cmake)
  include(${CMAKE_SOURCE_DIR}/platform/runner/runner.cmake)
  enable_testing()
  add_subdirectory(tests)
endif()

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
foreach(dir ${PROGRAM_DIRS})
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/main.cpp)
    set(exe ${program_${dir}})
    # CMake reserves the target name "install": that program's target is install-program,
    # its file still bin/install.
    if(exe STREQUAL "install")
      set(exe install-program)
    endif()
    add_executable(${exe} ${CMAKE_SOURCE_DIR}/${dir}/main.cpp)
    set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
                                            OUTPUT_NAME ${program_${dir}})
    target_compile_options(${exe} PRIVATE ${PROGRAM_FLAGS})
    target_link_libraries(${exe} PRIVATE ${dir}_code runtime platform)
  endif()
endforeach()

# Test-only programs (not shipped): small Halvex programs that drive runtime routines
# from end-to-end tests.
file(GLOB probe_dirs LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tests/programs/*)
foreach(probe_dir ${probe_dirs})
  get_filename_component(probe ${probe_dir} NAME)
  file(GLOB probe_sources CONFIGURE_DEPENDS ${probe_dir}/*.cpp)
  add_executable(${probe} ${probe_sources})
  target_compile_options(${probe} PRIVATE ${PROGRAM_FLAGS})
  target_link_libraries(${probe} PRIVATE runtime platform)
  # ext3probe drives the installer's root file system formatter.
  if(probe STREQUAL "ext3probe")
    target_link_libraries(${probe} PRIVATE installer_code runtime platform)
  endif()
  set_target_properties(${probe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin)
endforeach()

if(NOT HALVEX_TARGET AND EXISTS ${CMAKE_SOURCE_DIR}/bench/CMakeLists.txt)
  add_subdirectory(bench)
endif()
