# Cross build for i686 Windows with Debian's MinGW-w64 (POSIX thread model, so that
# std::thread and std::mutex exist). Usage: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CDS_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
# 32-bit programs run under 32-bit Wine, which this machine may only have inside the VM.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
