# The engine's portable sources, listed once. The container reader is also
# what the packaging tool built for the build machine compiles (tools/), with
# the headers its build depends on; the native library ktinstaller_portable
# holds all of them.
set(KT_PACKAGE_READER_SOURCES
    ${PROJECT_SOURCE_DIR}/installer/engine/package_reader.cpp
    ${PROJECT_SOURCE_DIR}/installer/engine/package_text.cpp
    ${PROJECT_SOURCE_DIR}/installer/engine/package_fs.cpp)
set(KT_PACKAGE_READER_HEADERS
    ${PROJECT_SOURCE_DIR}/installer/engine/package.h
    ${PROJECT_SOURCE_DIR}/common/base/byte_reader.h
    ${PROJECT_SOURCE_DIR}/common/base/files.h
    ${PROJECT_SOURCE_DIR}/common/base/result.h)
set(KT_ENGINE_PORTABLE_SOURCES
    ${KT_PACKAGE_READER_SOURCES}
    ${PROJECT_SOURCE_DIR}/installer/engine/ref_counted.cpp
    ${PROJECT_SOURCE_DIR}/installer/engine/setup_script_store.cpp
    ${PROJECT_SOURCE_DIR}/installer/engine/value_bag.cpp)
