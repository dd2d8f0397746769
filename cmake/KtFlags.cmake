# Compiler and linker settings of both flavours.
add_compile_options(-Wall -Wextra -Wno-unused-parameter)

if(KT_WINDOWS)
    # Newer system functions are looked up at run time; the headers may declare them.
    add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)
    # No runtime DLLs: the program must start on a bare system.
    add_link_options(-static -static-libgcc -static-libstdc++)
else()
    set(KT_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_compile_options(${KT_SANITIZE})
    add_link_options(${KT_SANITIZE})
endif()
