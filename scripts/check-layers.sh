#!/usr/bin/env bash
# Checks every #include under include/, src/ and tools/ against the layer order
# of docs/design.md: a folder includes only from folders at or below its rank,
# and Linux or library headers appear only where the host is implemented.
# Usage: check-layers.sh [repository root]; lists each offence, exits 1 on any.
set -euo pipefail

root=$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/..}" && pwd)

# The layer order, bottom up. Folders on one line share a rank.
layers=(
    "include/System src/system"
    "include/Standard"
    "src/host"
    "src/win32 src/io"
    "src/frame"
    "src/platform"
    "src/registry"
    "src/trouble"
    "src/translator"
    "src/configuration"
    "src/utility"
    "src/module"
    "tools/standard tools/regwriter"
)
# The only folders whose files may include Linux and library headers: the
# base library, the host's Linux backend and the tools (but not their Windows
# parts; of the registry writer only its Linux part, the rest being shared).
# Windows headers appear only in the host's Windows backend and the tools'
# Windows parts. The backends' own headers are included only by their backend
# and the tools.
linux_native="src/system src/host/linux tools/standard tools/regwriter/linux"
windows_native="src/host/windows tools/standard/windows tools/regwriter/windows"
windows_headers=" windows.h winbase.h winreg.h winnls.h winnt.h winerror.h winioctl.h winsvc.h
objbase.h ole2.h oleauto.h olectl.h oaidl.h objidl.h unknwn.h combaseapi.h comdef.h wbemidl.h
wbemcli.h aclapi.h accctrl.h sddl.h securitybaseapi.h lm.h lmaccess.h lmapibuf.h lmerr.h
powrprof.h shlobj.h shellapi.h knownfolders.h rpc.h rpcndr.h rpcdce.h synchapi.h
processthreadsapi.h fileapi.h handleapi.h libloaderapi.h winuser.h winver.h intrin.h dsgetdc.h
lmcons.h lmwksta.h ntsecapi.h winternl.h ntstatus.h wincrypt.h wtsapi32.h userenv.h shlwapi.h
propidl.h ocidl.h oleidl.h comutil.h initguid.h guiddef.h winsock2.h ws2tcpip.h "
# The registry writer's interface as the IDL compiler generates it from
# src/host/windows/idl (cmake/WindowsIdl.cmake) counts as one of them.
windows_headers+=" registrywriter.h standardcombase.h "
windows_headers=${windows_headers//$'\n'/ }

# Whether a file lies in one of the folders of a list.
in_folders() {
    local file=$1 folder
    for folder in $2; do
        [[ $file == "$folder"/* ]] && return 0
    done
    return 1
}

# The C++ standard library, with the C headers it takes over.
standard=" algorithm any array atomic barrier bit bitset charconv chrono codecvt compare complex
concepts condition_variable coroutine deque exception execution expected filesystem format
forward_list fstream functional future generator initializer_list iomanip ios iosfwd iostream
istream iterator latch limits list locale map mdspan memory memory_resource mutex new numbers
numeric optional ostream print queue random ranges ratio regex scoped_allocator semaphore set
shared_mutex source_location span spanstream sstream stack stacktrace stdexcept stdfloat
stop_token streambuf string string_view strstream syncstream system_error thread tuple
type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant vector
version cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath csetjmp csignal
cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype assert.h ctype.h
errno.h fenv.h float.h inttypes.h limits.h locale.h math.h setjmp.h signal.h stdarg.h
stddef.h stdint.h stdio.h stdlib.h string.h time.h uchar.h wchar.h wctype.h "
standard=${standard//$'\n'/ }

declare -A rank=()   # folder -> rank
declare -A prefix=() # first component of an include path -> folder
for i in "${!layers[@]}"; do
    for folder in ${layers[i]}; do
        rank[$folder]=$((i + 1))
        case $folder in include/* | src/*) prefix[${folder#*/}]=$folder ;; esac
    done
done

# The layer folder holding a path, or nothing, in REPLY (no subshell: the
# check runs it for every file).
folder_of() {
    local path=$1 folder
    REPLY=
    for folder in "${!rank[@]}"; do
        if [[ $path == "$folder"/* ]]; then
            REPLY=$folder
            return
        fi
    done
}

# A relative path with its "." and ".." parts resolved, in REPLY; a path
# climbing above the root keeps its leading "..".
normalized() {
    local part
    local -a parts=() out=()
    IFS=/ read -ra parts <<<"$1"
    for part in "${parts[@]}"; do
        case $part in
        '' | .) ;;
        ..)
            if ((${#out[@]} > 0)) && [[ ${out[-1]} != .. ]]; then
                unset 'out[-1]'
            else
                out+=(..)
            fi
            ;;
        *) out+=("$part") ;;
        esac
    done
    local IFS=/
    REPLY=${out[*]}
}

cd "$root"
mapfile -t files < <(find include src tools -type f \
    \( -name '*.h' -o -name '*.hpp' -o -name '*.hh' -o -name '*.c' -o -name '*.cc' -o -name '*.cpp' \) | sort)

failures=0
fail() {
    echo "$1: $2"
    failures=$((failures + 1))
}

declare -A file_folder=()
for file in "${files[@]}"; do
    folder_of "$file"
    file_folder[$file]=$REPLY
    [[ -n ${file_folder[$file]} ]] || fail "$file" "its folder has no place in the layer order"
done

include_line='^([^:]+):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^>"]+)[>"]'
while IFS= read -r hit; do
    [[ $hit =~ $include_line ]] || continue
    file=${BASH_REMATCH[1]} where="${BASH_REMATCH[1]}:${BASH_REMATCH[2]}"
    delimiter=${BASH_REMATCH[3]} header=${BASH_REMATCH[4]}
    own=${file_folder[$file]}
    [[ -n $own ]] || continue
    case $header in
    host/linux/*)
        in_folders "$file" "$linux_native" && ! in_folders "$file" "src/system $windows_native" ||
            fail "$where" "$header belongs to the host's Linux backend"
        continue
        ;;
    host/windows/*)
        in_folders "$file" "$windows_native" || fail "$where" "$header belongs to the host's Windows backend"
        continue
        ;;
    esac
    # "host/X.h" names a layer folder; a bare name (<utility>) never does.
    target=
    [[ $header == */* ]] && target=${prefix[${header%%/*}]:-}
    if [[ -z $target && $delimiter == '"' ]]; then
        # Beside the including file: the folder's own header.
        normalized "${file%/*}/$header"
        beside=$REPLY
        if [[ ! -f $beside ]]; then
            fail "$where" "\"$header\" is not beside the file nor in a layer folder"
            continue
        fi
        folder_of "$beside"
        target=$REPLY
        if [[ -z $target ]]; then
            fail "$where" "\"$header\" lies outside the layer folders"
            continue
        fi
    fi
    if [[ -n $target ]]; then
        if ((rank[$target] > rank[$own])); then
            fail "$where" "$own (layer ${rank[$own]}) includes $header from $target (layer ${rank[$target]})"
        fi
    elif [[ $standard == *" $header "* ]]; then
        :
    elif [[ $windows_headers == *" ${header,,} "* ]]; then
        in_folders "$file" "$windows_native" ||
            fail "$where" "<$header> is a Windows header; only $windows_native may include one"
    elif ! in_folders "$file" "$linux_native" || in_folders "$file" "$windows_native"; then
        fail "$where" "<$header> is a Linux or library header; only $linux_native may include one"
    fi
done < <(grep -HnE '^[[:space:]]*#[[:space:]]*include' "${files[@]}" || true)

if ((failures > 0)); then
    echo "check-layers: $failures finding(s) against the layer order (see docs/design.md)" >&2
    exit 1
fi
echo "check-layers: ${#files[@]} files keep the layer order"
