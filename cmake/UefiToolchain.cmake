# SPDX-License-Identifier: MIT
# Cross build of the firmware image: freestanding C++ for the UEFI (PE32+) x86-64 target.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_AR llvm-ar)
set(CMAKE_RANLIB llvm-ranlib)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# CMAKE_CXX_COMPILER_TARGET is ignored for Generic systems, so the target goes into the flags.
set(CMAKE_CXX_FLAGS_INIT "--target=x86_64-unknown-windows -ffreestanding -fno-exceptions -fno-rtti \
-fno-threadsafe-statics -fno-stack-protector -mno-red-zone -mno-sse -mno-mmx -fshort-wchar")
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-Oz")
set(CMAKE_CXX_LINK_EXECUTABLE "lld-link <LINK_FLAGS> <OBJECTS> <LINK_LIBRARIES> /out:<TARGET>")
set(CMAKE_CXX_OUTPUT_EXTENSION .obj)
