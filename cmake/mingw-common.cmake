# Shared part of the two toolchain files: Debian's mingw-w64 cross compilers
# (posix thread model, which the tests need; winpthread is linked
# statically like the rest of the runtime). The shipped library's code
# switches to the win32 model (tessavo_product in CMakeLists.txt).
set(CMAKE_C_COMPILER   ${TESSAVO_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESSAVO_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER  ${TESSAVO_TRIPLET}-windres)
set(TESSAVO_WIDL       ${TESSAVO_TRIPLET}-widl)
set(TESSAVO_OBJCOPY    ${TESSAVO_TRIPLET}-objcopy)
set(TESSAVO_STRIP      ${TESSAVO_TRIPLET}-strip)

set(CMAKE_FIND_ROOT_PATH /usr/${TESSAVO_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Everything we build links the C and C++ runtimes statically: the library
# and the test programs import system DLLs only.
set(CMAKE_EXE_LINKER_FLAGS_INIT    "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
