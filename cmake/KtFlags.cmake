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
    # The certificate functions are declared as imported data, which a call
    # reads straight from the import table; without it they are called
    # through their stubs, which a delay-import library (the setup program's
    # crypt32) needs: its table slots are filled on the first call.
    add_compile_definitions(WINIMPM=)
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

# The shipped program (release preset, KT_RELEASE): small and reproducible.
#  - -Os, but the cryptography keeps -O2 (kt_optimise_for_speed), so that its
#    benchmarked speed holds;
#  - a section per function and object, and --gc-sections at the link;
#  - debug information, which scripts/release.sh moves into a file of its own;
#  - no source or build paths in the objects and no time stamps in the PE
#    headers, so that one commit gives the same bytes in any folder and on any
#    machine.
option(KT_RELEASE "build the shipped program: size, gc-sections, reproducible" OFF)
if(KT_RELEASE)
    if(NOT KT_WINDOWS)
        message(FATAL_ERROR "KT_RELEASE is the Windows program's configuration")
    endif()
    add_compile_options(-g -ffunction-sections -fdata-sections
        # Fixed names a debugger maps back to a checkout (gdb: set
        # substitute-path /ktsetup /path/to/checkout). The build folder may lie
        # inside the source folder; the last map given is tried first.
        "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=/ktsetup"
        "-ffile-prefix-map=${CMAKE_BINARY_DIR}=/ktsetup/build")
    add_link_options(-Wl,--gc-sections -Wl,--no-insert-timestamp)
endif()

# kt_optimise_for_speed(TARGET): the sources of the calling folder that TARGET
# builds, and the folder's benchmark programs, are compiled with -O2 in the
# release build as well.
function(kt_optimise_for_speed target)
    if(NOT KT_RELEASE)
        return()
    endif()
    kt_collect_sources(srcs "${CMAKE_CURRENT_SOURCE_DIR}")
    file(GLOB benches CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_bench.cpp")
    set_source_files_properties(${benches} PROPERTIES COMPILE_OPTIONS "-O2")
    foreach(f IN LISTS srcs)
        get_source_file_property(opts "${f}" TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
        if(NOT opts)
            set(opts)
        endif()
        set_source_files_properties("${f}" TARGET_DIRECTORY ${target}
            PROPERTIES COMPILE_OPTIONS "${opts};-O2")
    endforeach()
endfunction()
