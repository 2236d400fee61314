# halvex-run: a program of its own that runs real Halvex executables on Linux, the host
# kernel serving a traced child.
add_executable(halvex-run ${CMAKE_SOURCE_DIR}/platform/runner/runner.cpp
                          ${CMAKE_SOURCE_DIR}/platform/runner/runner_child.cpp)
# The two libraries need each other here: the host kernel uses the runtime's text helpers,
# whose internal faults end through kernel_call, which the host kernel provides.
target_link_libraries(halvex-run PRIVATE "$<LINK_GROUP:RESCAN,host_kernel,runtime>")
set_target_properties(halvex-run PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
