# Every module folder holds its sources, its private headers and its tests:
#   name.cpp           built in both flavours (byte-oriented code)
#   name_win.cpp       built for Windows only
#   name_test.cpp      a test built in both flavours
#   name_win_test.cpp  a test built for Windows only
#   name_fuzz.cpp, name_bench.cpp  fuzzers and benchmarks (built by their own targets)
# kt_module(LIBRARY) adds the folder's sources to LIBRARY and its tests to a test
# program named after the folder, so a new file needs no CMake change.

# The files of dir that match the globs (ARGN, relative to dir), leaving out
# those whose name without extension matches skip and, natively, those whose
# name matches windows_only ("" matches nothing).
function(kt_collect_files out_var dir skip windows_only)
    list(TRANSFORM ARGN PREPEND "${dir}/" OUTPUT_VARIABLE globs)
    file(GLOB all CONFIGURE_DEPENDS ${globs})
    set(result)
    foreach(f IN LISTS all)
        get_filename_component(n "${f}" NAME_WE)
        if(skip AND n MATCHES "${skip}")
            continue()
        endif()
        if(NOT KT_WINDOWS AND n MATCHES "${windows_only}")
            continue()
        endif()
        list(APPEND result "${f}")
    endforeach()
    set(${out_var} ${result} PARENT_SCOPE)
endfunction()

function(kt_collect_sources out_var dir)
    kt_collect_files(result "${dir}" "_(test|fuzz|bench)$" "_win$" "*.cpp" "*.c")
    set(${out_var} ${result} PARENT_SCOPE)
endfunction()

function(kt_collect_tests out_var dir)
    kt_collect_files(result "${dir}" "" "_win_test$" "*_test.cpp")
    set(${out_var} ${result} PARENT_SCOPE)
endfunction()

# kt_module(LIBRARY [EXCLUDE file...] [TEST_LIBS lib...])
function(kt_module library)
    cmake_parse_arguments(KT "" "" "EXCLUDE;TEST_LIBS" ${ARGN})
    kt_collect_sources(srcs "${CMAKE_CURRENT_SOURCE_DIR}")
    foreach(x IN LISTS KT_EXCLUDE)
        list(REMOVE_ITEM srcs "${CMAKE_CURRENT_SOURCE_DIR}/${x}")
    endforeach()
    if(srcs)
        target_sources(${library} PRIVATE ${srcs})
    endif()
    if(KT_FLAVOUR STREQUAL "fuzz")
        kt_add_fuzzers(${library})
        return()
    elseif(KT_FLAVOUR STREQUAL "bench")
        kt_add_benchmarks(${library})
        return()
    endif()
    if(KT_WINDOWS)
        # Benchmarks also run under Wine: built here, never run as tests.
        kt_add_benchmarks(${library})
    endif()
    kt_collect_tests(tests "${CMAKE_CURRENT_SOURCE_DIR}")
    if(tests)
        file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
        string(REPLACE "/" "_" name "${rel}")
        kt_add_test_program(${name}_tests ${tests})
        target_link_libraries(${name}_tests PRIVATE ${library} ${KT_TEST_LIBS})
    endif()
endfunction()

# A GoogleTest program, run once per Wine prefix kind in the Windows flavour.
function(kt_add_test_program name)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE kt_test_support GTest::gtest_main GTest::gmock)
    target_compile_definitions(${name} PRIVATE KT_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    if(KT_WINDOWS)
        foreach(arch IN ITEMS win64 win32)
            add_test(NAME ${name}.${arch} COMMAND ${name})
            set_tests_properties(${name}.${arch} PROPERTIES
                ENVIRONMENT "KT_WINEARCH=${arch};KT_WINE_KEEP=1;KT_WINE_ROOT=${KT_WINE_ROOT}"
                LABELS "wine;${arch}"
                FIXTURES_REQUIRED wine_${arch}
                TIMEOUT 900)
        endforeach()
    else()
        add_test(NAME ${name} COMMAND ${name})
        set_tests_properties(${name} PROPERTIES LABELS "native" TIMEOUT 900)
    endif()
endfunction()

# kt_add_test_again(PROGRAM SUFFIX FILTER ARCHS [VAR=VALUE...]): the tests of
# PROGRAM that FILTER (a GoogleTest filter) picks, once more under Wine in each
# prefix kind of ARCHS (a list: win64, win32) with the extra environment given;
# named PROGRAM.SUFFIX.ARCH.
function(kt_add_test_again program suffix filter archs)
    foreach(arch IN LISTS archs)
        set(env ${ARGN} KT_WINEARCH=${arch} KT_WINE_KEEP=1 KT_WINE_ROOT=${KT_WINE_ROOT})
        add_test(NAME ${program}.${suffix}.${arch} COMMAND ${program} --gtest_filter=${filter})
        set_tests_properties(${program}.${suffix}.${arch} PROPERTIES
            ENVIRONMENT "${env}" LABELS "wine;${arch}" FIXTURES_REQUIRED wine_${arch} TIMEOUT 300)
    endforeach()
endfunction()

# kt_add_locale_test(PROGRAM LOCALE FILTER): as kt_add_test_again in a win64
# prefix with the Unix locale LOCALE (zh_CN: the language 0x0804 and the
# double-byte ANSI code page 936). Wine reads LC_ALL before LANG.
function(kt_add_locale_test program locale filter)
    kt_add_test_again(${program} ${locale} "${filter}" win64 LC_ALL=${locale}.UTF-8)
endfunction()

# name_fuzz.cpp: a libFuzzer target (LLVMFuzzerTestOneInput), run by CTest for a
# bounded time over its corpus folder name_fuzz_corpus/ (seeds committed there;
# new inputs go to the build tree, so runs stay reproducible from the corpus).
set(KT_FUZZ_SECONDS 60 CACHE STRING "seconds each fuzz target runs under CTest")
function(kt_add_fuzzers library)
    file(GLOB fuzzers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_fuzz.cpp")
    foreach(f IN LISTS fuzzers)
        get_filename_component(n "${f}" NAME_WE)
        add_executable(${n} ${f})
        target_link_libraries(${n} PRIVATE ${library})
        target_link_options(${n} PRIVATE -fsanitize=fuzzer)
        set(corpus "${CMAKE_CURRENT_SOURCE_DIR}/${n}_corpus")
        set(work "${CMAKE_CURRENT_BINARY_DIR}/${n}_work")
        add_test(NAME fuzz.${n}
            COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
                    sh -c "mkdir -p '${work}' && exec \"$0\" -max_total_time=${KT_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 '${work}' '${corpus}'"
                    $<TARGET_FILE:${n}>)
        set_tests_properties(fuzz.${n} PROPERTIES LABELS "fuzz" TIMEOUT 600)
    endforeach()
endfunction()

# name_bench.cpp: a benchmark program (its own main) that prints its timings
# and their ratios against OpenSSL; built optimised in the bench flavour and
# also in the windows flavour (run it with scripts/wine-run.sh), never run as a test.
function(kt_add_benchmarks library)
    file(GLOB benches CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_bench.cpp")
    foreach(f IN LISTS benches)
        get_filename_component(n "${f}" NAME_WE)
        add_executable(${n} ${f})
        target_link_libraries(${n} PRIVATE ${library})
    endforeach()
endfunction()
