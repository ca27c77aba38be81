# RUNLATCH.EXE for DOS: clang's 16-bit code generation (real mode with
# 32-bit prefixes, so a 386 or later), no C library, ld.lld with the
# program's own linker script. The host's CMakeLists.txt links the image.
# Link-time optimisation for size makes the image about a sixth smaller
# than -Os alone.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)

find_program(RUNLATCH_DOS_CLANG NAMES clang++ clang++-14 REQUIRED)
set(CMAKE_CXX_COMPILER ${RUNLATCH_DOS_CLANG})
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Arguments in registers (-mregparm=3) save about 800 bytes of pushes; the
# assembly routines are declared to take theirs on the stack. No code of the
# program needs more than 4-byte alignment of its stack (no SSE): keeping
# the i386 ABI's 16 bytes costs some 800 bytes of padding in the frames.
set(CMAKE_CXX_FLAGS_INIT
    "-m16 -march=i386 -fno-pic -fno-exceptions -fno-rtti -fno-threadsafe-statics \
-fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector \
-ffunction-sections -fdata-sections -mregparm=3 -mstack-alignment=4")
# The headers come from the i386 Linux packages (declarations only; nothing
# of their libraries is linked). Smallest code in every configuration. The
# link sees the whole program, with one platform class: its virtual calls
# become direct ones (-fwhole-program-vtables, and the linker's
# --lto-whole-program-visibility), some 450 bytes smaller.
set(CMAKE_CXX_FLAGS_RELEASE "-Oz -flto -fwhole-program-vtables -DNDEBUG" CACHE STRING "")
set(CMAKE_CXX_FLAGS_MINSIZEREL "-Oz -flto -fwhole-program-vtables -DNDEBUG" CACHE STRING "")
set(CMAKE_CXX_FLAGS_DEBUG "-Oz -flto -fwhole-program-vtables" CACHE STRING "")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-Oz -flto -fwhole-program-vtables -DNDEBUG" CACHE STRING "")
# The core is a static library of bitcode objects: the archiver must be
# LLVM's, which indexes them.
find_program(RUNLATCH_DOS_AR NAMES llvm-ar llvm-ar-14 REQUIRED)
find_program(RUNLATCH_DOS_RANLIB NAMES llvm-ranlib llvm-ranlib-14 REQUIRED)
set(CMAKE_AR ${RUNLATCH_DOS_AR} CACHE FILEPATH "")
set(CMAKE_RANLIB ${RUNLATCH_DOS_RANLIB} CACHE FILEPATH "")

set(CMAKE_ASM_NASM_OBJECT_FORMAT elf32)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
