# Every module folder holds its sources, its private headers and its tests:
#   name.cpp           built in both flavours (byte-oriented code)
#   name_win.cpp       built for Windows only
#   name_test.cpp      a test built in both flavours
#   name_win_test.cpp  a test built for Windows only
#   name_fuzz.cpp, name_bench.cpp  fuzzers and benchmarks (built by their own targets)
# kt_module(LIBRARY) adds the folder's sources to LIBRARY and its tests to a test
# program named after the folder, so a new file needs no CMake change.

function(kt_collect_sources out_var dir)
    file(GLOB all CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
    set(result)
    foreach(f IN LISTS all)
        get_filename_component(n "${f}" NAME_WE)
        if(n MATCHES "_(test|fuzz|bench)$")
            continue()
        endif()
        if(NOT KT_WINDOWS AND n MATCHES "_win$")
            continue()
        endif()
        list(APPEND result "${f}")
    endforeach()
    set(${out_var} ${result} PARENT_SCOPE)
endfunction()

function(kt_collect_tests out_var dir)
    file(GLOB all CONFIGURE_DEPENDS "${dir}/*_test.cpp")
    set(result)
    foreach(f IN LISTS all)
        get_filename_component(n "${f}" NAME_WE)
        if(NOT KT_WINDOWS AND n MATCHES "_win_test$")
            continue()
        endif()
        list(APPEND result "${f}")
    endforeach()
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
