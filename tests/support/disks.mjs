// Disks of a test's own for its cards (and, where a test fills one, its data folder):
//   "exfat", "fat32"  an image formatted as a camera formats its card (exFAT over 32 GB, FAT32 up
//                     to it), attached to a loop device and mounted through FUSE, the only exFAT and
//                     FAT drivers these machines have;
//   "tmpfs"           a small tmpfs;
//   "disk"            a folder on the machine's own disk, mounted nowhere.
//
// A test that mounts calls ownMounts() first: as root it runs itself again in a mount namespace of
// its own, where every mount is the test's alone. Nothing it makes outlives it. The image is
// removed as soon as its loop device holds it, and the device detaches itself once its last user
// lets go of it. release() unmounts at once, and every disk not released yet is released on exit
// and on SIGINT, SIGTERM and SIGHUP. A card is also watched from outside the test's process tree:
// however the test ends, even killed outright with all its children, the watcher unmounts the card
// once the test's process is gone (within a second), which ends its driver and lets go of the
// device. (Left to the kernel, the namespace's mounts would go with its last process, and where
// that is the exFAT driver itself it waits for ever on its own answer to the unmount.)
import { spawn, spawnSync } from "node:child_process";
import { closeSync, existsSync, ftruncateSync, mkdirSync, mkdtempSync, openSync, readFileSync, rmSync } from "node:fs";
import { constants, tmpdir } from "node:os";
import { join } from "node:path";

// What makes and mounts each card image, and the package that brings each tool.
const CARDS = {
  exfat: {
    shown: "exFAT",
    make: (image) => ["mkfs.exfat", ["-L", "CARD", image]],
    mount: (device, dir) => ["mount.exfat-fuse", [device, dir]],
    tools: { "mkfs.exfat": "exfatprogs", "mount.exfat-fuse": "exfat-fuse" },
  },
  fat32: {
    shown: "FAT32",
    // No label: the FUSE driver would list its entry as a file of the card's root.
    make: (image) => ["mkfs.vfat", ["-F", "32", image]],
    // Its writing is marked experimental: "rw+" is how it is asked for.
    mount: (device, dir) => ["fusefat", ["-o", "rw+", device, dir]],
    tools: { "mkfs.vfat": "dosfstools", fusefat: "fusefat" },
  },
};
const KINDS = ["exfat", "fat32", "tmpfs", "disk"];
const MARK = "PEXA_OWN_MOUNTS";

const onPath = (tool) => spawnSync("sh", ["-c", `command -v ${tool}`], { stdio: "ignore" }).status === 0;

// Why disks of these kinds cannot be had on this machine, or null where they can.
function lacking(kinds) {
  if (kinds.every((k) => k === "disk")) return null;
  if (process.getuid?.() !== 0) return "mounting a disk of the test's own needs root";
  if (spawnSync("unshare", ["-m", "true"]).status !== 0) return "unshare -m could not make a mount namespace";
  for (const kind of kinds) {
    const card = CARDS[kind];
    if (!card) continue;
    if (!existsSync("/dev/fuse")) return `the ${card.shown} card needs FUSE, and /dev/fuse is missing`;
    if (!existsSync("/dev/loop-control")) return `the ${card.shown} card needs loop devices, and /dev/loop-control is missing`;
    for (const [tool, pkg] of Object.entries(card.tools))
      if (!onPath(tool)) return `the ${card.shown} card needs ${tool} (the package ${pkg}; scripts/install-deps installs it)`;
  }
  return null;
}

// Runs the calling script again in a mount namespace of its own where one of `kinds`
// needs a mount, and ends with its exit; answers once the script runs in it (or needs none). Where
// the machine cannot give such disks the run is skipped (exit 77) with the reason, and fails in CI.
export function ownMounts(kinds) {
  for (const kind of kinds) if (!KINDS.includes(kind)) throw new Error(`no disk of the kind "${kind}" (${KINDS.join(", ")})`);
  if (process.env[MARK] === "1" || kinds.every((k) => k === "disk")) return Promise.resolve();
  const why = lacking(kinds);
  if (why) {
    // In CI the cards are always to be had.
    console.log(`${process.env.CI ? "failed" : "skipped"}: ${why}`);
    process.exit(process.env.CI ? 1 : 77);
  }
  // The script is told to end (and releases its disks) when this process ends.
  const again = [process.execPath, ...process.execArgv, ...process.argv.slice(1)];
  const child = spawn("setpriv", ["--pdeathsig", "SIGTERM", "unshare", "-m", "--propagation", "private", ...again], {
    stdio: "inherit",
    env: { ...process.env, [MARK]: "1" },
  });
  for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) process.on(signal, () => child.kill(signal));
  child.on("exit", (code, signal) => process.exit(code ?? 128 + constants.signals[signal]));
  // Never answered: this process only waits for the other.
  return new Promise(() => {});
}

// The disks taken and not yet released, released whatever ends the process.
const held = new Set();
let guarded = false;
function guard() {
  if (guarded) return;
  guarded = true;
  process.on("exit", () => {
    for (const d of [...held]) d.release();
  });
  for (const signal of ["SIGHUP", "SIGINT", "SIGTERM"])
    process.on(signal, () => {
      console.log(`${signal}: releasing the test's disks`);
      process.exit(128 + constants.signals[signal]);
    });
}

