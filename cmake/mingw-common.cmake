# Shared by the MinGW toolchain files, which set CDS_MINGW_TRIPLET first.
set(CMAKE_C_COMPILER ${CDS_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CDS_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${CDS_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${CDS_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The machine's pkg-config describes Linux libraries: never let it answer for Windows.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${CDS_MINGW_TRIPLET}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Every program and library carries its own C++ and threads runtime, so a test needs no
# DLL beside it and the plug-in imports nothing but the system's own libraries.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

