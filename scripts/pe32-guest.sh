#!/usr/bin/env bash
# A small Debian amd64 virtual machine that runs 32-bit Windows (PE32)
# programs under 32-bit Wine, for machines that cannot run 32-bit code
# themselves (no IA-32 compatibility mode, no KVM): QEMU emulates the whole
# machine (TCG), and the guest's processor has the compatibility mode.
#
#   pe32-guest.sh build GUEST_DIR    the guest's disk image, made once
#   pe32-guest.sh start GUEST_DIR    the image built if needed, the guest booted
#   pe32-guest.sh stop GUEST_DIR     the running guest shut down
#
# The image (GUEST_DIR/guest.img) is made from Debian's archive with
# debootstrap and chroot, which run natively here (the guest is amd64), and
# made again when this script or the guest's own files (scripts/pe32-guest/)
# change. The guest boots its own kernel and initramfs from the image with a
# small init (scripts/pe32-guest/init) and writes nothing back: the disk is
# opened in snapshot mode, so every boot starts from the image as built.
# The host's file system is shared with the guest read-write over 9p; the
# guest sees each of the host's own top-level folders (/work, /home, /root,
# ...) at the same path, so a program and its arguments name the same files
# inside as outside. Only /tmp and the system's folders are the guest's own.
#
# The guest's command server (scripts/pe32-guest/server.py) listens on a port
# that QEMU forwards from 127.0.0.1 only; every request carries a random key
# that only root can read (GUEST_DIR/run is 0700), so other local users
# cannot start programs in the guest. pe32-run.sh is its client. The guest
# ends itself after STANDARD_PE32_IDLE_MINUTES (default 20) without a request.
#
# Environment: STANDARD_PE32_MIRROR (default http://deb.debian.org/debian),
# STANDARD_PE32_MEMORY (MiB, default 3072), STANDARD_PE32_CPUS (default 2).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
files=$here/pe32-guest

usage() {
    echo "usage: pe32-guest.sh build|start|stop GUEST_DIR" >&2
    exit 2
}

