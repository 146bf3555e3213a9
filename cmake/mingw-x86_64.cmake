# Cross build for x86_64 Windows with Debian's MinGW-w64 (POSIX thread model, so that
# std::thread and std::mutex exist). Usage: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CDS_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
# Debian's wine runs 64-bit programs with wine64.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
