# Third-party libraries: Debian's packages natively, the prefix made by
# scripts/setup.sh for Windows (see cmake/toolchain-mingw-i686.cmake).

# GoogleTest from Debian's sources, built with the project's own flags.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
    add_library(GTest::gmock ALIAS gmock)
endif()

if(KT_WINDOWS)
    if(NOT EXISTS "${KT_DEPS_PREFIX}/lib/libcrypto.a")
        message(FATAL_ERROR "Windows dependencies not found in ${KT_DEPS_PREFIX}; run scripts/setup.sh as root")
    endif()
    set(OPENSSL_ROOT_DIR "${KT_DEPS_PREFIX}")
    set(OPENSSL_USE_STATIC_LIBS TRUE)
    # Wine prefixes of the test runs live in the build tree.
    set(KT_WINE_ROOT "${CMAKE_BINARY_DIR}/wine")
    set(CMAKE_CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/scripts/wine-run.sh")
endif()
find_package(OpenSSL 3.0 REQUIRED)

# TinyXML 2.6.2 from Debian's sources in both flavours. Our code is compiled
# with the STL setting its library was built with: Debian's libtinyxml (and
# its header) uses the STL; the Windows build in the prefix does not, which
# keeps libstdc++'s streams and locales out of the program.
find_path(TINYXML_INCLUDE_DIR tinyxml.h REQUIRED)
find_library(TINYXML_LIBRARY NAMES tinyxml REQUIRED)
add_library(kt_tinyxml INTERFACE)
target_include_directories(kt_tinyxml SYSTEM INTERFACE ${TINYXML_INCLUDE_DIR})
target_link_libraries(kt_tinyxml INTERFACE ${TINYXML_LIBRARY})
if(NOT KT_WINDOWS)
    target_compile_definitions(kt_tinyxml INTERFACE TIXML_USE_STL)
endif()

# libpng (with zlib) and libjpeg-turbo: the logo painter's decoders (Windows only).
if(KT_WINDOWS)
    find_path(KT_PNG_INCLUDE_DIR png.h PATHS "${KT_DEPS_PREFIX}/include" NO_DEFAULT_PATH REQUIRED)
    find_library(KT_PNG_LIBRARY NAMES png16 png PATHS "${KT_DEPS_PREFIX}/lib" NO_DEFAULT_PATH REQUIRED)
    find_library(KT_JPEG_LIBRARY NAMES jpeg PATHS "${KT_DEPS_PREFIX}/lib" NO_DEFAULT_PATH REQUIRED)
    find_library(KT_ZLIB_LIBRARY NAMES libz.a z REQUIRED)
    add_library(kt_images INTERFACE)
    target_include_directories(kt_images SYSTEM INTERFACE ${KT_PNG_INCLUDE_DIR})
    target_link_libraries(kt_images INTERFACE ${KT_PNG_LIBRARY} ${KT_JPEG_LIBRARY} ${KT_ZLIB_LIBRARY})
endif()
