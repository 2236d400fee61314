# The host platform: Linux executables whose kernel calls are served in-process. The host
# kernel is a library of its own so that its unit tests and the bench drivers can link it
# without the program entry.
file(GLOB host_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/host/*.cpp)
list(FILTER host_sources EXCLUDE REGEX "/main\\.cpp$")
add_library(host_kernel STATIC ${host_sources})
target_include_directories(host_kernel PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(host_kernel PRIVATE -Wall -Wextra)
# The host kernel shares the programs' text helpers (UTF-8, letter case) with them.
target_link_libraries(host_kernel PUBLIC runtime crypt ext2fs com_err)

add_library(platform OBJECT ${CMAKE_SOURCE_DIR}/platform/host/main.cpp)
target_include_directories(platform PUBLIC ${CMAKE_SOURCE_DIR})
# The C++ runtime is linked in, so a program starts without loading and relocating three
# more shared libraries (the editor's first screen is that much sooner).
target_link_libraries(platform INTERFACE host_kernel -static-libstdc++ -static-libgcc)
