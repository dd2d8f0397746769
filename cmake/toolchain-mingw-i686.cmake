# Cross-compiling for 32-bit Windows with mingw-w64 (posix thread model).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(KT_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER   ${KT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${KT_MINGW_TRIPLE}-windres)
set(CMAKE_AR           ${KT_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB       ${KT_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Third-party Windows libraries are installed by scripts/setup.sh.
if(DEFINED ENV{KT_DEPS_PREFIX})
    set(KT_DEPS_PREFIX $ENV{KT_DEPS_PREFIX})
else()
    set(KT_DEPS_PREFIX /opt/kt-deps/current)
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${KT_MINGW_TRIPLE} ${KT_DEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
