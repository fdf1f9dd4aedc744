# Building for another Linux architecture with Debian's cross compilers:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/linux-gnu-cross.cmake -DLUMAREX_CROSS_ARCH=aarch64 ...
# uses ARCH-linux-gnu-gcc and ARCH-linux-gnu-g++ with the C and C++ libraries that come
# with them under /usr/ARCH-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${LUMAREX_CROSS_ARCH})
# The checks that compile a test program read this file again and need the name too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LUMAREX_CROSS_ARCH)

set(CMAKE_C_COMPILER ${LUMAREX_CROSS_ARCH}-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER ${LUMAREX_CROSS_ARCH}-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${LUMAREX_CROSS_ARCH}-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