function run(tool, args) {
  const done = spawnSync(tool, args, { encoding: "utf8" });
  if (done.status !== 0) throw new Error(`${tool} ${args.join(" ")}: ${(done.stderr || done.stdout || String(done.error ?? done.signal)).trim()}`);
  return done.stdout.trim();
}

// The file system type of the mount that `dir` is on, as the kernel names it.
function fileSystemOf(dir) {
  return run("findmnt", ["-n", "-o", "FSTYPE", "--target", dir]);
}

// Whether `dir` is a mount point in this namespace.
const mounted = (dir) => readFileSync("/proc/self/mountinfo", "utf8").split("\n").some((l) => l.split(" ")[4] === dir);

// Unmounts `dir`; where something still holds a file on it, lazily (it goes once they let go).
// Answers whether it went at once.
function unmount(dir) {
  if (!mounted(dir)) return true;
  if (spawnSync("umount", [dir]).status === 0) return true;
  spawnSync("umount", ["-l", dir]);
  return false;
}

// A disk of `kind` of `mib` MiB (the "disk" kind is as large as the machine's disk): answers
// { dir, kind, fileSystem, fillable, release() }, where `dir` is its empty root folder, `fileSystem`
// how the road's tables name it ("exFAT (FUSE, loop device)") and `fillable` whether the test may
// fill it until its writes fail for want of space. Within ownMounts() for any kind but "disk".
export function takeDisk(kind, mib = 256) {
  if (kind !== "disk" && process.env[MARK] !== "1") throw new Error(`a ${kind} disk is mounted only in a namespace of the test's own: call ownMounts() first`);
  guard();
  const home = mkdtempSync(join(tmpdir(), `pexa-${kind}-`));
  const dir = join(home, "disk");
  mkdirSync(dir);
  const image = join(home, "card.img");
  let device = null;
  let released = false;
  const disk = {
    dir,
    kind,
    // The FAT32 driver answers a write to a full card with EPERM, not ENOSPC: a full card of it
    // cannot be told from a refused write.
    fillable: kind !== "disk" && kind !== "fat32",
    fileSystem: null,
    release() {
      if (released) return;
      released = true;
      held.delete(disk);
      try {
        if (kind !== "disk" && !unmount(dir)) console.log(`${dir} was still in use: unmounted lazily`);
        else if (device) detached(device, image);
      } finally {
        // A disk unmounted lazily is gone from this namespace, and its folder is empty.
        rmSync(home, { recursive: true, force: true });
      }
    },
  };
  held.add(disk);
  try {
    if (kind === "disk") disk.fileSystem = `${fileSystemOf(dir)} (the machine's disk)`;
    else if (kind === "tmpfs") {
      run("mount", ["-t", "tmpfs", "-o", `size=${mib}m`, "tmpfs", dir]);
      disk.fileSystem = "tmpfs";
    } else {
      watch(dir, home);
      device = mountCard(CARDS[kind], image, dir, mib);
      disk.fileSystem = `${CARDS[kind].shown} (FUSE, loop device)`;
      const type = fileSystemOf(dir);
      if (!type.startsWith("fuse")) throw new Error(`the ${CARDS[kind].shown} card mounted as ${type}, not through FUSE`);
    }
  } catch (e) {
    disk.release();
    throw e;
  }
  return disk;
}

// Starts the card's watcher, outside the test's process tree: once the test's process is gone, it
// unmounts the card on `dir` where it is still mounted and removes its folders.
function watch(dir, home) {
  const script = `tail --pid="$3" -f /dev/null
if grep -q "^[^ ]* [^ ]* [^ ]* [^ ]* $1 " /proc/self/mountinfo; then umount "$1" 2>/dev/null || umount -l "$1"; fi
rmdir "$1" "$2" 2>/dev/null
exit 0`;
  spawnSync("setsid", ["--fork", "sh", "-c", script, "sh", dir, home, String(process.pid)], { stdio: "ignore" });
}

// Makes a card image of `mib` MiB at `image`, attaches it to a loop device and mounts it on `dir`;
// answers the device. The image is removed once the device holds it, and the device is marked to
// detach itself once nothing has it open (the mount and the driver hold it until the unmount).
function mountCard(card, image, dir, mib) {
  const fd = openSync(image, "w");
  try {
    ftruncateSync(fd, mib * 1024 * 1024);
  } finally {
    closeSync(fd);
  }
  run(...card.make(image));
  const device = run("losetup", ["--find", "--show", image]);
  // Held open while it is detached, so that the detach only marks it to go with its last user.
  const hold = openSync(device, "r");
  try {
    run("losetup", ["--detach", device]);
    rmSync(image);
    run(...card.mount(device, dir));
    if (!mounted(dir)) throw new Error(`${card.mount(device, dir)[0]} ended without mounting ${device} on ${dir}`);
  } finally {
    closeSync(hold);
  }
  return device;
}

// Waits (up to 10 s) for the loop device to let go of the image once its card is unmounted and its
// driver has ended; a device still attached then is said, not left unsaid. (Another test may have
// attached the same device to its own image meanwhile.)
function detached(device, image) {
  const backing = join("/sys/block", device.replace(/^\/dev\//, ""), "loop", "backing_file");
  const ours = () => {
    try {
      return readFileSync(backing, "utf8").trim().startsWith(image);
    } catch {
      return false;
    }
  };
  const deadline = Date.now() + 10_000;
  while (ours()) {
    if (Date.now() > deadline) {
      console.log(`${device} is still attached 10 s after its card was unmounted`);
      return;
    }
    Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 50);
  }
}
