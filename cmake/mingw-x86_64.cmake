# Cross build for x86_64 Windows with Debian's MinGW-w64 (POSIX thread model, so that
# std::thread and std::mutex exist). Usage: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CDS_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
# Debian's `wine` command starts the 32-bit loader whenever wine32 is installed (the 32-bit
# run needs it), and that loader cannot start where the kernel runs no 32-bit code: name the
# 64-bit loader itself.
find_program(CDS_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(CDS_WINE64 NAMES wine64 wine)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CDS_WINE64})
