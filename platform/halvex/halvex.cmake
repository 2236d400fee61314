# The real target: static, freestanding x86-64 executables entered at _start, with no C
# library, no dynamic section and nothing that runs before the entry.
add_compile_options(-fno-pic -fno-pie -fno-asynchronous-unwind-tables -fno-unwind-tables)
add_link_options(-static -nostdlib -no-pie -Wl,--build-id=none -Wl,-z,noexecstack)

add_library(platform OBJECT
  ${CMAKE_SOURCE_DIR}/platform/halvex/start.S
  ${CMAKE_SOURCE_DIR}/platform/halvex/syscall.cpp
  ${CMAKE_SOURCE_DIR}/platform/halvex/memory.cpp)
target_include_directories(platform PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(platform PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${PROGRAM_FLAGS}>)
# libgcc supplies the compiler's own helpers (128-bit division and the like); it is not a
# C library and needs no kernel.
target_link_libraries(platform INTERFACE gcc)
