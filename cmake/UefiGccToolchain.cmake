# SPDX-License-Identifier: MIT
# The same image built by MinGW-w64 GCC and GNU ld: the compiler that is tested beside the shipped
# clang build, with the same freestanding flags.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++)
set(CMAKE_AR x86_64-w64-mingw32-gcc-ar)
set(CMAKE_RANLIB x86_64-w64-mingw32-gcc-ranlib)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_CXX_FLAGS_INIT "-ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-stack-protector \
-mno-red-zone -mno-sse -mno-mmx -fshort-wchar")
set(CMAKE_CXX_FLAGS_RELEASE "-Os" CACHE STRING "Optimised for size, with assertions")
set(CMAKE_CXX_OUTPUT_EXTENSION .obj)