(($# == 2)) || usage
action=$1
guest=$2
mkdir -p "$guest"
guest=$(cd "$guest" && pwd)
image=$guest/guest.img
run=$guest/run

# What the image is made from: a change to any of it makes the image again.
recipe() {
    sha256sum "$here/pe32-guest.sh" "$files/init" "$files/server.py" | sed "s|  .*/|  |"
}

# build_image: debootstrap into GUEST_DIR/root, the guest's packages installed
# in a chroot, then an ext4 image made from the folder (mke2fs -d, no loop
# device) and the folder removed.
build_image() {
    local root=$guest/root mirror=${STANDARD_PE32_MIRROR:-http://deb.debian.org/debian} size
    rm -f "$image" "$guest/recipe"
    unmount_chroot "$root"
    rm -rf --one-file-system "$root"
    echo "pe32-guest: making the guest's root from $mirror (debootstrap)"
    # The packages are kept in GUEST_DIR/debs: a rebuild downloads nothing again.
    mkdir -p "$guest/debs"
    debootstrap --variant=minbase --arch=amd64 --cache-dir="$guest/debs" \
        --include=kmod,iproute2,python3,locales,procps \
        bookworm "$root" "$mirror" >"$guest/debootstrap.log" 2>&1 || {
        tail -n 30 "$guest/debootstrap.log" >&2
        return 1
    }
    mount -t proc proc "$root/proc"
    mount --bind /dev "$root/dev"
    trap 'unmount_chroot "$guest/root"' EXIT
    # The 32-bit Wine with what it loads; the locales the suites name.
    printf 'en_US.UTF-8 UTF-8\nja_JP.UTF-8 UTF-8\n' >"$root/etc/locale.gen"
    # An initramfs with just what mounts the root: the disk and its file system.
    mkdir -p "$root/etc/initramfs-tools/conf.d" "$root/usr/share/initramfs-tools/modules.d"
    printf 'MODULES=list\nCOMPRESS=gzip\n' >"$root/etc/initramfs-tools/conf.d/pe32.conf"
    printf 'virtio_pci\nvirtio_blk\next4\n' >"$root/usr/share/initramfs-tools/modules.d/pe32"
    echo "pe32-guest: installing the kernel and 32-bit Wine in the guest's root"
    mount --bind "$guest/debs" "$root/var/cache/apt/archives"
    chroot "$root" /bin/sh -euc '
        export DEBIAN_FRONTEND=noninteractive LC_ALL=C
        locale-gen >/dev/null
        dpkg --add-architecture i386
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends linux-image-amd64 wine32:i386 >/dev/null
        rm -rf /var/lib/apt/lists/*
    ' >"$guest/chroot.log" 2>&1 || {
        tail -n 30 "$guest/chroot.log" >&2
        return 1
    }
    unmount_chroot "$root"
    trap - EXIT
    install -m 0755 "$files/init" "$root/sbin/pe32-init"
    install -m 0755 "$files/server.py" "$root/usr/local/sbin/pe32-server"
    # The kernel and initramfs are booted from outside the image.
    cp -L "$root/vmlinuz" "$guest/vmlinuz"
    cp -L "$root/initrd.img" "$guest/initrd.img"
    size=$(du -sm --one-file-system "$root" | cut -f1)
    echo "pe32-guest: writing the guest's disk image (${size} MiB of files)"
    mke2fs -q -t ext4 -L pe32root -d "$root" "$image.new" "$((size * 3 / 2 + 512))M"
    rm -rf --one-file-system "$root"
    mv "$image.new" "$image"
    recipe >"$guest/recipe"
}

unmount_chroot() {
    local root=$1
    mountpoint -q "$root/var/cache/apt/archives" 2>/dev/null && umount "$root/var/cache/apt/archives"
    mountpoint -q "$root/proc" 2>/dev/null && umount "$root/proc"
    mountpoint -q "$root/dev" 2>/dev/null && umount "$root/dev"
    return 0
}

image_current() {
    [[ -f $image && -f $guest/recipe ]] && cmp -s "$guest/recipe" <(recipe)
}

running() {
    [[ -f $run/pid ]] && kill -0 "$(cat "$run/pid")" 2>/dev/null
}

# A port free on 127.0.0.1 now, for the command server's forwarding.
free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

start_guest() {
    local port status=0 cpus=${STANDARD_PE32_CPUS:-2} memory=${STANDARD_PE32_MEMORY:-3072}
    rm -rf "$run"
    mkdir -m 0700 "$run"
    head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$run/key"
    # The guest reads its key from the shared file system. QEMU must not
    # keep the lock (descriptor 9): it outlives this script.
    port=$(free_port)
    echo "pe32-guest: booting the guest (port $port on 127.0.0.1)"
    qemu-system-x86_64 -machine q35 -accel tcg,thread=multi,tb-size=512 -cpu Nehalem \
        -smp "$cpus" -m "$memory" -nodefaults -display none -no-user-config \
        -kernel "$guest/vmlinuz" -initrd "$guest/initrd.img" \
        -append "root=LABEL=pe32root rw init=/sbin/pe32-init console=ttyS0 quiet net.ifnames=0 pe32.key=$run/key pe32.idle=${STANDARD_PE32_IDLE_MINUTES:-20}" \
        -drive "file=$image,format=raw,if=virtio,snapshot=on,cache=unsafe" \
        -fsdev local,id=host,path=/,security_model=none,multidevs=remap \
        -device virtio-9p-pci,fsdev=host,mount_tag=host \
        -netdev "user,id=net,restrict=on,hostfwd=tcp:127.0.0.1:$port-:5555" \
        -device virtio-net-pci,netdev=net,romfile= \
        -serial "file:$run/console.log" \
        -daemonize -pidfile "$run/pid" 9>&- || status=$?
    if ((status != 0)); then
        echo "pe32-guest: QEMU did not start (exit status $status)" >&2
        return 1
    fi
    echo "$port" >"$run/port"
    # Ready once the server answers with the key.
    local tries=0
    until python3 "$files/client.py" --ping "$run" 2>/dev/null; do
        tries=$((tries + 1))
        if ! running; then
            echo "pe32-guest: the guest stopped while booting; its console:" >&2
            tail -n 40 "$run/console.log" >&2
            return 1
        fi
        if ((tries > 600)); then
            echo "pe32-guest: the guest's server did not answer within 10 minutes; its console:" >&2
            tail -n 40 "$run/console.log" >&2
            stop_guest
            return 1
        fi
        sleep 1
    done
    echo "pe32-guest: the guest is up"
}

stop_guest() {
    local pid
    if running; then
        pid=$(cat "$run/pid")
        python3 "$files/client.py" --poweroff "$run" 2>/dev/null || true
        for _ in $(seq 60); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 1
        done
        kill "$pid" 2>/dev/null || true
    fi
    rm -f "$run/pid" "$run/port"
}

# Only one caller at a time builds, starts or stops the guest.
exec 9>"$guest/lock"
flock 9
case $action in
build)
    image_current || build_image
    ;;
start)
    if ! image_current; then
        stop_guest
        build_image
    fi
    running || start_guest
    ;;
stop)
    stop_guest
    ;;
*) usage ;;
esac
