# Cross build for x86_64 Windows with Debian's MinGW-w64 (POSIX thread model, so that
# std::thread and std::mutex exist). Usage: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CDS_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
# 64-bit programs run under 64-bit Wine. Debian keeps its loader in /usr/lib/wine and has no
# wine64 command: its `wine` picks 32-bit Wine once that is installed, which cannot start them.
find_program(CDS_WINE64 NAMES wine64 PATHS /usr/lib/wine)
if(CDS_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CDS_WINE64})
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR wine64)
endif()
