# RUNLATCH.EXE for DOS: clang's 16-bit code generation (real mode with
# 32-bit prefixes, so a 386 or later), no C library, GNU ld with the
# program's own linker script. The host's CMakeLists.txt links the image.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)

find_program(RUNLATCH_DOS_CLANG NAMES clang++ clang++-14 REQUIRED)
set(CMAKE_CXX_COMPILER ${RUNLATCH_DOS_CLANG})
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_CXX_FLAGS_INIT
    "-m16 -march=i386 -fno-pic -fno-exceptions -fno-rtti -fno-threadsafe-statics \
-fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector \
-ffunction-sections -fdata-sections")
# The headers come from the i386 Linux packages (declarations only; nothing
# of their libraries is linked). Smallest code in every configuration.
set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG" CACHE STRING "")
set(CMAKE_CXX_FLAGS_MINSIZEREL "-Os -DNDEBUG" CACHE STRING "")
set(CMAKE_CXX_FLAGS_DEBUG "-Os" CACHE STRING "")

set(CMAKE_ASM_NASM_OBJECT_FORMAT elf32)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
