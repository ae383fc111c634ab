#!/usr/bin/env bash
# Checks the images of a Windows build as a Windows machine will load them:
# Standard.dll and standard.exe for the build's processor, importing only
# Windows' own DLLs and the GCC runtime's (standard.exe Standard.dll too),
# which lie beside them; the i686 Standard.dll importing of Windows' own
# DLLs only functions that Windows XP SP3 has (scripts/windows-xp-imports.txt); the
# library's factories and classes exported, its import library there,
# standard-regwriter.exe with its type library, and StandardRes.dll a
# resource-only DLL (no code entry, no imports) holding every text of the
# string table sources in English and Japanese.
# Usage: windows-image.sh BUILD_DIR i686|x86_64
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:?build directory}
processor=${2:?i686 or x86_64}
# The GCC runtime DLLs (cmake/WindowsRuntime.cmake): the unwinder differs.
case $processor in
i686) format=pei-i386 unwinder=libgcc_s_dw2-1.dll ;;
x86_64) format=pei-x86-64 unwinder=libgcc_s_seh-1.dll ;;
*)
    echo "windows-image.sh: unknown processor $processor" >&2
    exit 2
    ;;
esac
objdump=$processor-w64-mingw32-objdump
windres=$processor-w64-mingw32-windres
bin=$build/bin

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The DLLs every Windows has, and the GCC runtime's, shipped beside the
# programs (one C++ runtime per process); nothing else may be imported.
system_dlls=" kernel32.dll advapi32.dll msvcrt.dll ole32.dll oleaut32.dll netapi32.dll shell32.dll user32.dll rpcrt4.dll "
runtime_dlls=" $unwinder libstdc++-6.dll libwinpthread-1.dll "
allowed_dlls="$system_dlls$runtime_dlls"

check_image() {
    local file=$1 allowed=$2 imports name
    [[ -f $file ]] || {
        fail "$file is missing"
        return
    }
    [[ $("$objdump" -f "$file") == *"file format $format"* ]] || fail "$file is not $format"
    imports=$("$objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p')
    for name in $imports; do
        [[ $allowed == *" ${name,,} "* ]] || fail "$(basename "$file") imports $name"
    done
}

# "DLL function" for each function the image imports by name, the DLL's name
# in lower case.
imported_functions() {
    "$objdump" -p "$1" | awk '
        /^The Import Tables/ { on = 1 }
        /^The Export Tables/ { on = 0 }
        on && /DLL Name:/ { dll = tolower($3) }
        on && /^\t[0-9a-f]+\t +[0-9]+ +[A-Za-z_?@]/ { print dll, $3 }'
}

# The functions of Windows' own DLLs that an image may import: those the
# list names (each one Windows XP SP3 has). A list of what is known to be
# there, rather than of what is known to be missing: a function nobody has
# checked fails until someone has.
check_windows_xp_imports() {
    local file=$1 dll function
    local list=$root/scripts/windows-xp-imports.txt
    local -A known=()
    while read -r dll function; do
        [[ -z $dll || $dll == \#* ]] || known["${dll,,} $function"]=1
    done <"$list"
    while read -r dll function; do
        [[ $system_dlls == *" $dll "* ]] || continue
        [[ -n ${known["$dll $function"]:-} ]] ||
            fail "$(basename "$file") imports $function from $dll, which scripts/windows-xp-imports.txt does not name as there on Windows XP"
    done < <(imported_functions "$file")
}

for name in $runtime_dlls; do
    check_image "$bin/$name" "$allowed_dlls"
done
check_image "$bin/Standard.dll" "$allowed_dlls"
# Windows XP SP3 is a 32-bit system: the product's imports are held to it.
if [[ $processor == i686 ]]; then
    check_windows_xp_imports "$bin/Standard.dll"
fi
check_image "$bin/standard.exe" "$allowed_dlls standard.dll "
[[ -f $build/libStandard.dll.a ]] || fail "the import library libStandard.dll.a is missing"

exports=$("$objdump" -p "$bin/Standard.dll")
for symbol in CreateStandardUtility DestroyStandardUtility CreateStandardConfiguration \
    DestroyStandardConfiguration CreateStandardExpressionTranslator DestroyStandardExpressionTranslator \
    VistaSupportRegistryKey LtdUserSupportRegistryKey EndUserTroubleExpression VistaUtility StandardTool \
    6System5Win3211RegistryKey 6System6String 6System9Exception; do
    grep -qE "^\s*\[ *[0-9]+\] .*$symbol" <<<"$exports" || fail "Standard.dll exports nothing of $symbol"
done

# The registry writer's COM server carries its type library, which
# registration and the system's Automation marshaler read.
check_image "$bin/standard-regwriter.exe" "$allowed_dlls"
[[ $("$windres" -i "$bin/standard-regwriter.exe" -J coff -O rc 2>/dev/null) == *'Type: "TYPELIB"'* ]] ||
    fail "standard-regwriter.exe carries no type library"

resources=$bin/StandardRes.dll
check_image "$resources" " "
[[ $("$objdump" -p "$resources") =~ AddressOfEntryPoint[[:space:]]+0+$'\n' ]] || fail "StandardRes.dll has a code entry"
table=$("$windres" -i "$resources" -J coff -O rc)
for language in "9, 1:root" "17, 1:ja"; do
    id=${language%%:*} source=$root/resources/${language##*:}.txt
    expected=$(grep -cE '^\s*[0-9]+\s*\{' "$source")
    got=$(awk -v want="LANGUAGE $id" '/^LANGUAGE/ { on = ($0 == want) } on && /^  [0-9]+, L?"/ { n++ } END { print n + 0 }' <<<"$table")
    ((got == expected)) || fail "StandardRes.dll holds $got texts for LANGUAGE $id, $(basename "$source") has $expected"
done

if ((failures > 0)); then
    exit 1
fi
echo "windows-image: $processor images of $build are as a Windows machine loads them"
