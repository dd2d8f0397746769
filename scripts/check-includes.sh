#!/usr/bin/env bash
# Fails when a source file includes a module it must not reach, so that the
# modules keep their order:
#   common/base  below  common/os, common/xml, common/crypto  below
#   common/channel, common/pki  below  installer/engine, installer/actions
#   (which use each other)  below  installer/app.
# A module includes itself and what lies below it; modules on one level do not
# include each other (engine and actions excepted). Only #include "..." lines
# naming a common/ or installer/ path are looked at; tests/, tools/ and the
# package's programs may use any module. Prints every offending line.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# The level of a module folder (common/base ...), empty when it has none.
level() {
    case "$1" in
    common/base) echo 1 ;;
    common/os | common/xml | common/crypto) echo 2 ;;
    common/channel | common/pki) echo 3 ;;
    installer/engine | installer/actions) echo 4 ;;
    installer/app) echo 5 ;;
    *) echo "" ;;
    esac
}

# Whether module from may include module to.
allowed() {
    local from=$1 to=$2
    [ "$from" = "$to" ] && return 0
    local lf lt
    lf=$(level "$from")
    lt=$(level "$to")
    [ -z "$lt" ] && return 0 # not a module of the order (tests/support, tools)
    [ -z "$lf" ] && return 0
    [ "$lf" -gt "$lt" ] && return 0
    [ "$lf" -eq 4 ] && [ "$lt" -eq 4 ] && return 0
    return 1
}

bad=0
while IFS= read -r file; do
    from=$(dirname "$file")
    # Files in a module's subfolders (testdata/, testprograms/) belong to it.
    case "$from" in
    common/*/* | installer/*/*) from=$(echo "$from" | cut -d/ -f1-2) ;;
    esac
    [ -z "$(level "$from")" ] && continue
    while IFS= read -r hit; do
        line=${hit%%:*}
        target=$(echo "${hit#*:}" | sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/')
        case "$target" in
        common/*/* | installer/*/*) to=$(echo "$target" | cut -d/ -f1-2) ;;
        *) continue ;;
        esac
        if ! allowed "$from" "$to"; then
            echo "$file:$line: $from must not include $target" >&2
            bad=1
        fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(git ls-files --cached --others --exclude-standard -- 'common/*' 'installer/*' |
         grep -E '\.(c|cc|cpp|h|hpp)$')

if [ "$bad" -ne 0 ]; then
    echo "check-includes: includes against the modules' order (see scripts/check-includes.sh)" >&2
    exit 1
fi
echo "check-includes: the modules' order holds"
