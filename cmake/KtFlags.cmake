# Compiler and linker settings of the flavours.
#   windows: the product (mingw-w64 i686, static)
#   native:  byte-oriented modules with ASan and UBSan, and their tests
#   fuzz:    native, clang, libFuzzer targets (name_fuzz.cpp) with ASan
#   bench:   native, optimised, benchmark programs (name_bench.cpp)
set(KT_FLAVOUR "native" CACHE STRING "windows, native, fuzz or bench")
if(KT_WINDOWS)
    set(KT_FLAVOUR windows CACHE STRING "" FORCE)
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

if(KT_WINDOWS)
    # Newer system functions are looked up at run time; the headers may declare them.
    add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)
    # No runtime DLLs: the program must start on a bare system.
    add_link_options(-static -static-libgcc -static-libstdc++)
elseif(KT_FLAVOUR STREQUAL "native")
    set(KT_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_compile_options(${KT_SANITIZE})
    add_link_options(${KT_SANITIZE})
elseif(KT_FLAVOUR STREQUAL "fuzz")
    # The library is instrumented for coverage; each fuzz target links libFuzzer.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
