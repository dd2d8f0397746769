# Runs a Windows program as a new Wine process in the same prefix:
#   sh wine_child.sh LOCALE PROGRAM [ARG...]
# LOCALE "-" keeps the caller's locale. Otherwise Wine takes the system default
# language from the locale variables when the process starts; LC_ALL is the
# one it reads when no Unix locale of that name is generated on the machine,
# so both it and LANG are set.
locale=$1
shift
if [ "$locale" != "-" ]; then
    LANG=$locale
    LC_ALL=$locale
    export LANG LC_ALL
fi
exec wine "$@" </dev/null >/dev/null 2>&1
